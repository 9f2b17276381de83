#pragma once
// What the disc in a source drive is, as far as copying goes: a data disc of one session
// (which can be copied exactly), a data disc of several sessions (copied by its files), an
// audio CD, a disc mixing audio and data (refused), or no disc to copy at all.

#include "audiodisc/cd_reader.h"
#include "drive/disc_type.h"
#include "drive/scsi_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::disccopy {

enum class TSourceKind { NoDisc, Blank, Data, MultiSession, Audio, Mixed, Unreadable };

struct TSourceDisc {
  TSourceKind Kind = TSourceKind::NoDisc;
  drive::TDiscType Type = drive::TDiscType::Unknown;
  int Sessions = 0;
  std::vector<audiodisc::TCdTrack> Tracks;
  // Data discs: the first block of the last session's data track and the blocks of that
  // track that hold recorded data, and the volume size of its ISO 9660 descriptor (0
  // when there is none).
  uint32_t DataStart = 0;
  uint32_t DataBlocks = 0;
  uint32_t VolumeBlocks = 0;
  std::string VolumeLabel;
  std::string Error; // Unreadable: why
};

// Looks at the disc in the drive (the drive must be selected). Sends only reading commands.
TSourceDisc ProbeSource(drive::TSCSIDevice& device);

} // namespace vantor::disccopy
