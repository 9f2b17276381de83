/*
 * Reads a Vorbis stream from an Ogg file, starting after any ID3v2 tag whose declared size fits
 * the file. ReadFromFile takes channels, sample rate and nominal bit rate from the identification
 * packet, readComments turns the comment header into tag fields, and readLastGranule stores the
 * low 32 bits of the position of the last page header found near the end as samples_. When
 * startsAtZero finds the first audio position no larger than the first packets can hold,
 * readEndOfStream stores the checksummed last page's position in endGranule_. Duration, bit rate
 * and validity come from samples_ or, without it, from the nominal rate and file size.
 */
#include "audiodisc/ogg_file.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "audiodisc/id3v2.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace vantor::audiodisc {

namespace {
constexpr size_t kPageHeader = 27;
constexpr size_t kEntryLimit = 250; // bytes read of one comment entry
// readLastGranule reads up to 50 windows of 251 bytes, each 241 bytes further back. Their scanned
// offsets meet without gaps, so roughly the last 12,000 bytes are searched.
constexpr int kTailWindows = 50;
constexpr uint64_t kWindowStep = 241;
constexpr size_t kWindowSize = 251;
constexpr size_t kMaxPage = kPageHeader + 255 + 255 * 255; // header, segment table, body
constexpr uint8_t kEndOfStream = 0x04;
constexpr int kStartPages = 16; // pages read for the first audio position

// The page checksum: CRC-32 with the polynomial 04C11DB7h, not reflected, starting at 0,
// over the page with its checksum field taken as zero.
uint32_t pageChecksum(const uint8_t* page, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    // Bytes 22 to 25 hold the stored checksum and count as zero here.
    crc ^= uint32_t{i >= 22 && i < 26 ? uint8_t{0} : page[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}
} // namespace

void TOGGFile::ResetData() {
  fileSize_ = 0;
  channels_ = 0;
  sampleRate_ = 0;
  bitRateNominal_ = 0;
  samples_ = 0;
  headerOffset_ = 0;
  endGranule_ = 0;
  title_.clear();
  artist_.clear();
  album_.clear();
  date_.clear();
  genre_.clear();
  comment_.clear();
  vendor_.clear();
  track_ = 0;
}

bool TOGGFile::ReadFromFile(const std::string& path) {
  ResetData();
  BinaryFile file;
  if (!file.Open(path)) return false;
  fileSize_ = file.Size();

  uint8_t id3[10];
  if (file.ReadAt(0, id3, sizeof id3) == sizeof id3) {
    const uint32_t tag = TID3v2::DeclaredSize(id3);
    // A tag that claims more than the file holds is ignored, and the first page is looked for at
    // offset 0.
    headerOffset_ = tag <= fileSize_ ? tag : 0;
  }

  uint8_t page[282] = {};
  if (file.ReadAt(headerOffset_, page, sizeof page) < kPageHeader || std::memcmp(page, "OggS", 4) != 0)
    return false;
  const uint64_t packetPos = headerOffset_ + kPageHeader + page[26];
  uint8_t id[30];
  // The 30-byte identification packet holds type 1 and "vorbis", channels at 11, the sample rate
  // at 12, the maximum, nominal and minimum bit rates at 16, 20 and 24, and the block sizes at 28.
  if (file.ReadAt(packetPos, id, sizeof id) != sizeof id || id[0] != 1 ||
      std::memcmp(id + 1, "vorbis", 6) != 0)
    return false;
  channels_ = id[11];
  sampleRate_ = platform::getLE32(id + 12);
  const auto nominal = static_cast<int32_t>(platform::getLE32(id + 20));
  // Converts bit/s to kbit/s, rounding halves away from zero: 112500 gives 113.
  bitRateNominal_ = nominal > 0 ? static_cast<uint32_t>(std::lround(nominal / 1000.0)) : 0;

  readComments(file, packetPos + sizeof id);
  readLastGranule(file);
  const uint32_t serial = platform::getLE32(page + 14);
  // The high nibble of byte 28 is the log2 of the long block size, so 0xB8 gives 1 << 11 = 2048
  // samples. endGranule_ is only looked for when the stream starts at zero.
  if (startsAtZero(file, serial, uint32_t{1} << (id[28] >> 4))) readEndOfStream(file, serial);
  return true;
}

bool TOGGFile::startsAtZero(const BinaryFile& file, uint32_t serial, uint32_t longBlock) const {
  // The first page that ends audio packets holds at most half a long block of samples per
  // packet ended on it; a larger position means the stream was cut from a longer one and
  // the last position counts samples that are not in the file.
  uint64_t pos = headerOffset_;
  for (int i = 0; i < kStartPages; ++i) {
    uint8_t h[kPageHeader + 255];
    if (file.ReadAt(pos, h, kPageHeader) != kPageHeader || std::memcmp(h, "OggS", 4) != 0) return false;
    const size_t segments = h[26];
    if (file.ReadAt(pos + kPageHeader, h + kPageHeader, segments) != segments) return false;
    uint64_t body = 0, packets = 0;
    // Lacing values below 255 end a packet, so 255, 255, 10 is one packet of 520 bytes.
    for (size_t k = 0; k < segments; ++k) {
      body += h[kPageHeader + k];
      packets += h[kPageHeader + k] < 255 ? 1 : 0;
    }
    const uint64_t granule = platform::getLE64(h + 6);
    if (platform::getLE32(h + 14) == serial && granule != 0 && granule != UINT64_MAX)
      return granule <= packets * (longBlock / 2);
    pos += kPageHeader + segments + body;
  }
  return false;
}

void TOGGFile::readEndOfStream(const BinaryFile& file, uint32_t serial) {
  const uint64_t span = fileSize_ - headerOffset_;
  const size_t size = static_cast<size_t>(std::min<uint64_t>(span, kMaxPage));
  const std::vector<uint8_t> tail = file.Read(fileSize_ - size, size);
  if (tail.size() != size) return;
  // The last page starts at the last "OggS" from which a whole page reaches the end of the
  // file; the same bytes inside a page body fail the length or checksum test.
  for (size_t k = size >= kPageHeader ? size - kPageHeader + 1 : 0; k-- > 0;) {
    const uint8_t* p = tail.data() + k;
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) continue;
    const size_t segments = p[26];
    if (k + kPageHeader + segments > size) continue;
    size_t length = kPageHeader + segments;
    for (size_t i = 0; i < segments; ++i) length += p[kPageHeader + i];
    // The page must end exactly at the end of the file and carry a matching checksum.
    if (k + length != size || platform::getLE32(p + 22) != pageChecksum(p, length)) continue;
    const uint64_t granule = platform::getLE64(p + 6);
    // A stream that goes on (no end mark), another stream, or a page without a position
    // (all ones) gives no count.
    if ((p[5] & kEndOfStream) != 0 && platform::getLE32(p + 14) == serial && granule != UINT64_MAX &&
        granule < (uint64_t{1} << 48))
      endGranule_ = granule;
    // The first whole page found ends the search, whether or not it gave a count.
    return;
  }
}

void TOGGFile::readComments(const BinaryFile& file, uint64_t page) {
  uint8_t head[kPageHeader];
  if (file.ReadAt(page, head, sizeof head) != sizeof head) return;
  uint64_t pos = page + kPageHeader + head[26];
  uint8_t mark[7];
  if (file.ReadAt(pos, mark, sizeof mark) != sizeof mark || mark[0] != 3 ||
      std::memcmp(mark + 1, "vorbis", 6) != 0)
    return;
  pos += sizeof mark;

  uint8_t word[4];
  if (file.ReadAt(pos, word, 4) != 4) return;
  pos += 4 + platform::getLE32(word); // the vendor string of the comment header
  if (file.ReadAt(pos, word, 4) != 4) return;
  const uint32_t count = platform::getLE32(word);
  pos += 4;

  std::map<std::string, std::string> fields;
  for (uint32_t i = 0; i < count; ++i) {
    if (file.ReadAt(pos, word, 4) != 4) break;
    const uint32_t length = platform::getLE32(word);
    std::vector<uint8_t> raw = file.Read(pos + 4, std::min<size_t>(length, kEntryLimit));
    // Advances by the full declared length, not by the bytes kept.
    pos += 4 + uint64_t{length};
    const std::string entry = Trim(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      // The first entry without '=' becomes vendor_; the header's own vendor string was skipped
      // above.
      if (vendor_.empty()) vendor_ = entry;
      continue;
    }
    static const char* const kNames[] = {"TITLE", "ARTIST",  "ALBUM",     "TRACKNUMBER", "DATE",
                                         "GENRE", "COMMENT", "PERFORMER", "DESCRIPTION"};
    // Names are compared upper-cased, so "title=" matches TITLE. A later entry with the same name
    // replaces an earlier one.
    const std::string name = UpperAscii(entry.substr(0, eq));
    for (const char* known : kNames)
      if (name == known) fields[name] = CheckedUtf8(Trim(entry.substr(eq + 1)));
  }
  auto either = [&](const char* a, const char* b) { return fields[a].empty() ? fields[b] : fields[a]; };
  title_ = fields["TITLE"];
  artist_ = either("ARTIST", "PERFORMER");
  album_ = fields["ALBUM"];
  const std::string& track = fields["TRACKNUMBER"];
  track_ = static_cast<uint8_t>(TextToInt(std::string_view(track).substr(0, track.find('/'))));
  date_ = fields["DATE"];
  genre_ = fields["GENRE"];
  comment_ = either("COMMENT", "DESCRIPTION");
}

void TOGGFile::readLastGranule(const BinaryFile& file) {
  uint8_t window[kWindowSize];
  for (int i = 1; i <= kTailWindows; ++i) {
    const uint64_t back = i * kWindowStep + 10;
    if (back > fileSize_) break;
    const uint64_t start = fileSize_ - back;
    const size_t got = file.ReadAt(start, window, sizeof window);
    for (size_t k = kWindowStep + 1; k-- > 0;) {
      if (k + 4 > got || std::memcmp(window + k, "OggS", 4) != 0) continue;
      uint8_t granule[4];
      // Only the low 4 bytes of the 8-byte position at offset 6 are read, and only from the last
      // "OggS" found. The search stops there even if this read fails.
      if (file.ReadAt(start + k + 6, granule, 4) == 4) samples_ = platform::getLE32(granule);
      return;
    }
  }
}

double TOGGFile::DurationSeconds() const {
  if (samples_ > 0) return sampleRate_ > 0 ? static_cast<double>(samples_) / sampleRate_ : 0;
  if (bitRateNominal_ > 0 && channels_ > 0) {
    const double bytes = static_cast<double>(fileSize_ - headerOffset_);
    // Estimate from the nominal rate, where one kbit/s is 125 bytes per second, then divided by
    // the channels and doubled. 1,600,000 bytes at 128 kbit/s in stereo give 100 s, mono gives 200
    // s, and the result is rounded up.
    return std::ceil(bytes / bitRateNominal_ / channels_ / 125 * 2);
  }
  return 0;
}

uint32_t TOGGFile::DurationFrames() const {
  return CDFrames(static_cast<uint64_t>(std::ceil(DurationSeconds() * 1000)));
}

uint32_t TOGGFile::BitRate() const {
  const double seconds = DurationSeconds();
  if (seconds <= 0) return 0;
  // Bytes after the ID3v2 tag over the duration, in kbit/s: 1,600,000 bytes over 100 s give 128.
  return static_cast<uint32_t>(std::llround(static_cast<double>(fileSize_ - headerOffset_) / seconds / 125));
}

bool TOGGFile::Valid() const {
  return (channels_ == 1 || channels_ == 2) && sampleRate_ > 0 && DurationFrames() >= 1 &&
         (BitRate() & 0xFFFF) != 0;
}

} // namespace vantor::audiodisc
