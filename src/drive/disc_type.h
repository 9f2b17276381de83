#pragma once
// The kind of disc in a drive. The values are the disc type codes that the windows and
// stored settings know (0 unknown, 1 CD-ROM ... 15 DDCD-RW, then the Blu-ray kinds 16 to
// 20); the helpers say which family a kind belongs to, so that no caller compares numbers.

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
  BdRom = 16,
  BdR = 17, // sequential recording; random recording mode is written the same way here
  BdRDl = 18,
  BdRe = 19,
  BdReDl = 20,
};

inline constexpr int kDiscTypeCount = 21;

constexpr uint8_t codeOf(TDiscType t) { return static_cast<uint8_t>(t); }

// Codes below 4: measured and shown as a CD (an unknown disc too, as a drive without
// profiles only ever holds CDs).
constexpr bool isCD(TDiscType t) { return codeOf(t) < codeOf(TDiscType::DvdRom); }
// Not a CD: measured by track information as DVDs are (Blu-ray discs too).
constexpr bool isDvd(TDiscType t) { return !isCD(t); }
constexpr bool isBluRay(TDiscType t) { return codeOf(t) >= codeOf(TDiscType::BdRom); }
// BD-R (either layer count): recorded sequentially in sessions, as a DVD+R.
constexpr bool isBdR(TDiscType t) { return t == TDiscType::BdR || t == TDiscType::BdRDl; }
// BD-RE (either layer count): formatted with spare areas, then written anywhere.
constexpr bool isBdRe(TDiscType t) { return t == TDiscType::BdRe || t == TDiscType::BdReDl; }
// Two recording layers.
constexpr bool isDualLayer(TDiscType t) {
  return t == TDiscType::DvdPlusRDl || t == TDiscType::BdRDl || t == TDiscType::BdReDl;
}
// KB/s (1,000 bytes a second) of the 1X speed of the kind: the unit "X" speeds are counted in.
constexpr double speed1X(TDiscType t) { return isCD(t) ? 176.4 : isBluRay(t) ? 4495.0 : 1385.0; }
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
  return t == TDiscType::DvdRam || t == TDiscType::DvdRwRestricted || t == TDiscType::DvdPlusRw || isBdRe(t);
}
// Overwritable with no track of their own: the used space is the volume's (DVD-RAM, DVD+RW,
// BD-RE).
constexpr bool isRandomWritable(TDiscType t) {
  return t == TDiscType::DvdRam || t == TDiscType::DvdPlusRw || isBdRe(t);
}
// Erasable kinds, when the drive does not say.
constexpr bool isRewritableDvd(TDiscType t) {
  return t == TDiscType::DvdRam || t == TDiscType::DvdRwRestricted || t == TDiscType::DvdRwSequential ||
         t == TDiscType::DvdPlusRw || isBdRe(t);
}
// Media a data burn writes to.
constexpr bool isWritable(TDiscType t) {
  return isWritableCD(t) ||
         (codeOf(t) >= codeOf(TDiscType::DvdR) && codeOf(t) <= codeOf(TDiscType::DvdPlusRDl)) || isBdR(t) ||
         isBdRe(t);
}
// Media on which the drive can simulate a write.
constexpr bool canTestWrite(TDiscType t) { return isWritableCD(t) || isDvdMinus(t); }

// The name the windows show: "CD-R", "DVD+R DL", "BD-RE DL", "UNKNOWN".
const char* DiscTypeName(TDiscType t);
extern const char* const DiscTypeNames[kDiscTypeCount];

} // namespace vantor::drive
