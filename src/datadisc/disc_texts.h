#pragma once
// The texts of disc writing, session import and verification. The upper-case texts are
// those the front ends show and match on; keep them as they stand.

namespace vantor::datadisc::texts {

inline constexpr const char* kWriterError = "WRITER ERROR";
inline constexpr const char* kWriterBusy = "WRITER BUSY/BUFFER FULL";
inline constexpr const char* kStartingWrite = ">>> STARTING WRITE PROCESS ON %s AT %s";
inline constexpr const char* kTestWrite = ">>> TEST/DUMMY WRITE";
inline constexpr const char* kNoNextWritable = ">>> ERROR GETTING NEXT WRITABLE ADDRESS";
inline constexpr const char* kImporting = ">>> IMPORTING SESSION # %d";
inline constexpr const char* kImportError = ">>> ERROR IMPORTING SESSION # %d";
inline constexpr const char* kImportNoIso = ">>> ERROR IMPORTING SESSION %d (ISO IMAGE NOT FOUND)";
inline constexpr const char* kImportLongName =
    "ERROR IMPORTING SESSION, FILE NAME LENGTH EXCEEDS 120 CHARS\n\r%s";
// A name that is no single path component ("..", "a/b"): left out, so no copy leaves its folder.
inline constexpr const char* kImportUnsafeName = ">>> SKIPPING UNSAFE NAME ON THE DISC \"%s\"";
// A UDF file whose data are not one run of recorded blocks: a later session cannot list it.
inline constexpr const char* kImportNotOneRun = ">>> SKIPPING FILE NOT RECORDED IN ONE PIECE \"%s\"";
inline constexpr const char* kImportIncomplete =
    ">>> SESSION %d IS INCOMPLETE (A BURN WAS CUT SHORT): NOT IMPORTED";
inline constexpr const char* kExtracting = ">>> EXTRACTING FILE %s TO %s";
inline constexpr const char* kCantReadDisc = "CAN'T READ BLOCK %u OF THE DISC (%s)";

// Situations the older texts had no words for.
inline constexpr const char* kNoMedium = "NO WRITABLE DISC IN THE DRIVE";
inline constexpr const char* kNoTestWrite = "A TEST WRITE IS NOT POSSIBLE ON %s";
inline constexpr const char* kDiscClosed = "THE %s DISC IS CLOSED: NO SESSION CAN BE ADDED";
// A track a cut-short write left open: the disc takes nothing until it is closed (or erased).
inline constexpr const char* kIncompleteTrack = "THE %s DISC HAS AN INCOMPLETE TRACK (%s MB WRITTEN BY A "
                                                "BURN THAT WAS CUT SHORT): CLOSE THE TRACK FIRST, "
                                                "THEN SESSIONS CAN BE ADDED";
inline constexpr const char* kIncompleteTrackNoClose =
    "THE %s DISC HAS AN INCOMPLETE TRACK (%s MB WRITTEN BY A BURN THAT WAS CUT SHORT) THAT CANNOT BE CLOSED: "
    "ERASE THE DISC OR USE ANOTHER ONE";
inline constexpr const char* kCannotGrow =
    "THE DVD-RW CANNOT KEEP ITS EARLIER SESSIONS: ERASE IT OR BURN WITHOUT IMPORTING THEM";
// A later volume on a growing disc (DVD+RW, DVD-RW, DVD-RAM) is found through block 256;
// where the first volume keeps its own data there, a UDF tree cannot be added.
inline constexpr const char* kUdfCannotGrow =
    "THE %s DISC CANNOT TAKE A UDF TREE IN A LATER SESSION: ITS FIRST VOLUME WAS WRITTEN WITHOUT UDF "
    "(BURN WITHOUT UDF, OR ERASE THE DISC)";
inline constexpr const char* kCloseFailed = "WRITER ERROR [CLOSING THE SESSION FAILED: %s]";
inline constexpr const char* kVerifying = ">>> VERIFYING THE NEW SESSION";
inline constexpr const char* kVerifyMismatch = ">>> VERIFY: \"%s\" DIFFERS AT BYTE %llu (BLOCK %u)";
inline constexpr const char* kVerifyUnreadable = ">>> VERIFY: \"%s\" UNREADABLE AT BLOCK %u (%s)";
inline constexpr const char* kVerifyFailed = "VERIFY FAILED: %u OF %u FILES DIFFER (FIRST: \"%s\")";
inline constexpr const char* kVerifyDone = ">>> VERIFY DONE: %u FILES, %llu BYTES IDENTICAL";

} // namespace vantor::datadisc::texts
