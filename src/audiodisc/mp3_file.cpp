#include "audiodisc/mp3_file.h"

#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>

namespace vantor::audiodisc {

namespace mpeg {
namespace {
// kbit/s by [MPEG-1 or not][layer id 3 = Layer I, 2 = II, 1 = III][index]; MPEG-2.5 uses MPEG-2.
constexpr uint16_t kBitRates[2][4][16] = {
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}}};
// Hz by [version id][index].
constexpr uint32_t kSampleRates[4][4] = {{11025, 12000, 8000, 0},
                                         {0, 0, 0, 0},
                                         {22050, 24000, 16000, 0},
                                         {44100, 48000, 32000, 0}};
constexpr uint8_t kVersionMPEG1 = 3;
constexpr uint8_t kLayerI = 3;
} // namespace

bool IsFrameHeader(const uint8_t* b) {
  const uint8_t version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3;
  // Bit rate index 0 (free format) is not recognised.
  return b[0] == 0xFF && b[1] > 0xDF && version != 1 && layer != 0 && b[2] < 0xF0 && b[2] > 0x0F &&
         ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

TMPEGFrame DecodeHeader(const uint8_t* b) {
  TMPEGFrame f;
  std::memcpy(f.Data, b, 4);
  f.VersionID = (b[1] >> 3) & 3;
  f.LayerID = (b[1] >> 1) & 3;
  f.ProtectionBit = (b[1] & 1) == 0;
  f.BitRateID = b[2] >> 4;
  f.SampleRateID = (b[2] >> 2) & 3;
  f.PaddingBit = (b[2] >> 1) & 1;
  f.PrivateBit = b[2] & 1;
  f.ModeID = b[3] >> 6;
  f.ModeExtensionID = (b[3] >> 4) & 3;
  f.CopyrightBit = (b[3] >> 3) & 1;
  f.OriginalBit = (b[3] >> 2) & 1;
  f.EmphasisID = b[3] & 3;
  return f;
}

uint32_t BitRate(const TMPEGFrame& f) {
  if (f.VersionID == 1 || f.LayerID == 0 || f.LayerID > 3 || f.BitRateID > 15) return 0;
  return kBitRates[f.VersionID == kVersionMPEG1 ? 1 : 0][f.LayerID][f.BitRateID];
}

uint32_t SampleRate(const TMPEGFrame& f) {
  if (f.VersionID > 3 || f.SampleRateID > 3) return 0;
  return kSampleRates[f.VersionID][f.SampleRateID];
}

uint32_t Coefficient(const TMPEGFrame& f) {
  if (f.VersionID == kVersionMPEG1) return f.LayerID == kLayerI ? 48 : 144;
  if (f.LayerID == kLayerI) return 24;
  return f.LayerID == 2 ? 144 : 72;
}

uint32_t PaddingSize(const TMPEGFrame& f) {
  if (!f.PaddingBit) return 0;
  return f.LayerID == kLayerI ? 4 : 1;
}

uint32_t FrameLength(const TMPEGFrame& f) {
  const uint32_t rate = SampleRate(f);
  if (rate == 0) return 0;
  return static_cast<uint32_t>(uint64_t{Coefficient(f)} * BitRate(f) * 1000 / rate) + PaddingSize(f);
}
uint32_t SamplesPerFrame(const TMPEGFrame& f) {
  if (f.LayerID == kLayerI) return 384;
  if (f.LayerID == 2 || f.VersionID == kVersionMPEG1) return 1152;
  return 576; // Layer III of MPEG-2 and 2.5
}
} // namespace mpeg

namespace {
constexpr uint32_t kXingFrames = 0x01, kXingBytes = 0x02, kXingToc = 0x04, kXingQuality = 0x08;
// The decoder's own delay, which encoder tags count their padding against.
constexpr uint32_t kDecoderDelay = 529;
} // namespace

TMP3File::TMP3File() : id3v1_(std::make_unique<TID3v1>()), id3v2_(std::make_unique<TID3v2>()) { ResetData(); }

void TMP3File::ResetData() {
  fileSize_ = 0;
  id3v1_->ResetData();
  id3v2_->ResetData();
  vbr_ = TVBRData{};
  length_ = TStreamLength{};
  frame_ = TMPEGFrame{};
  encoder_.clear();
}

