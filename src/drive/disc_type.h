#pragma once
// The kind of disc in a drive. The values are the disc type codes that the windows and
// stored settings know (0 unknown, 1 CD-ROM ... 15 DDCD-RW); the helpers say which
// family a kind belongs to, so that no caller compares numbers.

#include <cstdint>
#include <string>

namespace vantor::drive {

enum class TDiscType : uint8_t {
  Unknown = 0,
  CdRom = 1,
  CdR = 2,
  CdRw = 3,
  DvdRom = 4,
  DvdR = 5,
  DvdRam = 6,
  DvdRw = 7, // never produced by a profile; kept for its code
  DvdRwRestricted = 8,
  DvdRwSequential = 9,
  DvdPlusRw = 10,
  DvdPlusR = 11,
  DvdPlusRDl = 12,
  DdcdRom = 13,
  DdcdR = 14,
  DdcdRw = 15,
};

inline constexpr int kDiscTypeCount = 16;

constexpr uint8_t codeOf(TDiscType t) { return static_cast<uint8_t>(t); }

// Codes below 4: measured and shown as a CD (an unknown disc too, as a drive without
// profiles only ever holds CDs).
constexpr bool isCD(TDiscType t) { return codeOf(t) < codeOf(TDiscType::DvdRom); }
constexpr bool isDvd(TDiscType t) { return !isCD(t); }
// A CD this program writes: CD-R and CD-RW.
constexpr bool isWritableCD(TDiscType t) { return t == TDiscType::CdR || t == TDiscType::CdRw; }
// DVD-RW in any recording mode.
constexpr bool isDvdMinusRw(TDiscType t) {
  return t == TDiscType::DvdRw || t == TDiscType::DvdRwRestricted || t == TDiscType::DvdRwSequential;
}
// DVD-R and DVD-RW: recorded incrementally, each track reserved or closed by the drive.
constexpr bool isDvdMinus(TDiscType t) { return t == TDiscType::DvdR || isDvdMinusRw(t); }
// Written anywhere, any time: one volume that grows instead of sessions.
constexpr bool isOverwritable(TDiscType t) {
  return t == TDiscType::DvdRam || t == TDiscType::DvdRwRestricted || t == TDiscType::DvdPlusRw;
}
// Erasable kinds, when the drive does not say.
constexpr bool isRewritableDvd(TDiscType t) {
  return t == TDiscType::DvdRam || t == TDiscType::DvdRwRestricted || t == TDiscType::DvdRwSequential ||
         t == TDiscType::DvdPlusRw;
}
// Media a data burn writes to.
constexpr bool isWritable(TDiscType t) {
  return isWritableCD(t) ||
         (codeOf(t) >= codeOf(TDiscType::DvdR) && codeOf(t) <= codeOf(TDiscType::DvdPlusRDl));
}
// Media on which the drive can simulate a write.
constexpr bool canTestWrite(TDiscType t) { return isWritableCD(t) || isDvdMinus(t); }

// The name the windows show: "CD-R", "DVD+R DL", "UNKNOWN".
const char* DiscTypeName(TDiscType t);
extern const char* const DiscTypeNames[kDiscTypeCount];

} // namespace vantor::drive
