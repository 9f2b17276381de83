#include "audiodisc/audio_file.h"

#include "audiodisc/audio_decoder.h"
#include "audiodisc/audio_text.h"
#include "audiodisc/binary_file.h"
#include "audiodisc/mp3_file.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wav_file.h"
#include "audiodisc/wma_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vantor::audiodisc {

namespace {
constexpr uint64_t kCdRate = 44100;
constexpr uint64_t kCdBytesPerSample = 4; // 16-bit stereo
} // namespace

std::string_view AudioKindName(TAudioKind kind) {
  switch (kind) {
  case akWAV:
    return "WAV";
  case akWMA:
    return "WMA";
  case akMP3:
    return "MP3";
  case akOGG:
    return "OGG";
  case akNone:
    break;
  }
  return "NONE";
}

uint8_t TAudioFile::AvailableDecoders() { return kDecodesPCM | ModuleDecoders(); }

TAudioFile::TAudioFile(const std::string& path) : decoderFlags_(AvailableDecoders()) {
  if (Trim(path).empty()) return;
  path_ = path;
  probe();
}

TAudioFile::~TAudioFile() { CloseDecoder(); }

void TAudioFile::probe() {
  // The compressed kinds come first: a WAVE file is only taken as such when none of them
  // claims it, so MPEG audio inside a WAVE container is decoded as MPEG.
  wma_ = std::make_unique<TWMAfile>();
  if (wma_->ReadFromFile(path_) && wma_->Valid()) {
    kind_ = akWMA;
    playTime_ = wma_->DurationFrames();
    return;
  }
  mp3_ = std::make_unique<TMP3File>();
  if (mp3_->ReadFromFile(path_) && mp3_->Valid()) {
    kind_ = akMP3;
    playTime_ = mp3_->DurationFrames();
    return;
  }
  ogg_ = std::make_unique<TOGGFile>();
  if (ogg_->ReadFromFile(path_) && ogg_->Valid()) {
    kind_ = akOGG;
    playTime_ = ogg_->DurationFrames();
    return;
  }
  wav_ = std::make_unique<TWAVfile>();
  if (wav_->ReadFromFile(path_) && wav_->Valid()) {
    kind_ = akWAV;
    playTime_ = wav_->DurationFrames();
  }
}

uint32_t TAudioFile::Channels() const {
  switch (kind_) {
  case akWMA:
    return wma_->Channels();
  case akMP3:
    return mp3_->Channels();
  case akOGG:
    return ogg_->Channels();
  case akWAV:
    return wav_->Channels();
  case akNone:
    break;
  }
  return 0;
}

uint32_t TAudioFile::SampleRate() const {
  switch (kind_) {
  case akWMA:
    return wma_->SampleRate();
  case akMP3:
    return mp3_->SampleRate();
  case akOGG:
    return ogg_->SampleRate();
  case akWAV:
    return wav_->SampleRate();
  case akNone:
    break;
  }
  return 0;
}

uint32_t TAudioFile::BitRate() const {
  switch (kind_) {
  case akWMA:
    return wma_->BitRate();
  case akMP3:
    return mp3_->BitRate();
  case akOGG:
    return ogg_->BitRate();
  case akWAV:
    return wav_->BytesPerSecond() * 8 / 1000;
  case akNone:
    break;
  }
  return 0;
}

