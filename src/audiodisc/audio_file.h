#pragma once
// One input file of a music CD: its kind, found by the header readers, and its audio
// decoded step by step to CD audio (44,100 Hz, 16-bit signed little-endian, stereo).
//
// Each object holds its own decoder, so several files may be open for decoding at once.

#include "audiodisc/audio_kind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor::audiodisc {

class AudioDecoder;
class TMP3File;
class TOGGFile;
class TWAVfile;
class TWMAfile;

class TAudioFile {
public:
  static constexpr uint32_t kSectorSize = 2352;
  // Bits of DecoderFlags.
  static constexpr uint8_t kDecodesPCM = 0x02;
  static constexpr uint8_t kDecodesWMA = 0x04;
  static constexpr uint8_t kDecodesMP3 = 0x08;
  static constexpr uint8_t kDecodesOGG = 0x10;

  // Finds the decoders available, then the kind of path (none for an empty path).
  explicit TAudioFile(const std::string& path = {});
  ~TAudioFile();
  TAudioFile(const TAudioFile&) = delete;
  TAudioFile& operator=(const TAudioFile&) = delete;

  // True when the file is open and its decoder ready; LastError says why not.
  bool OpenDecoder();
  // Decodes one step: the CD-audio bytes now in OutputBuffer (0 is possible), or -1 at the
  // end of the file, when OutputBuffer holds the last step's bytes (BytesProduced of them),
  // the decoder's and resampler's tail included. Throws EAudioReadError on a read error.
  int DecodeBlock();
  void CloseDecoder();
  // Sets and returns SectorCount: from the container's own length where it gives the exact
  // count of samples the decoder delivers (WAV data size, Ogg's last granule position, the
  // frame count of an MP3 Xing/Info/VBRI header less the encoder's delay and padding), else
  // (WMA, MP3 without such a header, a header that does not fit the file) by decoding. Either way the decoder
  // is opened first: 0 (and LastError) when the file cannot be decoded. A burn pads or cuts a track to this
  // count, so what is announced is what is written. Safe to call on different objects from several threads at
  // once.
  uint32_t MeasureSectors();
  // Decodes the whole file to count its sectors, whatever the container says; sets
  // SectorCount (0 when it cannot be decoded).
  uint32_t DecodeSectors();
  // Bytes of CD audio the container's own length gives (see MeasureSectors); 0 when the
  // container does not give an exact count.
  uint64_t ContainerBytes() const;
  // True when the last MeasureSectors took the count from the container.
  bool MeasuredFromContainer() const { return fromContainer_; }

  TAudioKind AudioKind() const { return kind_; }
  const std::string& Path() const { return path_; }
  uint8_t DecoderFlags() const { return decoderFlags_; }
  // Sectors of 2,352 bytes the decoded file fills; 32-bit, so long tracks are not cut.
  uint32_t SectorCount() const { return sectorCount_; }
  // Play time from the header reader, in CD frames (WMA: its play duration where given).
  uint32_t PlayTime() const { return playTime_; }
  const uint8_t* OutputBuffer() const { return output_.data(); }
  int BytesProduced() const { return bytesProduced_; }
  uint64_t OutputTotal() const { return outputTotal_; }
  // Why the last open or decoding failed, or what was damaged; empty when all went well.
  const std::string& LastError() const { return lastError_; }

  // The readers the probe reached (nullptr for those it did not).
  const TWMAfile* WMA() const { return wma_.get(); }
  const TMP3File* MP3() const { return mp3_.get(); }
  const TOGGFile* OGG() const { return ogg_.get(); }
  const TWAVfile* WAV() const { return wav_.get(); }

  // Channels, sample rate (Hz) and bit rate (kbit/s) of the file's kind; 0 for akNone.
  uint32_t Channels() const;
  uint32_t SampleRate() const;
  uint32_t BitRate() const;

  static uint8_t AvailableDecoders();

private:
  void probe();

  std::unique_ptr<TMP3File> mp3_;
  std::unique_ptr<TOGGFile> ogg_;
  std::unique_ptr<TWAVfile> wav_;
  std::unique_ptr<TWMAfile> wma_;
  std::unique_ptr<AudioDecoder> decoder_;
  std::vector<uint8_t> output_;
  int bytesProduced_ = 0;
  uint64_t outputTotal_ = 0;
  uint8_t decoderFlags_ = 0;
  std::string path_;
  uint32_t playTime_ = 0;
  uint32_t sectorCount_ = 0;
  bool fromContainer_ = false;
  TAudioKind kind_ = akNone;
  std::string lastError_;
};

} // namespace vantor::audiodisc
