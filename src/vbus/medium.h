#pragma once
// The disc in a virtual writer: its kind, its sessions and tracks with the addresses a real
// disc of that kind has, and the rules by which tracks and sessions grow and close. The
// written blocks themselves live in the device's image file (medium_store.h); this is the
// table of contents that goes with them.

#include "vbus/media_kinds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::vbus {

enum class TrackContent { Data, Audio };

struct Track {
  int number = 1;
  int session = 1;
  uint32_t start = 0;    // first block of user data (index 1 on a CD)
  uint32_t written = 0;  // blocks recorded from start
  uint32_t reserved = 0; // size of a reserved (fixed) track; 0 for a track that grows
  uint32_t tail = 0;     // blocks after the data that still belong to the track (CD run-out)
  bool closed = false;
  bool damaged = false; // recording stopped by a buffer underrun
  TrackContent content = TrackContent::Data;
  uint8_t trackMode = 4; // track mode / Q sub-channel CONTROL nibble
  uint8_t dataMode = 1;  // 1 = Mode 1, 2 = Mode 2, 0Fh = no data mode (audio)
  bool packet = false;   // written incrementally (packet write type)
  std::string isrc;      // from a cue sheet (12 characters), else empty

  // The Q sub-channel CONTROL nibble on a CD (the track mode of an audio track, 4 or 5 for
  // data); on a DVD, 4 or 5 as READ TOC reports it.
  uint8_t control(bool cd) const {
    if (cd && content == TrackContent::Audio) return trackMode & 0x0B;
    return static_cast<uint8_t>(0x04 | (packet ? 0x01 : 0x00));
  }
  uint32_t size() const { return reserved ? reserved : written + tail; }
  uint32_t end() const { return start + size(); }
  uint32_t nextWritable() const { return start + written; }
};

// Disc status of READ DISC INFORMATION (byte 2, bits 1-0).
enum class DiscStatus : uint8_t { Empty = 0, Incomplete = 1, Complete = 2, Other = 3 };
// State of the last session (byte 2, bits 3-2).
enum class SessionState : uint8_t { Empty = 0, Incomplete = 1, Complete = 3 };

struct Medium {
  MediumKind kind = MediumKind::CdR80;
  uint32_t capacity = 0;            // blocks of user data (pressed media: the image's size)
  bool restrictedOverwrite = false; // DVD-RW after FORMAT UNIT
  bool formatted = false;           // DVD+RW, DVD-RAM, DVD-RW restricted overwrite
  bool finalized = false;           // no further session can be added
  int closedSessions = 0;
  std::vector<Track> tracks;
  std::string timestamp;           // SEND DVD STRUCTURE format 0Fh
  std::vector<uint8_t> cdText;     // CD-TEXT packs of 18 bytes from a lead-in written at once
  std::string mcn;                 // media catalogue number of a cue sheet (13 digits)
  uint32_t underruns = 0;          // buffer underruns while recording
  uint32_t protectedUnderruns = 0; // of which the drive recovered from (BUFE)

  static Medium blank(MediumKind kind);

  const MediumKindInfo& info() const { return kindInfo(kind); }
  bool cd() const { return info().cd; }
  bool bd() const { return isBluRay(kind); }
  uint16_t currentProfile() const;
  // Random writable now: DVD+RW, DVD-RAM, DVD-RW in restricted overwrite mode.
  bool randomWritable() const;
  bool pressed() const { return info().recording == Recording::Pressed; }
  bool writable() const { return !pressed(); }

  DiscStatus status() const;
  SessionState lastSessionState() const;
  // Sessions as READ DISC INFORMATION counts them: the open (possibly empty) one included.
  int sessionCount() const;
  int openSession() const { return closedSessions + 1; }
  // Track numbers of the last session; the invisible track counts as its last.
  int firstTrackInLastSession() const;
  int lastTrackInLastSession() const;
  // The track being written (incomplete, growing), if any.
  Track* incompleteTrack();
  const Track* incompleteTrack() const;
  // The pre-gap between two tracks of a CD session unless the host asks for another pause.
  static constexpr uint32_t kCdPreGap = 150;
  // The next track a write or RESERVE TRACK starts, while the disc takes one more; on a CD
  // after `preGap` blocks when it follows a track of the same session.
  std::optional<Track> invisibleTrack(uint32_t preGap = kCdPreGap) const;
  // Start of the next track after everything recorded: gaps and alignment included.
  uint32_t nextTrackStart(uint32_t preGap = kCdPreGap) const;
  // Where the lead-in of the open session starts (LBA, negative on the first session).
  int64_t leadInStart() const;
  // The end of the recorded area of a closed session (its lead-out start on a CD).
  uint32_t sessionEnd(int session) const;
  // The last block of the disc that holds data, plus one; 0 when nothing is recorded.
  uint32_t recordedEnd() const;

  // Gap between the lead-out of a closed session and the next session's first track.
  uint32_t sessionGap() const;
  // Blocks a DVD track is aligned to (one ECC block).
  static constexpr uint32_t kEccBlock = 16;
  // Blocks a track is aligned to on this disc: none on a CD, an ECC block on a DVD, a
  // cluster on a BD.
  uint32_t blockUnit() const { return cd() ? 1 : bd() ? kBdCluster : kEccBlock; }

  // Text form stored in the device folder; parse throws std::runtime_error.
  std::string serialize() const;
  static Medium parse(const std::string& text);
};

} // namespace vantor::vbus
