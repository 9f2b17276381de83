#pragma once
// The sessions of a disc, each with where its first track starts and how many blocks its
// tracks hold. Track numbers and session numbers part as soon as a session holds more
// than one track (audio and mixed-mode discs), so each track's own session field decides.

#include "drive/scsi_device.h"

#include <vector>

namespace vantor::drive {

struct TSessionExtent {
  int Number = 0;
  uint32_t Start = 0;  // first block of the session's first track
  uint32_t Blocks = 0; // the sizes of its tracks added up
  int Tracks = 0;
  bool Incomplete = false; // its last track was left open by a cut-short write
};

// The complete sessions (1 to Sessions, as SessionCount gives them), in order. A session
// whose tracks cannot be read is left out.
std::vector<TSessionExtent> ReadSessionTable(TSCSIDevice& Device, int Sessions);

} // namespace vantor::drive
