// CD-TEXT packs of block 0: encoding with the size information and CRCs, decoding with the
// CRC check, and the packed sub-channel form of the lead-in.

#include "audiodisc/cd_text.h"

#include "audiodisc/audio_text.h"

#include <algorithm>
#include <array>

namespace vantor::audiodisc {

namespace {

// The pack type of the size information; its low nibble, 15, is also its slot in the per-type pack
// counts of the encoder.
constexpr uint8_t kSizeInfo = 0x8F;
// Text bytes per pack, bytes 4 to 15, between the four header bytes and the two CRC bytes at 16
// and 17.
constexpr size_t kPayload = 12;

// The pack types carrying texts, with the entry field each fills.
struct Field {
  uint8_t type;
  // A pointer to member, so that encoding and decoding read and write the same entry field through
  // `.*` for every pack type.
  std::string TCdTextEntry::*member;
  const char* name;
};
// The encoder walks these in order, so all packs of 0x80 come first and the sequence numbers rise
// from one type to the next; the decoder restores that order by sorting on the sequence number.
constexpr std::array<Field, 6> kFields{{
    {0x80, &TCdTextEntry::Title, "title"},
    {0x81, &TCdTextEntry::Performer, "performer"},
    {0x82, &TCdTextEntry::Songwriter, "songwriter"},
    {0x83, &TCdTextEntry::Composer, "composer"},
    {0x84, &TCdTextEntry::Arranger, "arranger"},
    {0x85, &TCdTextEntry::Message, "message"},
}};

// Must run after bytes 0 to 15 are final; the CRC goes high byte first, which is how the decoder
// compares it.
void putCrc(uint8_t* pack) {
  const uint16_t crc = CdTextCrc(pack);
  pack[16] = static_cast<uint8_t>(crc >> 8);
  pack[17] = static_cast<uint8_t>(crc);
}

// Track 0 stands for the album's entry in notes.
std::string entryName(int track) { return track == 0 ? "the album" : "track " + std::to_string(track); }

} // namespace

bool TCdTextEntry::Empty() const {
  return Title.empty() && Performer.empty() && Songwriter.empty() && Composer.empty() && Arranger.empty() &&
         Message.empty();
}

bool TCdText::Empty() const {
  return Album.Empty() && std::all_of(Tracks.begin(), Tracks.end(), [](const auto& t) { return t.Empty(); });
}

const TCdTextEntry* TCdText::Track(int n) const {
  // Tracks holds consecutive numbers from FirstTrack: with FirstTrack 3, n = 5 gives Tracks[2],
  // and n = 2 or any n past the end gives nullptr.
  const int i = n - FirstTrack;
  return i >= 0 && i < static_cast<int>(Tracks.size()) ? &Tracks[static_cast<size_t>(i)] : nullptr;
}

uint16_t CdTextCrc(const uint8_t* pack) {
  // CRC-16 CCITT (x^16 + x^12 + x^5 + 1), stored inverted.
  uint16_t crc = 0;
  // Most significant bit first over bytes 0 to 15, starting from zero.
  for (int i = 0; i < 16; ++i) {
    crc = static_cast<uint16_t>(crc ^ (pack[i] << 8));
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  // The decoder accepts a pack only when its bytes 16 and 17 equal this inverted value.
  return static_cast<uint16_t>(~crc);
}

// Only one- and two-byte UTF-8 sequences are decoded; three- and four-byte ones are skipped whole
// and each becomes a single "?". For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é".
std::string Utf8ToLatin1(const std::string& text, bool* replaced) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      // Only the low six bits of the following byte are taken; a two-byte code above 0xFF is
      // replaced below.
      code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      length = 2;
    } else {
      code = 0xFFFF;
      // Any other byte, including a lone continuation byte, takes one position; a sequence cut off
      // at the end still yields one "?" and ends the loop, as i passes the size.
      length = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    }
    i += length;
    // Control characters would end or disturb the text on a player.
    if (code > 0xFF || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      out += '?';
      if (replaced) *replaced = true;
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

std::vector<uint8_t> EncodeCdTextPacks(const TCdText& text, std::vector<std::string>* notes) {
  if (text.Empty()) return {};
  // First is kept within 1..99, and last is first plus the track count minus one, capped at 99;
  // with no tracks, last equals first.
  const int first = std::clamp(text.FirstTrack, 1, 99);
  const int last = std::min(99, first + std::max(0, static_cast<int>(text.Tracks.size()) - 1));
  std::vector<uint8_t> packs;
  // Pack counts per type, indexed by the type's low nibble; they become bytes 4 to 19 of the size
  // information.
  std::array<uint8_t, 16> counts{};
  // One counter over every pack of block 0, text and size information alike, so each pack's byte 2
  // is one more than the one before.
  uint8_t sequence = 0;
  for (const Field& f : kFields) {
    const bool used =
        !(text.Album.*f.member).empty() || std::any_of(text.Tracks.begin(), text.Tracks.end(),
                                                       [&](const auto& t) { return !(t.*f.member).empty(); });
    // A type with no text anywhere gets no packs at all.
    if (!used) continue;
    // Every string of this type, the album's first, each ending with a zero byte; each
    // byte remembers its track and its place in the string.
    std::vector<uint8_t> bytes;
    std::vector<std::pair<int, int>> owner;
    // Limits the tracks so their numbers stay at or below 99: with first 98 and five tracks, count
    // is 2 and only tracks 98 and 99 are written.
    const int count = std::min(static_cast<int>(text.Tracks.size()), 100 - first);
    for (int track = 0; track <= count; ++track) {
      const TCdTextEntry& e = track == 0 ? text.Album : text.Tracks[static_cast<size_t>(track - 1)];
      bool replaced = false;
      const std::string latin = Utf8ToLatin1(e.*f.member, &replaced);
      if (replaced && notes)
        notes->push_back("CD-TEXT " + std::string(f.name) + " of " +
                         entryName(track == 0 ? 0 : first + track - 1) +
                         ": characters outside ISO 8859-1 were replaced by \"?\"");
      const int number = track == 0 ? 0 : first + track - 1;
      // The extra step writes the closing zero; an empty text still yields one zero byte, which
      // keeps later texts on their tracks, as the decoder moves to the next track at each zero.
      for (size_t i = 0; i <= latin.size(); ++i) {
        bytes.push_back(i < latin.size() ? static_cast<uint8_t>(latin[i]) : 0);
        owner.emplace_back(number, static_cast<int>(i));
      }
    }
    // A text may run across packs; the last pack of a type is zero-filled because p starts zeroed.
    for (size_t at = 0; at < bytes.size(); at += kPayload) {
      std::array<uint8_t, kCdTextPackBytes> p{};
      p[0] = f.type;
      // Byte 1 is the track of the pack's first text byte and byte 3 that byte's place in its
      // text, capped at 15: an album title of 18 characters fills the first pack, and the second
      // starts at its character 12, so it has track 0 and position 12.
      p[1] = static_cast<uint8_t>(owner[at].first);
      p[2] = sequence++;
      p[3] = static_cast<uint8_t>(std::min(owner[at].second, 15)); // block 0, single-byte characters
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), std::min(kPayload, bytes.size() - at),
                  p.begin() + 4);
      putCrc(p.data());
      packs.insert(packs.end(), p.begin(), p.end());
      ++counts[f.type & 0x0F];
    }
  }
  // Size information: three packs whose 36 bytes describe block 0.
  counts[kSizeInfo & 0x0F] = 3;
  std::array<uint8_t, 36> info{};
  info[0] = 0x00; // ISO 8859-1
  info[1] = static_cast<uint8_t>(first);
  info[2] = static_cast<uint8_t>(last);
  // The 16 counts occupy bytes 4 to 19, so the counts of the size packs themselves are included.
  std::copy(counts.begin(), counts.end(), info.begin() + 4);
  // The sequence counter now holds the number of the first size pack, so plus two is the third:
  // after five text packs the size packs get 5, 6 and 7, and this byte holds 7.
  info[20] = static_cast<uint8_t>(sequence + 2); // the last sequence number of block 0
  info[28] = 0x09;                               // English
  for (int i = 0; i < 3; ++i) {
    std::array<uint8_t, kCdTextPackBytes> p{};
    p[0] = kSizeInfo;
    // The decoder reads the first and last track from bytes 5 and 6 of the pack with byte 1 at 0,
    // which are info[1] and info[2].
    p[1] = static_cast<uint8_t>(i);
    p[2] = sequence++;
    std::copy_n(info.begin() + 12 * i, kPayload, p.begin() + 4);
    putCrc(p.data());
    packs.insert(packs.end(), p.begin(), p.end());
  }
  return packs;
}

