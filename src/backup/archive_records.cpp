#include "backup/archive_records.h"

#include "backup/le_bytes.h"

#include <algorithm>
#include <cstring>

namespace vantor::backup {

namespace {
// A length byte followed by 255 bytes of text; the tail is zero-filled.
void putShortString(std::uint8_t *p, const std::string &s) {
  std::size_t n = std::min(s.size(), kMaxNameLength);
  p[0] = static_cast<std::uint8_t>(n);
  std::memset(p + 1, 0, kMaxNameLength);
  std::memcpy(p + 1, s.data(), n);
}
std::string getShortString(const std::uint8_t *p) {
  return std::string(reinterpret_cast<const char *>(p + 1), p[0]);
}
} // namespace

std::array<std::uint8_t, kHeaderSize> TArchiveHeader::encode() const {
  std::array<std::uint8_t, kHeaderSize> b{};
  le::putU32(b.data(), magic);
  b[4] = compressed ? 1 : 0;
  b[5] = encrypted ? 1 : 0;
  b[6] = spanned ? 1 : 0;
  putShortString(b.data() + 7, comment);
  return b;
}

TArchiveHeader TArchiveHeader::decode(const std::uint8_t *p) {
  TArchiveHeader h;
  h.magic = le::getU32(p);
  h.compressed = p[4] != 0;
  h.encrypted = p[5] != 0;
  h.spanned = p[6] != 0;
  h.comment = getShortString(p + 7);
  return h;
}

std::array<std::uint8_t, kFileEntrySize> TArchiveFileEntry::encode() const {
  std::array<std::uint8_t, kFileEntrySize> b{};
  putShortString(b.data(), name);
  le::putI32(b.data() + 256, size);
  le::putU32(b.data() + 260, crc);
  le::putI32(b.data() + 264, attributes);
  le::putF64(b.data() + 268, time);
  b[276] = 0; // the skip mark lives in memory only
  return b;
}

TArchiveFileEntry TArchiveFileEntry::decode(const std::uint8_t *p) {
  TArchiveFileEntry e;
  e.name = getShortString(p);
  e.size = le::getI32(p + 256);
  e.crc = le::getU32(p + 260);
  e.attributes = le::getI32(p + 264);
  e.time = le::getF64(p + 268);
  e.skip = p[276];
  return e;
}

std::array<std::uint8_t, kBlockHeaderSize> TBlockHeader::encode() const {
  std::array<std::uint8_t, kBlockHeaderSize> b{};
  le::putI32(b.data(), orglen);
  le::putI32(b.data() + 4, writelen);
  b[8] = compressed;
  b[9] = reserved;
  return b;
}

TBlockHeader TBlockHeader::decode(const std::uint8_t *p) {
  TBlockHeader h;
  h.orglen = le::getI32(p);
  h.writelen = le::getI32(p + 4);
  h.compressed = p[8];
  h.reserved = p[9];
  return h;
}

} // namespace vantor::backup
