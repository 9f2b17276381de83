#pragma once
// Reading an audio CD through a drive: its table of contents (READ TOC, completed by READ
// DISC INFORMATION and READ TRACK INFORMATION, which also show the tracks of a session
// still open) and the 2,352-byte sectors of its audio tracks (READ CD), in chunks, with
// retries and the drive's C2 error pointers where it has them.

#include "audiodisc/cd_text.h"
#include "drive/scsi_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::audiodisc {

inline constexpr uint32_t kCdAudioSectorSize = 2352;
// Sectors before LBA 0 (the first track's pre-gap): MSF 00:02:00 is LBA 0.
inline constexpr uint32_t kCdLbaOffset = 150;

struct TCdTrack {
  int Number = 0;
  int Session = 1;
  uint32_t Start = 0;  // LBA of index 1, where the track's audio (or data) begins
  uint32_t Length = 0; // sectors from Start that belong to the track
  uint32_t PreGap = 0; // sectors before Start (index 0): silence between audio tracks
  uint8_t Control = 0; // Q sub-channel control nibble: 4 data, 2 copy permitted, 1 pre-emphasis
  std::string Isrc;    // the audio track's ISRC from the Q sub-channel; empty when it has none
  bool Audio() const { return (Control & 0x04) == 0; }
  uint32_t End() const { return Start + Length; }
};

struct TAudioToc {
  std::vector<TCdTrack> Tracks; // in track order
  int Sessions = 0;             // sessions that hold tracks
  uint32_t LeadOut = 0;         // the end of the last track's recorded sectors
  std::string Error;            // why no contents could be read; empty when they were
  // CD-TEXT of the lead-in (READ TOC format 5): the packs as the drive gave them, and
  // their texts of block 0 (empty when there are none or no pack's CRC was right).
  std::vector<uint8_t> CdTextPacks;
  TCdText Text;
  int CdTextBadCrc = 0;
  std::string Mcn; // the disc's catalogue number (13 digits) from the Q sub-channel, or empty
  bool Ok() const { return Error.empty(); }
  const TCdTrack* Find(int Number) const;
};

// The disc's tracks. Closed sessions come from READ TOC; their lengths and pre-gaps are
// exact where the drive answers READ TRACK INFORMATION (a track size that leaves out the
// next track's pre-gap), which also adds the tracks of an open session. Error names an
// empty drive or a blank disc.
TAudioToc ReadAudioToc(drive::TSCSIDevice& Device);

// Whether the drive returns C2 error pointers with READ CD (mode page 2Ah byte 5 bit 4).
bool DriveHasC2Pointers(drive::TSCSIDevice& Device);

struct TAudioReadResult {
  bool Ok = false;
  std::string Error;      // names the sector that could not be read
  uint32_t FailedLba = 0; // that sector
  uint32_t C2Sectors = 0; // sectors the drive still flagged with C2 errors after the retries
};

// Reads Count audio sectors from Lba into Buffer (Count x 2,352 bytes) with READ CD of
// CD-DA sectors. A failing chunk is read again sector by sector, each tried a few times
// (not when the drive refuses the request itself, as on a data track or past the disc's
// end). WithC2 asks for C2 error pointers; a sector they flag is read again, and counted
// in C2Sectors when it stays flagged (its data is kept).
TAudioReadResult ReadAudioSectors(drive::TSCSIDevice& Device, uint32_t Lba, uint32_t Count, uint8_t* Buffer,
                                  bool WithC2);

// "12,345 (02:46:45)": a sector as its LBA and its MSF address on the disc.
std::string SectorName(uint32_t Lba);

} // namespace vantor::audiodisc
