/*
 * Encodes and decodes the archive records as little-endian fields at fixed offsets; each decode
 * reads the offsets its encode writes, so names and comments come back cut to 255 bytes and the
 * skip mark comes back as 0.
 */
#include "backup/archive_records.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantor::backup {

namespace {
// A length byte followed by 255 bytes of text; the tail is zero-filled.
void putShortString(std::uint8_t *p, const std::string &s) {
  std::size_t n = std::min(s.size(), kMaxNameLength);
  p[0] = static_cast<std::uint8_t>(n);
  // The whole 255-byte tail is zeroed first, so bytes past the text are always zero.
  std::memset(p + 1, 0, kMaxNameLength);
  std::memcpy(p + 1, s.data(), n);
}
std::string getShortString(const std::uint8_t *p) {
  // The length byte is at most 255, so the text never runs past its 256-byte field.
  return std::string(reinterpret_cast<const char *>(p + 1), p[0]);
}
} // namespace

std::array<std::uint8_t, kHeaderSize> TArchiveHeader::encode() const {
  std::array<std::uint8_t, kHeaderSize> b{};
  platform::putLE32(b.data(), magic);
  b[4] = compressed ? 1 : 0;
  b[5] = encrypted ? 1 : 0;
  b[6] = spanned ? 1 : 0;
  // Header layout: magic at 0, the three flags at 4 to 6, the comment field at 7 to 262.
  putShortString(b.data() + 7, comment);
  return b;
}

TArchiveHeader TArchiveHeader::decode(const std::uint8_t *p) {
  TArchiveHeader h;
  h.magic = platform::getLE32(p);
  h.compressed = p[4] != 0;
  h.encrypted = p[5] != 0;
  h.spanned = p[6] != 0;
  h.comment = getShortString(p + 7);
  return h;
}

std::array<std::uint8_t, kFileEntrySize> TArchiveFileEntry::encode() const {
  std::array<std::uint8_t, kFileEntrySize> b{};
  putShortString(b.data(), name);
  // Size and attributes are stored as the bit pattern of their 32-bit value and cast back by
  // decode, so negative values come back unchanged.
  platform::putLE32(b.data() + 256, static_cast<std::uint32_t>(size));
  platform::putLE32(b.data() + 260, crc);
  platform::putLE32(b.data() + 264, static_cast<std::uint32_t>(attributes));
  // The time is stored as the double's 8-byte bit pattern, little-endian, so it comes back
  // exactly.
  platform::putLE64(b.data() + 268, std::bit_cast<std::uint64_t>(time));
  b[276] = 0; // the skip mark lives in memory only
  return b;
}

TArchiveFileEntry TArchiveFileEntry::decode(const std::uint8_t *p) {
  TArchiveFileEntry e;
  e.name = getShortString(p);
  e.size = static_cast<std::int32_t>(platform::getLE32(p + 256));
  e.crc = platform::getLE32(p + 260);
  e.attributes = static_cast<std::int32_t>(platform::getLE32(p + 264));
  e.time = std::bit_cast<double>(platform::getLE64(p + 268));
  e.skip = p[276];
  return e;
}

std::array<std::uint8_t, kBlockHeaderSize> TBlockHeader::encode() const {
  std::array<std::uint8_t, kBlockHeaderSize> b{};
  platform::putLE32(b.data(), static_cast<std::uint32_t>(orglen));
  platform::putLE32(b.data() + 4, static_cast<std::uint32_t>(writelen));
  b[8] = compressed;
  b[9] = reserved;
  return b;
}

TBlockHeader TBlockHeader::decode(const std::uint8_t *p) {
  TBlockHeader h;
  h.orglen = static_cast<std::int32_t>(platform::getLE32(p));
  h.writelen = static_cast<std::int32_t>(platform::getLE32(p + 4));
  h.compressed = p[8];
  h.reserved = p[9];
  return h;
}

} // namespace vantor::backup