bool TMP3File::findFrame(const uint8_t* buf, uint64_t bufferOffset) {
  for (size_t pos = 0; pos <= kBufferSize / 2; ++pos) {
    if (!mpeg::IsFrameHeader(buf + pos)) continue;
    TMPEGFrame f = mpeg::DecodeHeader(buf + pos);
    const uint32_t length = mpeg::FrameLength(f);
    // A frame is taken only when the next one follows right after it.
    if (length == 0 || pos + length + 4 > kBufferSize || !mpeg::IsFrameHeader(buf + pos + length)) continue;
    f.Found = true;
    f.Position = bufferOffset + pos;
    f.Size = length;
    f.Empty = std::all_of(buf + pos + 4, buf + pos + 10, [](uint8_t b) { return b == 0; });
    frame_ = f;

    const bool mono = f.ModeID == 3;
    const size_t side = f.VersionID == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const uint8_t* v = buf + pos + side; // at most 1729 + 36 + 128 < kBufferSize
    if (std::memcmp(v, "Xing", 4) == 0) {
      vbr_.Found = true;
      vbr_.ID = "Xing";
      vbr_.Frames = platform::getBE32(v + 8);
      vbr_.Bytes = platform::getBE32(v + 12);
      vbr_.Scale = v[119];
      vbr_.VendorID.assign(reinterpret_cast<const char*>(v + 120), 8);
    } else if (std::memcmp(v, "VBRI", 4) == 0) {
      vbr_.Found = true;
      vbr_.ID = "VBRI";
      vbr_.Scale = v[9];
      vbr_.Bytes = platform::getBE32(v + 10);
      vbr_.Frames = platform::getBE32(v + 14);
    }
    if (bufferOffset == 0) readStreamLength(buf + pos); // a header belongs to the first frame only
    return true;
  }
  return false;
}

void TMP3File::readStreamLength(const uint8_t* frame) {
  // Only Layer III streams carry these headers; the frame search left at least 1,729 bytes
  // after the frame in the buffer, more than the longest header reads (36 + 144).
  if (frame_.LayerID != 1) return;
  const bool mono = frame_.ModeID == 3;
  const uint8_t* x = frame + (frame_.VersionID == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21));
  if (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0) {
    const uint32_t flags = platform::getBE32(x + 4);
    size_t at = 8;
    if (flags & kXingFrames) length_.Frames = platform::getBE32(x + at), at += 4;
    if (flags & kXingBytes) length_.Bytes = platform::getBE32(x + at), at += 4;
    if (flags & kXingToc) at += 100;
    if (flags & kXingQuality) at += 4;
    length_.Found = (flags & kXingFrames) != 0;
    length_.ID.assign(reinterpret_cast<const char*>(x), 4);
    // The encoder tag: 9 bytes of version, then revision, low-pass, replay gain (8),
    // flags, bit rate, and 12 bits each of delay and padding.
    const uint8_t* tag = x + at;
    if (std::memcmp(tag, "LAME", 4) == 0 || std::memcmp(tag, "Lavf", 4) == 0 ||
        std::memcmp(tag, "Lavc", 4) == 0) {
      length_.EncoderTag = true;
      const uint32_t both = uint32_t{tag[21]} << 16 | uint32_t{tag[22]} << 8 | tag[23];
      length_.Delay = static_cast<uint16_t>(both >> 12);
      length_.Padding = static_cast<uint16_t>(both & 0xFFF);
    }
    return;
  }
  // A VBRI header stands 32 bytes after the frame header whatever the mode; version 1 only.
  const uint8_t* v = frame + 36;
  if (std::memcmp(v, "VBRI", 4) == 0 && platform::getBE16(v + 4) == 1) {
    length_.ID = "VBRI";
    length_.Bytes = platform::getBE32(v + 10);
    length_.Frames = platform::getBE32(v + 14);
    length_.Found = length_.Frames > 0;
  }
}

uint64_t TMP3File::ExactSamples() const {
  if (!frame_.Found || !length_.Found || length_.Frames == 0 || length_.Bytes == 0) return 0;
  // The header must describe this file: a cut-off file holds less than it counts, and a
  // file with more audio behind it (files joined together) more.
  const uint64_t overhead = id3v2_->Size() + (id3v1_->Exists() ? 128 : 0) + frame_.Position;
  const uint64_t audio = fileSize_ > overhead ? fileSize_ - overhead : 0;
  if (audio < length_.Bytes || audio - length_.Bytes > length_.Bytes / 32) return 0;
  const uint64_t samples = uint64_t{length_.Frames} * mpeg::SamplesPerFrame(frame_);
  if (!length_.EncoderTag) return samples;
  // The decoder skips the delay (and its own) at the start and cuts the padding at the end;
  // a padding shorter than its own delay ends beyond the decoded audio, so the count would
  // depend on how the decoder rounds: measured by decoding instead.
  if (length_.Padding < kDecoderDelay || samples <= uint64_t{length_.Delay} + length_.Padding) return 0;
  return samples - length_.Delay - length_.Padding;
}

