/*
 * Parses a RIFF WAVE header from fixed offsets in its first 40 bytes, which assumes the format
 * chunk starts at byte 12, then walks the chunk list for the fact count and the position and
 * length of the data chunk. ReadFromFile fills the fields after ResetData; the duration and sample
 * queries only combine what it stored.
 */
#include "audiodisc/wav_file.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantor::audiodisc {

namespace {
constexpr int kChunkLimit = 64; // chunks examined before the data chunk
constexpr uint16_t kFormatPCM = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;
} // namespace

void TWAVfile::ResetData() {
  valid_ = false;
  dataFound_ = false;
  subFormat_ = 0;
  formatTag_ = channels_ = 0;
  sampleRate_ = bytesPerSecond_ = 0;
  blockAlign_ = bitsPerSample_ = 0;
  sampleCount_ = headerSize_ = 0;
  dataSize_ = fileSize_ = 0;
}

bool TWAVfile::ReadFromFile(const std::string& path) {
  ResetData();
  BinaryFile file;
  if (!file.Open(path)) return false;
  uint8_t h[40];
  // A file shorter than 40 bytes is opened but not parsed: the result is true with Valid() false.
  if (file.ReadAt(0, h, sizeof h) != sizeof h) return true;

  formatTag_ = platform::getLE16(h + 20);
  channels_ = platform::getLE16(h + 22);
  sampleRate_ = platform::getLE32(h + 24);
  bytesPerSecond_ = platform::getLE32(h + 28);
  blockAlign_ = platform::getLE16(h + 32);
  bitsPerSample_ = platform::getLE16(h + 34);
  // The RIFF size counts the bytes after its own 8-byte header, so a size field of 36 gives 44.
  fileSize_ = uint64_t{platform::getLE32(h + 4)} + 8;
  valid_ = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
           std::memcmp(h + 12, "fmt ", 4) == 0 && (channels_ == 1 || channels_ == 2);
  if (!valid_) return true;
  // An extensible format chunk of at least 40 bytes has its sub-format code read from byte 44, the
  // first two bytes of the sub-format GUID; ExactSamples uses it instead of the tag.
  if (formatTag_ == kFormatExtensible && platform::getLE32(h + 16) >= 40) {
    uint8_t sub[2];
    if (file.ReadAt(44, sub, 2) == 2) subFormat_ = platform::getLE16(sub);
  }

  // Walk the chunks after the format chunk: a "fact" chunk holds the sample count, the
  // "data" chunk the samples. Other chunks (lists of tags, for example) are stepped over,
  // so they are never taken for audio.
  uint64_t pos = 12;
  bool found = false;
  for (int i = 0; i < kChunkLimit; ++i) {
    uint8_t c[8];
    if (file.ReadAt(pos, c, 8) != 8) break;
    const uint32_t size = platform::getLE32(c + 4);
    if (std::memcmp(c, "fact", 4) == 0) {
      uint8_t count[4];
      if (size >= 4 && file.ReadAt(pos + 8, count, 4) == 4) sampleCount_ = platform::getLE32(count);
    } else if (std::memcmp(c, "data", 4) == 0) {
      found = dataFound_ = true;
      const uint64_t start = pos + 8;
      headerSize_ = static_cast<uint32_t>(std::min<uint64_t>(start, UINT32_MAX));
      const uint64_t available = file.Size() > start ? file.Size() - start : 0;
      // The stated size is cut to the bytes the file holds: a size of 1,000 with 600 bytes after
      // start gives 600.
      dataSize_ = std::min<uint64_t>(size, available);
      break;
    }
    // Chunks are padded to an even length: a 7-byte chunk at 12 puts the next one at 12 + 8 + 7 +
    // 1 = 28.
    pos += 8 + uint64_t{size} + (size & 1);
  }
  if (!found) {
    // No data chunk: the header is taken to be the format chunk followed by a fact chunk.
    headerSize_ = static_cast<uint32_t>((platform::getLE32(h + 16) & 0xFFFF) + 40);
    const uint64_t end = std::min(fileSize_, file.Size());
    dataSize_ = end > headerSize_ ? end - headerSize_ : 0;
  }
  if (headerSize_ > fileSize_) headerSize_ = static_cast<uint32_t>(std::min<uint64_t>(fileSize_, UINT32_MAX));
  return true;
}

uint64_t TWAVfile::DurationMs() const {
  if (sampleCount_ > 0 && sampleRate_ > 0)
    return static_cast<uint64_t>(std::ceil(static_cast<double>(sampleCount_) / sampleRate_ * 1000));
  if (bytesPerSecond_ > 0)
    return static_cast<uint64_t>(std::ceil(static_cast<double>(dataSize_) / bytesPerSecond_ * 1000));
  return 0;
}

uint64_t TWAVfile::ExactSamples() const {
  const uint16_t format = formatTag_ == kFormatExtensible ? subFormat_ : formatTag_;
  if (!valid_ || !dataFound_ || (format != kFormatPCM && format != kFormatFloat)) return 0;
  // The block size must be whole bytes per sample times channels, 6 for stereo 24-bit; with 1 or 2
  // channels the divisor is at least 1, and 6,003 data bytes give 1,000 samples.
  if (bitsPerSample_ == 0 || bitsPerSample_ > 64 || blockAlign_ != channels_ * ((bitsPerSample_ + 7) / 8))
    return 0;
  return dataSize_ / blockAlign_;
}

uint32_t TWAVfile::DurationFrames() const { return CDFrames(DurationMs()); }

std::array<uint8_t, 44> CdWaveHeader(uint32_t dataBytes) {
  std::array<uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  platform::putLE32(&h[4], dataBytes + 36);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  platform::putLE32(&h[16], 16);
  platform::putLE16(&h[20], 1);
  platform::putLE16(&h[22], 2);
  platform::putLE32(&h[24], 44100);
  platform::putLE32(&h[28], 176400);
  platform::putLE16(&h[32], 4);
  platform::putLE16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  platform::putLE32(&h[40], dataBytes);
  return h;
}

} // namespace vantor::audiodisc
