/*
 * Writes the byte images of the volume's ISO 9660 and El Torito structures into buffers the caller
 * supplies, either a whole 2048-byte block or one record at a pointer. The descriptors, the boot
 * record and the terminator share the same seven-byte header and clear their block first, so every
 * field not written is zero. Texts go through putText, which encodes and pads them by descriptor
 * kind. The record writers return the bytes they used, so a caller can step through a path table
 * or a directory extent.
 */
#include "datadisc/iso_structures.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace vantor::datadisc {

namespace {
// UCS-2 level 3 ("%/E"). The level 1 form "%/@" makes some readers list names wrongly.
constexpr uint8_t kJolietEscape[3] = {0x25, 0x2F, 0x45};
constexpr const char* kNoDate = "0000000000000000";
constexpr const char* kElTorito = "EL TORITO SPECIFICATION";
constexpr const char* kCatalogId = "Kestrane";

// Primary texts have a to z upper-cased, are cut at a UTF-8 boundary and are padded with spaces.
// Joliet texts become big-endian UTF-16 units, width / 2 of them, padded with U+0020, so a 32-byte
// field holds 16 units.
void putText(uint8_t* p, size_t width, TDescriptorKind kind, const std::string& text) {
  if (kind == TDescriptorKind::Primary) {
    std::string t = cutUtf8(upperAZ(text), width);
    std::memset(p, ' ', width);
    std::memcpy(p, t.data(), t.size());
  } else {
    std::u16string u = toUtf16(text);
    const size_t chars = width / 2;
    if (u.size() > chars) u.resize(chars);
    for (size_t i = 0; i < chars; ++i) platform::putBE16(p + 2 * i, i < u.size() ? u[i] : u' ');
  }
}

// The text is 16 characters, from dateText or kNoDate; the seventeenth byte, the GMT offset, is
// always written as 0.
void putDate(uint8_t* p, const std::string& text) {
  std::memcpy(p, text.data(), 16);
  p[16] = 0;
}
} // namespace

void writeVolumeDescriptor(uint8_t* b, TDescriptorKind kind, const TDescriptorFields& f) {
  std::memset(b, 0, kBlockSize);
  const bool joliet = kind == TDescriptorKind::Joliet;
  b[0] = joliet ? 2 : 1;
  std::memcpy(b + 1, "CD001", 5);
  b[6] = 1;
  putText(b + 8, 32, kind, f.IdSystem);
  putText(b + 40, 32, kind, f.IdVolume);
  platform::putBoth32(b + 80, f.VolumeBlocks);
  // Only the Joliet descriptor carries the escape sequence: readers reject a primary
  // descriptor whose reserved bytes 88 to 119 are not zero.
  if (joliet) std::memcpy(b + 88, kJolietEscape, 3);
  platform::putBoth16(b + 120, 1);
  platform::putBoth16(b + 124, 1);
  platform::putBoth16(b + 128, kBlockSize);
  platform::putBoth32(b + 132, f.PathTableSize);
  platform::putLE32(b + 140, f.PathTableL);
  platform::putBE32(b + 148, f.PathTableM);
  // Root directory record: no date, flags 2, name byte 0.
  uint8_t* r = b + 156;
  // 34 is dirRecordLength(1): the 33 fixed bytes plus the single zero identifier byte that names
  // the root.
  r[0] = 34;
  platform::putBoth32(r + 2, f.RootExtent);
  platform::putBoth32(r + 10, f.RootSize);
  r[25] = kFlagDirectory;
  platform::putBoth16(r + 28, 1);
  r[32] = 1;
  putText(b + 190, 128, kind, f.IdVolumeSet);
  putText(b + 318, 128, kind, f.IdPublisher);
  putText(b + 446, 128, kind, f.IdPreparer);
  putText(b + 574, 128, kind, f.IdApplication);
  // A 37-byte field holds 18 whole UTF-16 units, and a width of 36 leaves its last byte zero from
  // the memset.
  const size_t fileIdWidth = joliet ? 36 : 37;
  putText(b + 702, fileIdWidth, kind, f.FileCopyright);
  putText(b + 739, fileIdWidth, kind, f.FileAbstract);
  putText(b + 776, fileIdWidth, kind, f.FileBibliographic);
  putDate(b + 813, dateText(f.Creation));
  putDate(b + 830, dateText(f.Modification));
  putDate(b + 847, kNoDate);
  putDate(b + 864, kNoDate);
  b[881] = 1;
  std::memset(b + 1024, ' ', 8);
}

