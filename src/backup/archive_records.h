#pragma once
// The logical records of a backup archive, with their exact on-medium layout:
//   header (263 bytes), int32 file count, file entries (277 bytes each), then per file
//   its data blocks (10-byte header + stored bytes) ended by an all-zero block header.

#include <array>
#include <cstdint>
#include <string>

namespace vantor::backup {

inline constexpr std::uint32_t kArchiveMagic = 0x7ABBCCDD;
inline constexpr std::size_t kPhysicalBlockSize = 32768; // one block on the medium
inline constexpr std::size_t kMaxBlockData = 32768;      // file bytes per data block
inline constexpr std::size_t kHeaderSize = 263;
inline constexpr std::size_t kFileEntrySize = 277;
inline constexpr std::size_t kBlockHeaderSize = 10;
inline constexpr std::size_t kMaxNameLength = 255;

// Windows attribute bits, as stored in the catalog.
inline constexpr std::int32_t kAttrReadOnly = 0x01;
inline constexpr std::int32_t kAttrHidden = 0x02;
inline constexpr std::int32_t kAttrSystem = 0x04;
inline constexpr std::int32_t kAttrArchive = 0x20;

struct TArchiveHeader {
  std::uint32_t magic = kArchiveMagic;
  bool compressed = false;
  bool encrypted = false;
  bool spanned = false;
  std::string comment; // at most 255 bytes are stored

  std::array<std::uint8_t, kHeaderSize> encode() const;
  static TArchiveHeader decode(const std::uint8_t *p);
};

struct TArchiveFileEntry {
  std::string name; // full path as found by the scan, at most 255 bytes
  std::int32_t size = 0;
  std::uint32_t crc = 0;
  std::int32_t attributes = 0;
  double time = 0; // local day count since 1899-12-30
  std::uint8_t skip = 0;

  std::array<std::uint8_t, kFileEntrySize> encode() const;
  static TArchiveFileEntry decode(const std::uint8_t *p);
};

struct TBlockHeader {
  std::int32_t orglen = 0;
  std::int32_t writelen = 0;
  std::uint8_t compressed = 0;
  std::uint8_t reserved = 0;

  bool isEndMarker() const { return orglen == 0 && writelen == 0; }
  std::array<std::uint8_t, kBlockHeaderSize> encode() const;
  static TBlockHeader decode(const std::uint8_t *p);
};

// Stored bytes of a block on the medium: encrypted data is padded to whole cipher blocks.
inline std::size_t storedLength(std::int32_t writelen, bool encrypted) {
  auto n = static_cast<std::size_t>(writelen);
  return encrypted ? (n + 7) & ~std::size_t{7} : n;
}

} // namespace vantor::backup
