#pragma once
// CD-TEXT: the album's and each track's title, performer, songwriter, composer and message
// as the packs of 18 bytes a disc carries in its lead-in (block 0, ISO 8859-1, each pack
// with its CRC), and back. Texts are UTF-8 here; characters ISO 8859-1 lacks become "?"
// and are noted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::audiodisc {

inline constexpr size_t kCdTextPackBytes = 18;
// A lead-in block carries four packs as 6-bit symbols in its 96 bytes of R-W sub-channel.
inline constexpr size_t kLeadInTextBytes = 96;

struct TCdTextEntry {
  std::string Title;
  std::string Performer;
  std::string Songwriter;
  std::string Composer;
  std::string Arranger;
  std::string Message;
  bool Empty() const;
  bool operator==(const TCdTextEntry&) const = default;
};

struct TCdText {
  TCdTextEntry Album;
  std::vector<TCdTextEntry> Tracks; // the tracks from FirstTrack on
  int FirstTrack = 1;
  bool Empty() const;
  // The entry of track number n, or nullptr.
  const TCdTextEntry* Track(int n) const;
  bool operator==(const TCdText&) const = default;
};

// The packs of block 0 with their size information; empty when there is no text. Notes
// name the texts in which characters were replaced.
std::vector<uint8_t> EncodeCdTextPacks(const TCdText& text, std::vector<std::string>* notes = nullptr);

// The texts of block 0 from packs (a multiple of 18 bytes; a trailing part is ignored).
// Packs with a wrong CRC are left out and counted in badCrc; nullopt when no pack remains.
std::optional<TCdText> DecodeCdTextPacks(const uint8_t* packs, size_t bytes, int* badCrc = nullptr);

// The CRC of a pack's first 16 bytes as it is stored in bytes 16 and 17.
uint16_t CdTextCrc(const uint8_t* pack);

// Four packs as the 96 bytes of packed R-W sub-channel of one lead-in block (24 symbols of
// 6 bits per pack), from pack `first` on, repeating the packs cyclically.
void CdTextLeadInBlock(const std::vector<uint8_t>& packs, size_t first, uint8_t* out96);

// A pack file: a 4-byte header (the length of what follows, big-endian, and two zero
// bytes), then the packs.
std::vector<uint8_t> CdTextPackFile(const std::vector<uint8_t>& packs);
// The packs of a pack file with or without its header; empty when it holds none.
std::vector<uint8_t> CdTextPacksOfFile(const std::vector<uint8_t>& file);

// UTF-8 as ISO 8859-1; characters outside it become "?" and set *replaced.
std::string Utf8ToLatin1(const std::string& text, bool* replaced = nullptr);

} // namespace vantor::audiodisc
