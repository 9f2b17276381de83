#pragma once
// The kinds of disc a virtual writer can hold, as one table: the name used by `vbus insert`,
// the MMC profile the drive reports for it, and the physical figures that follow from the
// disc's standard (capacity, ATIP times, recording rules).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantor::vbus {

enum class MediumKind {
  CdRom,
  CdR74,
  CdR80,
  CdR90,
  CdRw74,
  CdRw80,
  DvdRom,
  DvdR,
  DvdRw, // the profile depends on the recording mode: sequential or restricted overwrite
  DvdPlusR,
  DvdPlusRw,
  DvdPlusRDl,
  DvdRam,
  BdRom,
  BdR,   // sequential recording mode (SRM)
  BdRDl, // dual layer
  BdRe,
  BdReDl,
};

// How blocks get onto the medium.
enum class Recording {
  Pressed,    // read-only, recorded at the factory
  Sequential, // write-once or sequential rewritable: tracks, sessions, next writable address
  Random,     // random writable once formatted (DVD+RW, DVD-RAM, BD-RE)
};

struct MediumKindInfo {
  MediumKind kind;
  const char* name; // `vbus insert --kind NAME`
  uint16_t profile; // current profile (DVD-RW: its sequential profile)
  bool cd;
  bool erasable; // disc information's Erasable bit: rewritable media
  Recording recording;
  // Blocks of user data for recordable media. For CDs this is the LBA of the last possible
  // lead-out start from ATIP; pressed media take their size from the image.
  uint32_t capacity;
  // ATIP (CD-R/RW): start of the lead-in and last possible start of the lead-out, as M:S:F.
  uint8_t atipLeadIn[3];
  uint8_t atipLeadOut[3];
};

const MediumKindInfo& kindInfo(MediumKind kind);
std::span<const MediumKindInfo> allMediumKinds();
std::optional<MediumKind> parseMediumKind(const std::string& name);

// Profile numbers (MMC feature 0000h).
namespace profile {
inline constexpr uint16_t None = 0x0000;
inline constexpr uint16_t CdRom = 0x0008;
inline constexpr uint16_t CdR = 0x0009;
inline constexpr uint16_t CdRw = 0x000A;
inline constexpr uint16_t DvdRom = 0x0010;
inline constexpr uint16_t DvdRSequential = 0x0011;
inline constexpr uint16_t DvdRam = 0x0012;
inline constexpr uint16_t DvdRwRestricted = 0x0013;
inline constexpr uint16_t DvdRwSequential = 0x0014;
inline constexpr uint16_t DvdPlusRw = 0x001A;
inline constexpr uint16_t DvdPlusR = 0x001B;
inline constexpr uint16_t DvdPlusRDl = 0x002B;
inline constexpr uint16_t BdRom = 0x0040;
inline constexpr uint16_t BdRSrm = 0x0041;
inline constexpr uint16_t BdRe = 0x0043;
} // namespace profile

// Blu-ray discs: the kinds, their layers, and the formats a drive offers for them.
bool isBluRay(MediumKind kind);
int layers(MediumKind kind);
// A BD-R or BD-RE format with spare areas: its user blocks for a spare area of the given
// number of clusters (32 blocks each). The first size is the drive's default.
inline constexpr uint32_t kBdCluster = 32;
std::span<const uint32_t> bdSpareClusters(MediumKind kind);
uint32_t bdFormattedBlocks(MediumKind kind, uint32_t spareClusters);

// CD addresses: an LBA is the absolute time in frames (75 a second) less the 150 frames of
// the first track's pre-gap, so LBA 0 is 00:02:00.
struct Msf {
  uint8_t m = 0, s = 0, f = 0;
};
Msf lbaToMsf(int64_t lba);
int64_t msfToLba(uint8_t m, uint8_t s, uint8_t f);
// The frame count of an M:S:F time, without the pre-gap offset.
inline int64_t msfFrames(const uint8_t t[3]) { return int64_t{t[0]} * 4500 + t[1] * 75 + t[2]; }

} // namespace vantor::vbus
