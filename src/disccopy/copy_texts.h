/*
 * Holds the fixed texts of the disc copy engine: phase names, a failure text and a success text,
 * and printf patterns for its reports. The patterns are filled by `format`, and `BlockList` turns
 * sector lists into text. Each pattern's `%` fields must match, in order and in type, the
 * arguments its callers pass; the format attribute on `format` lets the compiler check this.
 */
#pragma once
// Every text the disc copy engine reports, in one place.

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::disccopy::texts {

// The phase names are shown as the job's current phase through `setPhase` and in `sample`.
inline constexpr const char* kPhaseReading = "Reading";
inline constexpr const char* kPhaseBuilding = "Building";
inline constexpr const char* kPhaseWaiting = "Waiting for a blank disc";
inline constexpr const char* kPhaseWriting = "Writing";
inline constexpr const char* kPhaseVerifying = "Verifying";

// Also returned as the error text of a stopped copy. The job's outcome still comes from whether a
// cancel was requested, not from comparing against this text.
inline constexpr const char* kAborted = "ABORTED BY USER";
// In most patterns `%s` is a drive name and an MB figure is text from `mb()`, never a number.
inline constexpr const char* kNoDisc = "There is no disc in the source drive %s.";
inline constexpr const char* kBlankSource =
    "The disc in the source drive %s is blank: there is nothing to copy.";
inline constexpr const char* kMixedSource =
    "The disc in %s holds audio and data tracks: such a disc cannot be copied. Copy its audio tracks "
    "and its files separately.";
inline constexpr const char* kUnreadableSource = "The disc in %s cannot be read: %s";
// `%d` is the session count of the probed source disc.
inline constexpr const char* kMultisession =
    "The disc in %s holds %d sessions: an exact copy takes one session only, so the disc is copied by "
    "its files (the last session, with the files of the earlier ones it lists).";
inline constexpr const char* kDirectOnOneDrive =
    "A direct copy needs two drives, and %s is both the source and the target. Copy through an image "
    "instead: the source is read first, then a blank disc is asked for.";
inline constexpr const char* kKeepImageDirect = "A direct copy makes no image to keep: copy through an image "
                                                "or exactly to keep one.";
// `%s` is the keep-image path. Any existing entry there is refused, a dangling link included.
inline constexpr const char* kKeepImageExists =
    "The image \"%s\" exists already; name a new file to keep the "
    "image in.";
inline constexpr const char* kNoSourceFolder = "The source folder \"%s\" cannot be read.";
inline constexpr const char* kNoDrive = "There is no drive \"%s\".";
// Three texts: the folder, then the needed MB and the free MB, both already formatted.
inline constexpr const char* kNoSpace =
    "Not enough free space in \"%s\" for the copy's working files: %s MB needed, %s MB free.";
inline constexpr const char* kCantCreateWork = "The working folder cannot be made in \"%s\": %s";
inline constexpr const char* kTargetNotReady = "There is no disc in the target drive %s.";
// The second `%s` is the disc's used space in MB, computed from its used block count.
inline constexpr const char* kTargetNotBlank = "Disc not empty! Please insert a empty disc. (%s holds %s MB)";
// Argument order: needed MB, drive, free MB.
inline constexpr const char* kTargetTooSmall =
    "The copy needs %s MB, and the disc in %s has %s MB free. Insert a larger disc.";
inline constexpr const char* kInsertBlank = "Insert a blank disc into %s to write the copy on.";
inline constexpr const char* kStillNotBlank = "The disc in %s is not blank; insert a blank disc.";
// `%d` is the number of seconds the job waits for a blank disc.
inline constexpr const char* kNoBlankInTime = "No blank disc was inserted into %s within %d seconds.";
inline constexpr const char* kSourceEjected = "The source disc has been read and the tray of %s opened.";
// `%u` counts the bad sectors inside the volume; the last `%s` is their `BlockList` text.
inline constexpr const char* kBadSectors =
    "%u sectors of the disc in %s cannot be read: %s. Nothing was written.";
// The last `%s` is the first unreadable address, given as a decimal number.
inline constexpr const char* kTooManyBadSectors = "%u sectors or more of the disc in %s cannot be read "
                                                  "(the first: %s). Nothing was written.";
inline constexpr const char* kSourceLost = "The source disc could not be read any further: %s";
inline constexpr const char* kCantWriteImage = "The image \"%s\" cannot be written: %s";
inline constexpr const char* kCantExtract = "The file \"%s\" could not be copied off the source disc.";
inline constexpr const char* kNothingToCopy = "The source holds no files.";
// `%u` counts the blocks dropped from the end of the image, beginning at the first unreadable one
// past the volume.
inline constexpr const char* kRunOutCut =
    "%u unreadable blocks after the end of the volume (run-out) were left out.";
// A one-based position and the number of tracks, shown as the item being read.
inline constexpr const char* kReadingTrack = "track %d of %d";
// `%d` is the track number recorded on the disc, not its position in the list.
inline constexpr const char* kAudioReadFailed = "Track %d cannot be read: %s";
inline constexpr const char* kDone = "COPY DONE";
inline constexpr const char* kReadingDataTrack = "Reading the data track of %s block for block: %s MB";
inline constexpr const char* kReadingFiles = "Reading the files of %s: %s MB";
inline constexpr const char* kReadingAudio = "Reading the audio tracks of %s: %s MB";
inline constexpr const char* kBuilding = "Building the image: %s MB";
inline constexpr const char* kWriting = "Writing the copy to %s: %s MB";
// Target drive first, then source, then the session size in MB.
inline constexpr const char* kWritingWhileReading = "Writing the copy to %s while %s is read: %s MB";

// printf-style formatting of the texts above.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// "1000, 2000-2003, 4711": sorted block addresses with runs joined, at most `limit` pieces.
std::string BlockList(const std::vector<uint32_t>& blocks, size_t limit = 12);

} // namespace vantor::disccopy::texts
