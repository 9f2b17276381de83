/*
 * Reads an ASF header: the header object gives a count of sub-objects, visited in file order, each
 * through a Cursor bounded by the object's end. File Properties give the play duration and peak
 * bit rate, Stream Properties the stream parameters, and the two content objects the tags; a later
 * object overwrites what an earlier one set. Validity, duration, bit rate and trimmed tags are
 * derived once the walk ends.
 */
#include "audiodisc/wma_file.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vantor::audiodisc {

namespace {

using Guid = std::array<uint8_t, 16>;

// GUIDs as they are stored: the first three groups little-endian.
constexpr Guid guid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  // a goes out least significant byte first, as do b and c, while d goes out most significant byte
  // first.
  return {static_cast<uint8_t>(a),       static_cast<uint8_t>(a >> 8),  static_cast<uint8_t>(a >> 16),
          static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b),       static_cast<uint8_t>(b >> 8),
          static_cast<uint8_t>(c),       static_cast<uint8_t>(c >> 8),  static_cast<uint8_t>(d >> 56),
          static_cast<uint8_t>(d >> 48), static_cast<uint8_t>(d >> 40), static_cast<uint8_t>(d >> 32),
          static_cast<uint8_t>(d >> 24), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8),
          static_cast<uint8_t>(d)};
}
constexpr Guid kHeaderObject = guid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kFileProperties = guid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365);
constexpr Guid kStreamProperties = guid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365);
constexpr Guid kContentDescription = guid(0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kExtendedContent = guid(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850);

constexpr size_t kTextLimit = 250;        // characters kept of every string
constexpr uint32_t kBroadcastFlag = 0x01; // File Properties: durations and sizes are not known

// Reads fields in order from one object, never past its end.
class Cursor {
public:
  Cursor(const BinaryFile& file, uint64_t pos, uint64_t end) : file_(file), pos_(pos), end_(end) {}
  bool ok() const { return ok_; }
  void skip(uint64_t n) {
    // A skip past the end marks the cursor failed; after any failure bytes reads nothing, so later
    // u16, u32 and u64 calls return 0.
    if (pos_ + n > end_) ok_ = false;
    pos_ += n;
  }
  bool bytes(uint8_t* out, size_t n) {
    if (!ok_ || pos_ + n > end_ || file_.ReadAt(pos_, out, n) != n) return ok_ = false;
    pos_ += n;
    return true;
  }
  uint16_t u16() {
    uint8_t b[2] = {0, 0};
    bytes(b, 2);
    return platform::getLE16(b);
  }
  uint32_t u32() {
    uint8_t b[4] = {0, 0, 0, 0};
    bytes(b, 4);
    return platform::getLE32(b);
  }
  uint64_t u64() {
    uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bytes(b, 8);
    return platform::getLE64(b);
  }
  // A UTF-16 string of byteLength bytes; at most the first kTextLimit characters are kept.
  std::u16string text(uint16_t byteLength) {
    // A 600-byte string keeps 500 bytes (250 characters) and skips the other 100.
    const size_t keep = std::min<size_t>(byteLength, kTextLimit * 2);
    std::vector<uint8_t> raw(keep);
    if (!bytes(raw.data(), keep)) return {};
    skip(byteLength - keep);
    return Utf16FromBytes(raw.data(), raw.size(), ByteOrder::Little);
  }

private:
  const BinaryFile& file_;
  uint64_t pos_, end_;
  bool ok_ = true;
};

} // namespace

void TWMAfile::ResetData() {
  valid_ = false;
  fileSize_ = 0;
  channels_ = 0;
  sampleRate_ = 0;
  duration_ = 0;
  durationMs_ = 0;
  playDuration_ = 0;
  bitRate_ = 0;
  maxBitRate_ = 0;
  bytesPerSecond_ = 0;
  title_.clear();
  artist_.clear();
  album_.clear();
  trackText_.clear();
  year_.clear();
  genre_.clear();
  comment_.clear();
  track_ = 0;
}

void TWMAfile::readContentDescription(const BinaryFile& file, uint64_t pos, uint64_t end) {
  Cursor c(file, pos, end);
  // The cursor starts 20 bytes into the object, so these 4 bytes are the high half of the 64-bit
  // object size.
  c.skip(4);
  uint16_t lengths[5];
  for (auto& l : lengths) l = c.u16();
  std::u16string texts[5];
  // Reading stops at the first failure, leaving the later strings empty; strings 2 and 4 are read
  // only to get past them.
  for (int i = 0; i < 5 && c.ok(); ++i) texts[i] = c.text(lengths[i]);
  title_ = texts[0];
  artist_ = texts[1];
  comment_ = texts[3];
}