void writeBootRecord(uint8_t* b, uint32_t catalogBlock) {
  std::memset(b, 0, kBlockSize);
  b[0] = 0;
  std::memcpy(b + 1, "CD001", 5);
  b[6] = 1;
  std::memcpy(b + 7, kElTorito, std::strlen(kElTorito));
  platform::putLE32(b + 71, catalogBlock);
}

void writeTerminator(uint8_t* b) {
  std::memset(b, 0, kBlockSize);
  b[0] = 255;
  std::memcpy(b + 1, "CD001", 5);
  b[6] = 1;
}

size_t writePathRecord(uint8_t* p, TByteOrder order, std::string_view name, uint32_t extent,
                       uint16_t parent) {
  p[0] = static_cast<uint8_t>(name.size());
  p[1] = 0;
  if (order == TByteOrder::Little) {
    platform::putLE32(p + 2, extent);
    platform::putLE16(p + 6, parent);
  } else {
    platform::putBE32(p + 2, extent);
    platform::putBE16(p + 6, parent);
  }
  std::memcpy(p + 8, name.data(), name.size());
  // An odd name gets one zero pad byte, so every record has an even length: a 1-byte name gives 8
  // + 1 + 1 = 10 bytes.
  if (name.size() & 1) p[8 + name.size()] = 0;
  return pathRecordLength(name.size());
}

TRecordDate recordDate(TDateTime t, int8_t gmtOffset) {
  TLocalTime l = localTime(t);
  TRecordDate d;
  // The field is one byte counted from 1900, so years before 1900 are recorded as 1900 and years
  // after 2155 as 2155.
  d.bytes[0] = static_cast<uint8_t>(std::clamp(l.year - 1900, 0, 255));
  d.bytes[1] = static_cast<uint8_t>(l.month);
  d.bytes[2] = static_cast<uint8_t>(l.day);
  d.bytes[3] = static_cast<uint8_t>(l.hour);
  d.bytes[4] = static_cast<uint8_t>(l.minute);
  d.bytes[5] = static_cast<uint8_t>(l.second);
  d.bytes[6] = static_cast<uint8_t>(gmtOffset);
  return d;
}

size_t writeDirRecord(uint8_t* p, std::string_view id, uint32_t extent, uint32_t length,
                      const TRecordDate& date, uint8_t flags) {
  const size_t len = dirRecordLength(id.size());
  // Clearing the whole length zeroes the pad byte after an even-length identifier and every field
  // not set below. A 3-byte "A;1" gives 33 + 3 = 36 bytes, and an empty identifier gives 34.
  std::memset(p, 0, len);
  p[0] = static_cast<uint8_t>(len);
  platform::putBoth32(p + 2, extent);
  platform::putBoth32(p + 10, length);
  std::memcpy(p + 18, date.bytes, 7);
  p[25] = flags;
  platform::putBoth16(p + 28, 1);
  p[32] = static_cast<uint8_t>(id.size());
  std::memcpy(p + 33, id.data(), id.size());
  return len;
}

uint8_t bootMediaType(uint32_t blocks) {
  switch (blocks) {
  case 600:
    return 1;
  case 720:
    return 2;
  case 1440:
    return 3;
  default:
    return 4;
  }
}

void writeBootCatalog(uint8_t* b, uint32_t imageBlock, uint32_t imageBlocks) {
  std::memset(b, 0, kBlockSize);
  b[0] = 1; // validation entry header
  b[1] = 0; // 80x86
  std::memcpy(b + 4, kCatalogId, std::strlen(kCatalogId));
  b[30] = 0x55;
  b[31] = 0xAA;
  uint16_t sum = 0;
  // The checksum field is still zero here, so the sum covers the header, the identifier and the 55
  // AA key. Storing 0x10000 - sum makes the 16 words add up to zero modulo 65536, and a sum of 0
  // stores 0.
  for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + platform::getLE16(b + i));
  platform::putLE16(b + 28, static_cast<uint16_t>(0x10000 - sum));
  uint8_t* e = b + 32; // initial/default entry
  e[0] = 0x88;
  e[1] = bootMediaType(imageBlocks);
  platform::putLE16(e + 6, 1);
  platform::putLE32(e + 8, imageBlock);
}

} // namespace vantor::datadisc