std::optional<TCdText> DecodeCdTextPacks(const uint8_t* packs, size_t bytes, int* badCrc) {
  if (badCrc) *badCrc = 0;
  std::vector<const uint8_t*> valid;
  // Only whole packs are read; a trailing part shorter than 18 bytes is ignored.
  for (size_t at = 0; at + kCdTextPackBytes <= bytes; at += kCdTextPackBytes) {
    const uint8_t* p = packs + at;
    // A pack with a wrong CRC is counted and dropped.
    if (CdTextCrc(p) != (p[16] << 8 | p[17])) {
      if (badCrc) ++*badCrc;
      continue;
    }
    // Keeps packs whose block number bits (4 to 6) are zero and whose two-byte flag (bit 7) is
    // clear; other blocks are dropped without being counted.
    if ((p[3] & 0x70) == 0 && !(p[3] & 0x80)) valid.push_back(p); // block 0, single-byte characters
  }
  if (valid.empty()) return std::nullopt;
  // Sorted by sequence number, equal numbers keeping their order in the input.
  std::stable_sort(valid.begin(), valid.end(),
                   [](const uint8_t* a, const uint8_t* b) { return a[2] < b[2]; });

  TCdText out;
  int first = 0, last = 0;
  // Track range from the first size pack; when several carry it, the last one sorted wins.
  for (const uint8_t* p : valid)
    if (p[0] == kSizeInfo && p[1] == 0) {
      first = p[5];
      last = p[6];
    }
  std::vector<std::pair<int, std::string>> found; // (track, text) per field below
  for (const Field& f : kFields) {
    // Stays -1 until the first pack of the type gives the starting track; after that the track
    // advances only at zero bytes, and later packs' byte 1 is not read.
    int track = -1;
    std::string current;
    std::string previous;
    auto finish = [&] {
      // A text of a single tab stands for the text before it.
      std::string value = current == "\t" ? previous : current; // a tab repeats the last text
      if (track >= 0 && track <= 99) {
        if (track == 0) {
          out.Album.*f.member = value;
        } else if (!value.empty()) { // the padding after the last text makes no entries
          // With no size information, the first track that has text sets the first track number;
          // texts of lower tracks are then dropped.
          if (first == 0) first = track;
          if (track >= first) {
            const size_t i = static_cast<size_t>(track - first);
            if (out.Tracks.size() <= i) out.Tracks.resize(i + 1);
            out.Tracks[i].*f.member = value;
          }
        }
      }
      // Previous is updated for empty texts and the album too, so a tab repeats whatever came just
      // before.
      previous = value;
      current.clear();
      // The album's text is followed by the first track's, whatever its number.
      track = track == 0 ? (first ? first : 1) : track + 1;
    };
    for (const uint8_t* p : valid) {
      if (p[0] != f.type) continue;
      if (track < 0) track = p[1] & 0x7F;
      // Text bytes 4 to 15; bytes after the last zero of a type never reach finish and make no
      // entry.
      for (size_t i = 4; i < 16; ++i) {
        if (p[i] == 0)
          finish();
        else
          current += static_cast<char>(p[i]);
      }
    }
    // Latin-1 to UTF-8 for every text of this type.
    out.Album.*f.member = Latin1ToUtf8(out.Album.*f.member);
    for (auto& t : out.Tracks) t.*f.member = Latin1ToUtf8(t.*f.member);
  }
  // With neither size information nor any track text, the tracks start at 1.
  out.FirstTrack = first == 0 ? 1 : first;
  // Adds empty entries for tracks up to the last one named in the size information: first 1, last
  // 12 and texts only up to track 10 give twelve entries.
  if (last >= out.FirstTrack && last <= 99 &&
      out.Tracks.size() < static_cast<size_t>(last - out.FirstTrack + 1))
    out.Tracks.resize(static_cast<size_t>(last - out.FirstTrack + 1));
  return out;
}

