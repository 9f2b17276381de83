#pragma once
// The cue sheet of a CD session written at once (SEND CUE SHEET): entries of 8 bytes for
// the catalogue number, the lead-in, each track's ISRC, pre-gap (index 00) and start
// (index 01), and the lead-out, with absolute times as binary minutes, seconds, frames.

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::audiodisc {

// Q sub-channel control bits of a track.
inline constexpr uint8_t kControlPreEmphasis = 0x01;
inline constexpr uint8_t kControlCopyPermitted = 0x02;
inline constexpr uint8_t kControlData = 0x04;

// Data forms of a cue sheet entry: CD-DA (2,352 bytes from the host), Mode 1 (2,048).
inline constexpr uint8_t kFormAudio = 0x00;
inline constexpr uint8_t kFormMode1 = 0x10;

struct TCueTrackPlan {
  uint32_t PreGap = 0;  // sectors before index 01 (the first track: at least 150)
  uint32_t Sectors = 0; // from index 01 to the next track's pre-gap
  uint8_t Control = 0;  // kControl... bits
  uint8_t DataForm = kFormAudio;
  std::string Isrc; // 12 characters, or empty
};

struct TCueSheet {
  std::vector<uint8_t> Bytes;
  int64_t FirstBlock = 0; // the first block the host writes: the first pre-gap
  int64_t LeadOut = 0;
  std::vector<int64_t> Starts; // index 01 of each track
  std::string Error;           // why no sheet could be built
};

// The sheet of a session whose first track has number firstNumber and its index 01 at
// start. leadInText: the host writes the lead-in's R-W sub-channel (CD-TEXT).
TCueSheet BuildCueSheet(const std::vector<TCueTrackPlan>& tracks, int firstNumber, int64_t start,
                        const std::string& mcn, bool leadInText);

// Checks of the codes: 13 digits; 2 letters or digits, 3 letters or digits, 7 digits.
bool ValidMcn(const std::string& mcn);
bool ValidIsrc(const std::string& isrc);

} // namespace vantor::audiodisc