void TMP3File::findEncoder(const BinaryFile& file) {
  std::array<uint8_t, kBufferSize> buf{};
  const uint64_t end = fileSize_ - (id3v1_->Exists() ? 128 : 0);
  const uint64_t start = end > kBufferSize ? end - kBufferSize : 0;
  const size_t lead = static_cast<size_t>(kBufferSize - (end - start)); // zeros before a short file
  file.ReadAt(start, buf.data() + lead, static_cast<size_t>(end - start));

  const size_t windows = std::min<size_t>(5 * size_t{frame_.Size}, 3450) + 1;
  for (size_t i = 0; i < windows; ++i) {
    const uint8_t* w = buf.data() + (kBufferSize - 1 - i) - 7;
    if (std::memcmp(w, "LAME", 4) == 0) {
      encoder_ = "LAME" + std::string(reinterpret_cast<const char*>(w + 4), 4);
      return;
    }
    if (std::memcmp(w, "GOGO", 4) == 0) {
      encoder_ = "GOGO";
      return;
    }
  }
}

bool TMP3File::ReadFromFile(const std::string& path) {
  ResetData();
  if (!id3v2_->ReadFromFile(path) || !id3v1_->ReadFromFile(path)) {
    ResetData();
    return false;
  }
  BinaryFile file;
  if (!file.Open(path)) {
    ResetData();
    return false;
  }
  fileSize_ = file.Size();
  const uint64_t tag = id3v2_->Size();

  std::array<uint8_t, kBufferSize> buf{};
  const size_t got = file.ReadAt(tag, buf.data(), buf.size());
  if (!findFrame(buf.data(), 0) && got == kBufferSize) {
    const uint64_t middle = (fileSize_ - tag) / 2;
    buf.fill(0);
    file.ReadAt(middle, buf.data(), buf.size());
    findFrame(buf.data(), middle >= tag ? middle - tag : 0);
  }
  if (frame_.Found && !vbr_.Found) findEncoder(file);
  if (!frame_.Found) ResetData();
  return true;
}

uint32_t TMP3File::BitRate() const {
  if (!frame_.Found) return 0;
  if (vbr_.Found && vbr_.Frames > 0) {
    const double perFrame = static_cast<double>(vbr_.Bytes) / vbr_.Frames - mpeg::PaddingSize(frame_);
    const double rate = perFrame * mpeg::SampleRate(frame_) / mpeg::Coefficient(frame_) / 1000;
    // Halves round to even.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(rate);
    std::fesetround(saved);
    return rounded < 0 || rounded > 1e9 ? 0 : static_cast<uint32_t>(rounded);
  }
  return mpeg::BitRate(frame_);
}

uint32_t TMP3File::SampleRate() const { return frame_.Found ? mpeg::SampleRate(frame_) : 0; }

uint8_t TMP3File::Channels() const {
  if (!frame_.Found) return 0;
  return frame_.ModeID == 3 ? 1 : 2;
}

uint64_t TMP3File::DurationMs() const {
  if (!frame_.Found) return 0;
  const uint32_t rate = mpeg::SampleRate(frame_);
  if (vbr_.Found && vbr_.Frames > 0 && rate > 0)
    return static_cast<uint64_t>(
        std::ceil(static_cast<double>(mpeg::Coefficient(frame_)) * vbr_.Frames * 8 / rate * 1000));
  const uint32_t bitRate = mpeg::BitRate(frame_);
  if (bitRate == 0) return 0;
  const uint64_t overhead = id3v2_->Size() + (id3v1_->Exists() ? 128 : 0) + frame_.Position;
  const uint64_t audio = fileSize_ > overhead ? fileSize_ - overhead : 0;
  return static_cast<uint64_t>(std::ceil(static_cast<double>(audio) * 8 / bitRate));
}

uint32_t TMP3File::DurationFrames() const { return CDFrames(DurationMs()); }

bool TMP3File::Valid() const {
  const uint32_t rate = BitRate();
  return frame_.Found && rate >= 8 && rate <= 448 && DurationFrames() >= 1;
}

} // namespace vantor::audiodisc