void CdTextLeadInBlock(const std::vector<uint8_t>& packs, size_t first, uint8_t* out96) {
  const size_t count = packs.size() / kCdTextPackBytes;
  for (size_t k = 0; k < 4; ++k) {
    // Pack first + k, wrapping around the list, so calls with first rising by 4 cycle through all
    // packs; with no packs every symbol is zero.
    const uint8_t* p = count ? packs.data() + (first + k) % count * kCdTextPackBytes : nullptr;
    // 18 bytes, 144 bits, as 24 symbols of 6 bits, the most significant first.
    for (size_t s = 0; s < 24; ++s) {
      uint8_t v = 0;
      if (p) {
        const size_t bit = s * 6;
        // Two bytes are joined so that a symbol crossing a byte boundary is whole; past byte 17 a
        // zero is used.
        const unsigned word =
            static_cast<unsigned>(p[bit / 8]) << 8 | (bit / 8 + 1 < 18 ? p[bit / 8 + 1] : 0);
        // For symbol 1, bit is 6: bytes 0 and 1 form the word, and a shift of 10 - 6 = 4 leaves
        // bits 6 to 11 of the pack; for symbol 23 the shift is 8 and the low six bits of byte 17
        // remain.
        v = static_cast<uint8_t>(word >> (10 - bit % 8) & 0x3F);
      }
      // Each 6-bit symbol takes its own byte, 24 per pack and 96 for four packs.
      out96[k * 24 + s] = v;
    }
  }
}

