#pragma once
// CUE/BIN images of CDs: loading one (every track's place in its BIN file, pre-gaps, flags,
// ISRC, CD-TEXT), writing it to a CD-R or CD-RW disc at once (audio, data and mixed
// discs), and reading a disc raw into a BIN file and its CUE sheet.

#include "audiodisc/audio_device.h"
#include "audiodisc/cd_text.h"
#include "drive/scsi_device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantor::audiodisc {

struct TCueImageTrack {
  int Number = 0;
  bool Audio = true;
  uint8_t Control = 0; // Q control nibble: 01h pre-emphasis, 02h copy permitted, 04h data
  std::string Isrc;
  std::string File;          // absolute
  bool SwapBytes = false;    // MOTOROLA: big-endian samples
  uint32_t SectorSize = 0;   // in the file: 2,352 or 2,048
  uint64_t Offset = 0;       // of the first sector of the file's pre-gap (INDEX 00), else INDEX 01
  uint32_t FilePreGap = 0;   // sectors from INDEX 00 to INDEX 01, in the file
  uint32_t SilentPreGap = 0; // PREGAP: written as silence (zeros)
  uint32_t Sectors = 0;      // from INDEX 01 to the track's end
};

struct TCueImage {
  std::vector<TCueImageTrack> Tracks;
  std::string Catalog;
  TCdText Text;
  std::vector<uint8_t> CdTextPacks; // of a CDTEXTFILE, used as they are
  std::string Error;
  bool Ok() const { return Error.empty(); }
  uint64_t TotalSectors() const;
};

// Files are looked up beside the sheet. BINARY and MOTOROLA files only.
TCueImage LoadCueImage(const std::string& CuePath);

using TImageProgress = std::function<void(uint64_t Done, uint64_t Total)>;

// Writes the image disc at once to the disc in the drive: "" when done, else the reason.
// CloseDisc: no further session. Abort stops between two WRITEs.
std::string BurnCueImage(TAudioDevice& Device, const TCueImage& Image, bool CloseDisc,
                         const std::atomic<bool>& Abort, const TImageProgress& Progress,
                         std::vector<std::string>* Notes = nullptr);

// Reads every track of the disc into a BIN file beside CuePath (same name, ".bin") and
// writes the CUE sheet with the disc's CD-TEXT: audio as 2,352-byte sectors, data tracks
// as MODE1/2352 (DataRaw) or MODE1/2048. "" when done, else the reason.
std::string ReadCueImage(drive::TSCSIDevice& Device, const std::string& CuePath, bool DataRaw,
                         const std::atomic<bool>& Abort, const TImageProgress& Progress);

} // namespace vantor::audiodisc