bool TAudioFile::OpenDecoder() {
  CloseDecoder();
  lastError_.clear();
  outputTotal_ = 0;
  bytesProduced_ = 0;
  if (kind_ == akNone) {
    lastError_ =
        path_.empty() ? "no file to decode" : "\"" + path_ + "\" is not a WAV, MP3, WMA or Ogg Vorbis file";
    return false;
  }
  // The container reader follows the kind; MPEG audio in a WAVE container is read as WAVE.
  const char* container = "wav";
  if (kind_ == akWMA) container = "asf";
  if (kind_ == akOGG) container = "ogg";
  if (kind_ == akMP3) {
    BinaryFile file;
    char magic[4] = {};
    container = file.Open(path_) && file.ReadAt(0, magic, 4) == 4 && std::memcmp(magic, "RIFF", 4) == 0
                    ? "wav"
                    : "mp3";
  }
  decoder_ = MakeAudioDecoder(&lastError_);
  if (!decoder_) return false;
  lastError_ = decoder_->Open(path_, container);
  if (!lastError_.empty()) {
    decoder_.reset();
    return false;
  }
  return true;
}

int TAudioFile::DecodeBlock() {
  output_.clear();
  bytesProduced_ = 0;
  if (!decoder_) return -1;
  std::string readError;
  const AudioDecoder::Step step = decoder_->Next(output_, readError);
  if (step == AudioDecoder::Step::ReadError) throw EAudioReadError(readError);
  bytesProduced_ = static_cast<int>(std::min<size_t>(output_.size(), INT_MAX));
  outputTotal_ += output_.size();
  if (!decoder_->Warning().empty()) lastError_ = decoder_->Warning();
  return step == AudioDecoder::Step::End ? -1 : bytesProduced_;
}

void TAudioFile::CloseDecoder() { decoder_.reset(); }

uint64_t TAudioFile::ContainerBytes() const {
  uint64_t samples = 0;
  uint32_t rate = SampleRate();
  switch (kind_) {
  case akMP3: {
    // MPEG audio inside a WAVE container is read as WAVE, which knows no encoder tag.
    BinaryFile file;
    char magic[4] = {};
    if (!file.Open(path_) || file.ReadAt(0, magic, 4) != 4 || std::memcmp(magic, "RIFF", 4) == 0) return 0;
    samples = mp3_->ExactSamples();
    break;
  }
  case akOGG:
    samples = ogg_->ExactSamples();
    break;
  case akWAV:
    samples = wav_->ExactSamples();
    break;
  case akWMA: // the play duration is not the decoder's length (see TWMAfile::PlayDuration)
  case akNone:
    break;
  }
  // Past 2^40 samples (years of audio) the header is not believed; it cannot fit a disc anyway.
  if (samples == 0 || rate == 0 || samples > (uint64_t{1} << 40)) return 0;
  // The resampler to 44,100 Hz delivers the input's length rounded up to whole samples.
  const uint64_t cd = (samples * kCdRate + rate - 1) / rate;
  return cd * kCdBytesPerSample;
}

uint32_t TAudioFile::MeasureSectors() {
  sectorCount_ = 0;
  fromContainer_ = false;
  const uint64_t bytes = ContainerBytes();
  if (bytes == 0) return DecodeSectors();
  // Opening proves there is a decoder for the stream, as a full decoding would.
  const bool opens = OpenDecoder();
  CloseDecoder();
  if (!opens) return 0;
  fromContainer_ = true;
  sectorCount_ =
      static_cast<uint32_t>(std::min<uint64_t>((bytes + kSectorSize - 1) / kSectorSize, UINT32_MAX));
  return sectorCount_;
}

uint32_t TAudioFile::DecodeSectors() {
  sectorCount_ = 0;
  fromContainer_ = false;
  if (!OpenDecoder()) return 0;
  try {
    while (DecodeBlock() != -1) {
    }
  } catch (const EAudioReadError& e) {
    lastError_ = e.what();
    CloseDecoder();
    return 0;
  }
  CloseDecoder();
  if (outputTotal_ == 0 && lastError_.empty())
    lastError_ = "no audio could be decoded from \"" + path_ + "\"";
  const uint64_t sectors = (outputTotal_ + kSectorSize - 1) / kSectorSize;
  sectorCount_ = static_cast<uint32_t>(std::min<uint64_t>(sectors, UINT32_MAX));
  return sectorCount_;
}

} // namespace vantor::audiodisc