std::vector<uint8_t> CdTextPackFile(const std::vector<uint8_t>& packs) {
  std::vector<uint8_t> out(4 + packs.size(), 0);
  // The length counts the two zero header bytes and the packs: three packs of 54 bytes give 56,
  // stored as 00 38.
  const size_t length = packs.size() + 2;
  out[0] = static_cast<uint8_t>(length >> 8);
  out[1] = static_cast<uint8_t>(length);
  std::copy(packs.begin(), packs.end(), out.begin() + 4);
  return out;
}

std::vector<uint8_t> CdTextPacksOfFile(const std::vector<uint8_t>& file) {
  size_t at = 0;
  // A header is assumed only when the size is not a multiple of 18 and the size less 4 leaves 0 or
  // 1 over: 58 and 59 bytes have a header, and 54 bytes are taken as bare packs.
  if (file.size() % kCdTextPackBytes != 0 && file.size() >= 4 &&
      (file.size() - 4) % kCdTextPackBytes <= 1) // a header, and perhaps a trailing zero
    at = 4;
  // Any bytes after the last whole pack are dropped.
  const size_t whole = (file.size() - at) / kCdTextPackBytes * kCdTextPackBytes;
  return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at),
                              file.begin() + static_cast<std::ptrdiff_t>(at + whole));
}

} // namespace vantor::audiodisc
