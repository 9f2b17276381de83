#include "vbus/media_kinds.h"

#include <array>

namespace vantor::vbus {

namespace {
// Recordable capacities in 2,048-byte blocks. CDs: the last possible lead-out start of the
// ATIP, converted to an LBA (nominal playing time; 80 minutes stops at 79:59:74 because a
// frame count of 80:00:00 does not fit the Orange Book's time range for the program area).
// A 90-minute disc's lead-out may start as late as 91:01:48, past the 90 minutes where
// lead-in times usually begin: its ATIP says so all the same.
// DVDs: the user data zone of a 120 mm disc as each format's physical standard defines it.
constexpr std::array<MediumKindInfo, 18> kKinds{{
    {MediumKind::CdRom, "cd-rom", profile::CdRom, true, false, Recording::Pressed, 0, {0, 0, 0}, {0, 0, 0}},
    {MediumKind::CdR74,
     "cd-r74",
     profile::CdR,
     true,
     false,
     Recording::Sequential,
     332850,
     {97, 27, 0},
     {74, 0, 0}},
    {MediumKind::CdR80,
     "cd-r80",
     profile::CdR,
     true,
     false,
     Recording::Sequential,
     359849,
     {97, 26, 66},
     {79, 59, 74}},
    {MediumKind::CdR90,
     "cd-r90",
     profile::CdR,
     true,
     false,
     Recording::Sequential,
     409473,
     {97, 26, 66},
     {91, 1, 48}},
    {MediumKind::CdRw74,
     "cd-rw74",
     profile::CdRw,
     true,
     true,
     Recording::Sequential,
     332850,
     {97, 23, 0},
     {74, 0, 0}},
    {MediumKind::CdRw80,
     "cd-rw80",
     profile::CdRw,
     true,
     true,
     Recording::Sequential,
     359849,
     {97, 23, 0},
     {79, 59, 74}},
    {MediumKind::DvdRom, "dvd-rom", profile::DvdRom, false, false, Recording::Pressed, 0, {}, {}},
    {MediumKind::DvdR,
     "dvd-r",
     profile::DvdRSequential,
     false,
     false,
     Recording::Sequential,
     2298496,
     {},
     {}},
    {MediumKind::DvdRw,
     "dvd-rw",
     profile::DvdRwSequential,
     false,
     true,
     Recording::Sequential,
     2298496,
     {},
     {}},
    {MediumKind::DvdPlusR, "dvd+r", profile::DvdPlusR, false, false, Recording::Sequential, 2295104, {}, {}},
    {MediumKind::DvdPlusRw, "dvd+rw", profile::DvdPlusRw, false, true, Recording::Random, 2295104, {}, {}},
    {MediumKind::DvdPlusRDl,
     "dvd+r-dl",
     profile::DvdPlusRDl,
     false,
     false,
     Recording::Sequential,
     4173824,
     {},
     {}},
    {MediumKind::DvdRam, "dvd-ram", profile::DvdRam, false, true, Recording::Random, 2236704, {}, {}},
    // Blu-ray: the user data zone of an unformatted 25 GB layer is 12,219,392 blocks; a BD-RE
    // holds less once formatted with spare areas (bdFormattedBlocks).
    {MediumKind::BdRom, "bd-rom", profile::BdRom, false, false, Recording::Pressed, 0, {}, {}},
    {MediumKind::BdR, "bd-r", profile::BdRSrm, false, false, Recording::Sequential, 12219392, {}, {}},
    {MediumKind::BdRDl, "bd-r-dl", profile::BdRSrm, false, false, Recording::Sequential, 24438784, {}, {}},
    {MediumKind::BdRe, "bd-re", profile::BdRe, false, true, Recording::Random, 12219392, {}, {}},
    {MediumKind::BdReDl, "bd-re-dl", profile::BdRe, false, true, Recording::Random, 24438784, {}, {}},
}};

// Spare area sizes offered per layer, in clusters: the default first, then a larger and a
// smaller one (393,216, 655,360 and 131,072 blocks on a 25 GB layer).
constexpr std::array<uint32_t, 3> kBdSpareSingle{0x3000, 0x5000, 0x1000};
constexpr std::array<uint32_t, 3> kBdSpareDual{0x6000, 0xA000, 0x2000};
} // namespace

const MediumKindInfo& kindInfo(MediumKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}

std::span<const MediumKindInfo> allMediumKinds() { return kKinds; }

std::optional<MediumKind> parseMediumKind(const std::string& name) {
  for (const auto& k : kKinds)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

bool isBluRay(MediumKind kind) {
  return kind == MediumKind::BdRom || kind == MediumKind::BdR || kind == MediumKind::BdRDl ||
         kind == MediumKind::BdRe || kind == MediumKind::BdReDl;
}

int layers(MediumKind kind) {
  return kind == MediumKind::BdRDl || kind == MediumKind::BdReDl || kind == MediumKind::DvdPlusRDl ? 2 : 1;
}

std::span<const uint32_t> bdSpareClusters(MediumKind kind) {
  if (!isBluRay(kind) || kind == MediumKind::BdRom) return {};
  return layers(kind) == 2 ? std::span<const uint32_t>(kBdSpareDual)
                           : std::span<const uint32_t>(kBdSpareSingle);
}

uint32_t bdFormattedBlocks(MediumKind kind, uint32_t spareClusters) {
  return kindInfo(kind).capacity - spareClusters * kBdCluster;
}

Msf lbaToMsf(int64_t lba) {
  // Lead-in addresses (negative LBAs below -150) wrap into the 90-99 minute range.
  int64_t frames = lba >= -150 ? lba + 150 : lba + 450150;
  if (frames < 0) frames = 0;
  return Msf{static_cast<uint8_t>(frames / 4500), static_cast<uint8_t>(frames / 75 % 60),
             static_cast<uint8_t>(frames % 75)};
}

int64_t msfToLba(uint8_t m, uint8_t s, uint8_t f) {
  int64_t frames = int64_t{m} * 4500 + s * 75 + f;
  return m >= 90 ? frames - 450150 : frames - 150;
}

} // namespace vantor::vbus
