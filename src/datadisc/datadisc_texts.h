#pragma once
// Every text the data disc engine reports, in one place. The upper-case texts are those
// the front ends show and match on; keep them as they stand.

#include <string>

namespace vantor::datadisc::texts {

inline constexpr const char* kMaxFiles = "MAXIMUM FILES CAN BE %d";
inline constexpr const char* kMaxDirs = "MAXIMUM DIRECTORIES CAN BE %d";
inline constexpr const char* kInvalidDestination = "INVALID DESTINATION PATH";
inline constexpr const char* kCantOpenFile = "CAN'T OPEN FILE \"%s\" OR FILE IS IN USES BY OTHER SOFTWARE";
inline constexpr const char* kCantCreateFile = "CAN'T CREATE FILE \"%s\"";
inline constexpr const char* kAborted = "OPERATION ABORTED BY USER";
// The synchronous image writer's check of a file's place: name, expected and actual block.
inline constexpr const char* kBlockMismatch = "%s %u<>%u";

// Texts of situations the Linux file system adds.
inline constexpr const char* kBrokenLink = ">>> SKIPPING BROKEN LINK \"%s\"";
inline constexpr const char* kFolderLoop = ">>> SKIPPING FOLDER LOOP \"%s\"";
inline constexpr const char* kSpecialFile = ">>> SKIPPING SPECIAL FILE \"%s\"";
inline constexpr const char* kCantReadFolder = "CAN'T READ FOLDER \"%s\"";
inline constexpr const char* kNameTooLong = "NAME LONGER THAN 109 CHARACTERS \"%s\"";
inline constexpr const char* kPosixNameTooLong = "NAME LONGER THAN 255 BYTES \"%s\"";
// A name Joliet cannot hold whole: Rock Ridge keeps it, the Joliet tree shows it shortened.
inline constexpr const char* kJolietShortened = ">>> NAME TOO LONG FOR JOLIET, SHORTENED THERE \"%s\"";
inline constexpr const char* kNameTaken = "NAME ALREADY USED BY ANOTHER ENTRY \"%s\"";
inline constexpr const char* kFileChanged = "FILE \"%s\" CHANGED WHILE BEING READ";
inline constexpr const char* kCantReadSourceDisc = "CAN'T READ FILE \"%s\" FROM THE SOURCE DISC: %s";
inline constexpr const char* kCantWriteFile = "CAN'T WRITE FILE \"%s\" (%s)";
// Kept in the front ends' own words: the command-line tool printed it before the engine did.
inline constexpr const char* kSkippedUnreadable = "skipped, cannot be read: %s";
inline constexpr const char* kBurnerBusy = "the burner is busy with another write";
inline constexpr const char* kVolumeTooLarge = "VOLUME TOO LARGE FOR ISO 9660 (%s BLOCKS)";
// A file whose blocks one UDF file entry cannot list (over 234 GiB).
inline constexpr const char* kUdfFileTooLarge = "FILE TOO LARGE FOR UDF \"%s\"";

// printf-style formatting of the texts above.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace vantor::datadisc::texts
