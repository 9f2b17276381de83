/*
 * Writes and reads the on-disc UDF structures: descriptor tags, CS0 names, timestamps, file
 * entries, file identifiers and the fixed volume descriptors of a session. Each writer clears its
 * blocks, fills the body and calls udfTag last, because the tag's CRC covers the body and its
 * checksum covers the other tag bytes. The revision picks the descriptor version, the domain and
 * identifier suffixes, and the NSR identifier. The offsets written here are the ones the importer
 * reads back, such as the partition map that open checks and the root block at byte 404 of the
 * file set.
 */
#include "datadisc/udf_structures.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

namespace vantor::datadisc {

namespace {
using platform::putLE16;
using platform::putLE32;
using platform::putLE64;

constexpr size_t kBlock = 2048;
// This is the length of each sequence extent named by the anchor; writeUdfVolumeSequence fills six
// of its blocks.
constexpr uint32_t kVolumeSequenceBlocks = 16;
// OS class UNIX, identifier Linux (UDF 2.01, 6.3).
constexpr uint8_t kOsClass = 4, kOsIdentifier = 5;
constexpr const char* kImplementation = "*Vantor";
constexpr const char* kDomain = "*OSTA UDF Compliant";
constexpr const char* kCharSetInfo = "OSTA Compressed Unicode";

// 2.01 volumes use descriptor version 3, and others use version 2.
uint16_t descriptorVersion(TUdfRevision r) { return r == TUdfRevision::V201 ? 3 : 2; }
// The enum's value is written as the revision number in suffixes and in the integrity descriptor.
uint16_t revisionNumber(TUdfRevision r) { return static_cast<uint16_t>(r); }

// This is a table for a 16-bit CRC with polynomial 0x1021, most significant bit first, built once
// on first use.
const std::array<uint16_t, 256>& crcTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// An entity identifier: flags 0, the identifier, and its suffix.
void putRegid(uint8_t* p, std::string_view id, const uint8_t* suffix, size_t suffixBytes) {
  // The identifier is 32 bytes: byte 0 holds the flags, up to 23 identifier bytes start at byte 1,
  // and up to 8 suffix bytes start at byte 24; longer input is cut.
  std::memset(p, 0, 32);
  std::memcpy(p + 1, id.data(), std::min<size_t>(id.size(), 23));
  std::memcpy(p + 24, suffix, std::min<size_t>(suffixBytes, 8));
}
void putImplementation(uint8_t* p) {
  const uint8_t suffix[2] = {kOsClass, kOsIdentifier};
  putRegid(p, kImplementation, suffix, 2);
}
void putDomain(uint8_t* p, TUdfRevision r) {
  uint8_t suffix[3] = {0, 0, 0};
  putLE16(suffix, revisionNumber(r));
  putRegid(p, kDomain, suffix, 3);
}
void putUdfIdentifier(uint8_t* p, std::string_view id, TUdfRevision r) {
  // The suffix holds the revision little-endian, then the OS class and identifier.
  uint8_t suffix[4] = {0, 0, kOsClass, kOsIdentifier};
  putLE16(suffix, revisionNumber(r));
  putRegid(p, id, suffix, 4);
}
void putCharspec(uint8_t* p) {
  std::memset(p, 0, 64);
  std::memcpy(p + 1, kCharSetInfo, std::strlen(kCharSetInfo));
}
// A fixed field of n bytes: the CS0 name, cut to n - 1 bytes (whole characters), and its
// length in the last byte.
void putDString(uint8_t* p, size_t n, std::string_view text) {
  std::memset(p, 0, n);
  std::string cs0 = udfName(text);
  if (cs0.empty()) return;
  size_t used = std::min(cs0.size(), n - 1);
  // After compression byte 16, each unit takes 2 bytes, so an even byte count ends in half a unit
  // and is reduced by one; for example, 30 becomes 29, which is 14 whole units.
  if (cs0[0] == 16 && used % 2 == 0) --used; // whole UTF-16 units after the compression byte
  std::memcpy(p, cs0.data(), used);
  p[n - 1] = static_cast<uint8_t>(used);
}
void putExtent(uint8_t* p, uint32_t bytes, uint32_t location) {
  putLE32(p, bytes);
  putLE32(p + 4, location);
}
// A long allocation descriptor in partition 0; the implementation use carries the low 32
// bits of the unique ID of the entry it names (UDF 2.01, 2.3.4.3).
void putLongAd(uint8_t* p, uint32_t bytes, uint32_t block, uint64_t uniqueId = 0) {
  std::memset(p, 0, 16);
  putLE32(p, bytes);
  putLE32(p + 4, block);
  putLE32(p + 12, static_cast<uint32_t>(uniqueId));
}
void terminating(uint8_t* block, uint32_t location, TUdfRevision r) {
  std::memset(block, 0, kBlock);
  // The tag covers 512 bytes, so its CRC spans the 496 zero bytes after it.
  udfTag(block, kUdfTagTerminating, r, location, 512);
}
} // namespace

TUdfRevision udfRevisionFromText(std::string_view text) {
  if (text == "1.02") return TUdfRevision::V102;
  if (text == "2.01") return TUdfRevision::V201;
  return TUdfRevision::None;
}

// The CRC starts at 0 and has no final inversion.
uint16_t udfCrc(const uint8_t* p, size_t n) {
  const auto& t = crcTable();
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ t[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

// Call this only after the body is complete. The CRC covers bytes 16 up to length, and the
// checksum, taken last, covers the other 15 tag bytes, including the CRC and the location.
void udfTag(uint8_t* d, uint16_t id, TUdfRevision revision, uint32_t location, size_t length) {
  putLE16(d, id);
  putLE16(d + 2, descriptorVersion(revision));
  d[5] = 0;
  putLE16(d + 6, 1); // tag serial number: the same in every descriptor
  const size_t crcBytes = length - 16;
  putLE16(d + 8, udfCrc(d + 16, crcBytes));
  putLE16(d + 10, static_cast<uint16_t>(crcBytes));
  putLE32(d + 12, location);
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  d[4] = sum;
}

// Only the identifier and the checksum are compared; the CRC is not recomputed.
bool udfTagValid(const uint8_t* d, uint16_t id) {
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  return sum == d[4] && platform::getLE16(d) == id;
}

std::string udfName(std::string_view utf8) {
  if (utf8.empty()) return {};
  const std::u16string u = toUtf16(utf8);
  // If every UTF-16 unit fits in a byte, compression 8 stores one byte per unit; otherwise, 16
  // stores each unit big-endian. For example, "é" gives 8, 0xE9, and U+4E2D gives 16, 0x4E, 0x2D.
  const bool narrow = std::all_of(u.begin(), u.end(), [](char16_t c) { return c <= 0xFF; });
  std::string out;
  out.reserve(1 + u.size() * (narrow ? 1 : 2));
  out.push_back(static_cast<char>(narrow ? 8 : 16));
  for (char16_t c : u) {
    if (!narrow) out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

bool udfNameFits(std::string_view utf8, size_t maxBytes) { return udfName(utf8).size() <= maxBytes; }

std::string udfNameText(const uint8_t* p, size_t n) {
  if (n == 0) return {};
  std::string out;
  if (p[0] == 8) {
    for (size_t i = 1; i < n; ++i) appendUtf8(out, p[i]);
  } else if (p[0] == 16) {
    for (size_t i = 1; i + 1 < n; i += 2) {
      char32_t c = static_cast<char32_t>(p[i] << 8 | p[i + 1]);
      // A high surrogate followed by a low one is joined into one code point, and a lone surrogate
      // becomes '_'. A trailing odd byte is ignored, and any other compression byte yields an
      // empty name.
      if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
        const char32_t lo = static_cast<char32_t>(p[i + 2] << 8 | p[i + 3]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      appendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? U'_' : c);
    }
  }
  return out;
}

void udfTimestamp(uint8_t* p, TDateTime t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(us / 1000000);
  long long frac = us % 1000000;
  // Splitting a negative time is floored; for example, -1.5 s gives secs -2 and frac 500000.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  putLE16(p, 0x1000); // type 1 (local time), offset 0: UTC
  // The year is clamped to 1..9999, and a leap second of 60 is written as 59.
  putLE16(p + 2, static_cast<uint16_t>(std::clamp(tm.tm_year + 1900, 1, 9999)));
  p[4] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[5] = static_cast<uint8_t>(tm.tm_mday);
  p[6] = static_cast<uint8_t>(tm.tm_hour);
  p[7] = static_cast<uint8_t>(tm.tm_min);
  p[8] = static_cast<uint8_t>(std::min(tm.tm_sec, 59));
  // For example, 123456 microseconds are stored as 12 centiseconds, 34 hundreds of microseconds
  // and 56 microseconds.
  p[9] = static_cast<uint8_t>(frac / 10000);
  p[10] = static_cast<uint8_t>(frac / 100 % 100);
  p[11] = static_cast<uint8_t>(frac % 100);
}

TDateTime udfTimestampValue(const uint8_t* p) {
  std::tm tm{};
  // Fields out of range are clamped, so any bytes yield a time.
  tm.tm_year = platform::getLE16(p + 2) - 1900;
  tm.tm_mon = std::clamp<int>(p[4], 1, 12) - 1;
  tm.tm_mday = std::clamp<int>(p[5], 1, 31);
  tm.tm_hour = std::min<int>(p[6], 23);
  tm.tm_min = std::min<int>(p[7], 59);
  tm.tm_sec = std::min<int>(p[8], 59);
  const time_t secs = timegm(&tm);
  // A 12-bit signed offset in minutes, or -2047 when none is recorded.
  int offset = platform::getLE16(p) & 0xFFF;
  // The 12-bit offset is sign-extended; for example, 0xF88 becomes -120 minutes, and subtracting
  // it adds 7200 seconds to reach UTC.
  if (offset & 0x800) offset -= 0x1000;
  // The offset is also ignored when the timestamp type is not 1.
  if (offset == -2047 || (platform::getLE16(p) >> 12) != 1) offset = 0;
  const long long us = p[9] * 10000LL + p[10] * 100LL + p[11];
  return TDateTime{} + std::chrono::seconds(secs - offset * 60) + std::chrono::microseconds(us);
}

void writeUdfFileEntry(uint8_t* b, uint32_t location, const TUdfFile& f, TUdfRevision revision) {
  std::memset(b, 0, kBlock);
  // ICB tag: strategy 4, one entry, the file type, and the flags.
  putLE16(b + 20, 4);
  putLE16(b + 24, 1);
  b[27] = f.Type;
  uint16_t flags = 0; // short allocation descriptors
  if (f.Mode & 04000) flags |= 0x40;
  if (f.Mode & 02000) flags |= 0x80;
  if (f.Mode & 01000) flags |= 0x100;
  putLE16(b + 34, flags);
  putLE32(b + 36, f.Uid);
  putLE32(b + 40, f.Gid);
  const uint32_t m = f.Mode;
  // This is the inverse of the importer's mapping; for example, 0755 becomes 0x1C00 | 0xA0 | 0x5 =
  // 0x1CA5.
  putLE32(b + 44, (m & 07) | (m & 070) << 2 | (m & 0700) << 4);
  putLE16(b + 48, f.Links);
  putLE64(b + 56, f.Size);
  // The recorded block count is rounded up; for example, 5000 bytes give 3 blocks.
  putLE64(b + 64, (f.Size + kBlock - 1) / kBlock);
  udfTimestamp(b + 72, f.Accessed);
  udfTimestamp(b + 84, f.Modified);
  udfTimestamp(b + 96, f.Changed);
  putLE32(b + 108, 1); // checkpoint
  putImplementation(b + 128);
  putLE64(b + 160, f.UniqueId);
  uint8_t* ad = b + kUdfFileEntryHeader;
  size_t adBytes = 0;
  uint64_t left = f.Size;
  uint32_t block = f.Extent;
  // The size is split into consecutive extents of at most kUdfMaxExtentBytes. The loop stops when
  // the descriptor area is full, which the layout's udfFileEntries heads off by refusing files
  // that need more than kUdfMaxShortAds extents.
  while (left > 0 && adBytes + 8 <= kBlock - kUdfFileEntryHeader) {
    const uint64_t part = std::min(left, kUdfMaxExtentBytes);
    putLE32(ad + adBytes, static_cast<uint32_t>(part));
    putLE32(ad + adBytes + 4, block);
    adBytes += 8;
    left -= part;
    block += static_cast<uint32_t>(part / kBlock);
  }
  putLE32(b + 172, static_cast<uint32_t>(adBytes));
  // The CRC covers only the header and the descriptors used.
  udfTag(b, kUdfTagFileEntry, revision, location, kUdfFileEntryHeader + adBytes);
}

size_t writeUdfFid(uint8_t* p, uint32_t location, uint8_t characteristics, std::string_view cs0Name,
                   uint32_t entry, uint64_t uniqueId, TUdfRevision revision) {
  const size_t length = udfFidLength(cs0Name.size());
  std::memset(p, 0, length);
  putLE16(p + 16, 1); // file version number
  p[18] = characteristics;
  p[19] = static_cast<uint8_t>(cs0Name.size());
  // The descriptor points at the entry's single block and carries the low 32 bits of its unique
  // ID.
  putLongAd(p + 20, kBlock, entry, uniqueId);
  if (!cs0Name.empty()) { // the parent entry has no name (and may have no data pointer)
    std::memcpy(p + 38, cs0Name.data(), cs0Name.size());
  }
  udfTag(p, kUdfTagFileIdentifier, revision, location, length);
  return length;
}

void writeUdfRecognition(uint8_t* b, TUdfRevision revision) {
  // This writes three consecutive blocks, so the buffer must hold 6144 bytes; each gets a 5-byte
  // identifier at byte 1 and version 1.
  std::memset(b, 0, 3 * kBlock);
  const char* ids[3] = {"BEA01", revision == TUdfRevision::V201 ? "NSR03" : "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(b + i * kBlock + 1, ids[i], 5);
    b[i * kBlock + 6] = 1;
  }
}

void writeUdfVolumeSequence(uint8_t* b, uint32_t first, const TUdfVolumeFields& f) {
  // Six consecutive blocks are written, each tagged with its own location first + i; the
  // descriptors carry sequence numbers 1 to 5 at byte 16, and a terminator follows them.
  std::memset(b, 0, 6 * kBlock);
  const TUdfRevision r = f.Revision;
  uint8_t* d = b;

  // Primary volume descriptor.
  putLE32(d + 16, 1);
  putDString(d + 24, 32, f.VolumeId);
  putLE16(d + 56, 1);
  putLE16(d + 58, 1);
  putLE16(d + 60, 2);
  putLE16(d + 62, 2);
  putLE32(d + 64, 1);
  putLE32(d + 68, 1);
  putDString(d + 72, 128, f.VolumeSetId);
  putCharspec(d + 200);
  putCharspec(d + 264);
  putImplementation(d + 344);
  udfTimestamp(d + 376, f.Recorded);
  putImplementation(d + 388);
  udfTag(d, kUdfTagPrimary, r, first, 512);

  // Implementation use volume descriptor: the logical volume's information.
  d = b + kBlock;
  putLE32(d + 16, 2);
  putUdfIdentifier(d + 20, "*UDF LV Info", r);
  putCharspec(d + 52);
  putDString(d + 116, 128, f.VolumeId);
  putImplementation(d + 352);
  udfTag(d, kUdfTagImplementationUse, r, first + 1, 512);

  // Partition descriptor: one read-only partition.
  d = b + 2 * kBlock;
  putLE32(d + 16, 3);
  putLE16(d + 20, 1); // space allocated
  // Partition number 0 must match the map's partition number at byte 444, which open compares.
  putLE16(d + 22, 0);
  const uint8_t none[1] = {0};
  putRegid(d + 24, r == TUdfRevision::V201 ? "+NSR03" : "+NSR02", none, 0);
  putLE32(d + 184, 1); // read-only access
  putLE32(d + 188, f.PartitionStart);
  putLE32(d + 192, f.PartitionLength);
  putImplementation(d + 196);
  udfTag(d, kUdfTagPartition, r, first + 2, 512);

  // Logical volume descriptor with one type 1 partition map.
  d = b + 3 * kBlock;
  putLE32(d + 16, 4);
  putCharspec(d + 20);
  putDString(d + 84, 128, f.VolumeId);
  putLE32(d + 212, kBlock);
  putDomain(d + 216, r);
  putLongAd(d + 248, kBlock, f.FileSetBlock);
  // The map table is one type 1 map of 6 bytes at 440, so tag length 446 ends right after it.
  putLE32(d + 264, 6);
  putLE32(d + 268, 1);
  putImplementation(d + 272);
  putExtent(d + 432, 2 * kBlock, f.IntegrityBlock);
  d[440] = 1;
  d[441] = 6;
  putLE16(d + 442, 1);
  putLE16(d + 444, 0);
  udfTag(d, kUdfTagLogicalVolume, r, first + 3, 446);

  // Unallocated space descriptor: no space left to allocate.
  d = b + 4 * kBlock;
  putLE32(d + 16, 5);
  // This descriptor is 24 bytes: the tag, the sequence number and a zero descriptor count.
  udfTag(d, kUdfTagUnallocatedSpace, r, first + 4, 24);

  terminating(b + 5 * kBlock, first + 5, r);
}

void writeUdfIntegrity(uint8_t* b, const TUdfVolumeFields& f) {
  std::memset(b, 0, 2 * kBlock);
  udfTimestamp(b + 16, f.Recorded);
  putLE32(b + 28, 1); // closed
  putLE64(b + 40, f.NextUniqueId);
  putLE32(b + 72, 1);  // partitions
  // The 46 bytes are a 32-byte implementation identifier, the file and directory counts, and three
  // 2-byte revision fields.
  putLE32(b + 76, 46); // implementation use bytes
  putLE32(b + 80, 0);  // free blocks
  putLE32(b + 84, f.PartitionLength);
  uint8_t* use = b + 88;
  putImplementation(use);
  putLE32(use + 32, f.Files);
  putLE32(use + 36, f.Directories);
  putLE16(use + 40, revisionNumber(f.Revision));
  putLE16(use + 42, revisionNumber(f.Revision));
  putLE16(use + 44, revisionNumber(f.Revision));
  udfTag(b, kUdfTagIntegrity, f.Revision, f.IntegrityBlock, 88 + 46);
  terminating(b + kBlock, f.IntegrityBlock + 1, f.Revision);
}

void writeUdfAnchor(uint8_t* b, uint32_t location, const TUdfVolumeFields& f) {
  std::memset(b, 0, kBlock);
  // Both extents span 16 blocks; open stops at the terminator in the sixth block.
  putExtent(b + 16, kVolumeSequenceBlocks * kBlock, f.MainSequence);
  putExtent(b + 24, kVolumeSequenceBlocks * kBlock, f.ReserveSequence);
  udfTag(b, kUdfTagAnchor, f.Revision, location, 512);
}

void writeUdfFileSet(uint8_t* b, const TUdfVolumeFields& f) {
  std::memset(b, 0, 2 * kBlock);
  udfTimestamp(b + 16, f.Recorded);
  putLE16(b + 28, 3);
  putLE16(b + 30, 3);
  putLE32(b + 32, 1);
  putLE32(b + 36, 1);
  putCharspec(b + 48);
  putDString(b + 112, 128, f.VolumeId);
  putCharspec(b + 240);
  putDString(b + 304, 32, f.VolumeId);
  // open reads the block number of this long descriptor at byte 404.
  putLongAd(b + 400, kBlock, f.RootEntry);
  putDomain(b + 416, f.Revision);
  udfTag(b, kUdfTagFileSet, f.Revision, f.FileSetBlock, 512);
  terminating(b + kBlock, f.FileSetBlock + 1, f.Revision);
}

} // namespace vantor::datadisc