void TWMAfile::readExtendedContent(const BinaryFile& file, uint64_t pos, uint64_t end) {
  Cursor c(file, pos, end);
  c.skip(4);
  const uint16_t count = c.u16();
  for (uint16_t i = 0; i < count && c.ok(); ++i) {
    const std::u16string name16 = c.text(c.u16());
    const uint16_t type = c.u16();
    const uint16_t length = c.u16();
    if (!c.ok()) break;
    // Only descriptors of type 0 are kept, their values read as UTF-16 text; the others are
    // stepped over by their length.
    if (type != 0) {
      c.skip(length);
      continue;
    }
    std::u16string value = c.text(length);
    // Names match after trimming and ASCII upper-casing, so "wm/Title " counts as WM/TITLE.
    const std::string name = UpperAscii(Trim(Utf16ToUtf8(name16)));
    if (name == "WM/TITLE")
      title_ = value;
    else if (name == "WM/AUTHOR")
      artist_ = value;
    else if (name == "WM/ALBUMTITLE")
      album_ = value;
    else if (name == "WM/TRACK")
      trackText_ = value;
    else if (name == "WM/YEAR")
      year_ = value;
    else if (name == "WM/GENRE")
      genre_ = value;
    else if (name == "WM/DESCRIPTION")
      comment_ = value;
  }
}

bool TWMAfile::ReadFromFile(const std::string& path) {
  ResetData();
  BinaryFile file;
  if (!file.Open(path)) return false;
  fileSize_ = file.Size();

  uint8_t head[30];
  if (file.ReadAt(0, head, sizeof head) != sizeof head || std::memcmp(head, kHeaderObject.data(), 16) != 0)
    return true;
  // The header object holds a 16-byte GUID, a 64-bit size, this 32-bit count at byte 24, then two
  // bytes before the first sub-object at 30.
  const uint32_t objects = platform::getLE32(head + 24);

  uint64_t pos = 30;
  for (uint32_t i = 0; i < objects; ++i) {
    uint8_t h[20];
    if (file.ReadAt(pos, h, sizeof h) != sizeof h) break;
    // Only the low 32 bits of the 64-bit object size are read.
    const uint64_t size = platform::getLE32(h + 16);
    // An object smaller than its own header cannot be walked past; the rest of the header is lost.
    if (size < 24) break;
    // The end is capped at the file size, so the cursor never reads past the file.
    const uint64_t end = std::min(pos + size, fileSize_);
    Cursor c(file, pos + 20, end);
    if (std::memcmp(h, kFileProperties.data(), 16) == 0) {
      c.skip(4 + 16 + 8 + 16); // the rest of the object size, file id, file size, date, packets
      const uint64_t play = c.u64();
      c.skip(8); // send duration
      const uint64_t prerollMs = c.u64();
      const uint32_t flags = c.u32();
      c.skip(8); // packet sizes
      const uint32_t v = c.u32();
      if (c.ok()) {
        maxBitRate_ = v;
        // The play duration includes the preroll (milliseconds of the stream's time line
        // that come before its first sample).
        const uint64_t preroll = prerollMs < UINT64_MAX / 10000 ? prerollMs * 10000 : UINT64_MAX;
        if ((flags & kBroadcastFlag) == 0 && play > preroll) playDuration_ = play - preroll;
      }
    } else if (std::memcmp(h, kStreamProperties.data(), 16) == 0) {
      c.skip(60);
      const uint16_t ch = c.u16();
      const uint32_t rate = c.u32();
      const uint32_t bps = c.u32();
      // The three values are taken together only when all were read; each Stream Properties object
      // overwrites the values of an earlier one.
      if (c.ok()) channels_ = ch, sampleRate_ = rate, bytesPerSecond_ = bps;
    } else if (std::memcmp(h, kContentDescription.data(), 16) == 0) {
      readContentDescription(file, pos + 20, end);
    } else if (std::memcmp(h, kExtendedContent.data(), 16) == 0) {
      readExtendedContent(file, pos + 20, end);
    }
    pos += size;
    // The walk ends at the file end even when the header announces more objects.
    if (pos >= fileSize_) break;
  }

  // maxBitRate_ > 0 also keeps the size-based estimate below from dividing by zero.
  valid_ = maxBitRate_ > 0 && maxBitRate_ < 1320000 && (channels_ == 1 || channels_ == 2) &&
           sampleRate_ >= 8000 && sampleRate_ <= 96000 && bytesPerSecond_ > 0 && bytesPerSecond_ < 440000;
  if (valid_) {
    // 100-ns units round up to milliseconds: 1,970,000,001 gives 197,001; without a play duration,
    // 1,000,000 bytes at 128,000 bit/s give 62,500 ms.
    durationMs_ =
        playDuration_ > 0
            ? (playDuration_ + 9999) / 10000
            : static_cast<uint64_t>(std::ceil(static_cast<double>(fileSize_) * 8 / maxBitRate_ * 1000));
    duration_ = CDFrames(durationMs_);
    // 16,000 bytes per second give 128 kbit/s.
    bitRate_ = bytesPerSecond_ * 8 / 1000;
    title_ = Trim(title_);
    artist_ = Trim(artist_);
    album_ = Trim(album_);
    year_ = Trim(year_);
    genre_ = Trim(genre_);
    comment_ = Trim(comment_);
    track_ = TextToInt(Utf16ToUtf8(Trim(trackText_)));
  }
  return true;
}

} // namespace vantor::audiodisc
