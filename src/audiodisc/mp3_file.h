#pragma once
// MPEG audio files: the first frame pair, Xing and VBRI headers, the encoder mark and
// both ID3 tags. No audio is decoded.

#include "audiodisc/id3v1.h"
#include "audiodisc/id3v2.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantor::audiodisc {

// Header fields of the first MPEG frame; the initial values mean "unknown".
struct TMPEGFrame {
  bool Found = false;
  uint64_t Position = 0; // from the end of the ID3v2 tag
  uint32_t Size = 0;     // frame length in bytes
  bool Empty = false;    // the 6 bytes after the header are all zero
  uint8_t Data[4] = {0, 0, 0, 0};
  uint8_t VersionID = 1; // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  uint8_t LayerID = 0;   // 1 Layer III, 2 Layer II, 3 Layer I
  bool ProtectionBit = false;
  uint8_t BitRateID = 0;
  uint8_t SampleRateID = 3;
  bool PaddingBit = false;
  bool PrivateBit = false;
  uint8_t ModeID = 4; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  uint8_t ModeExtensionID = 4;
  bool CopyrightBit = false;
  bool OriginalBit = false;
  uint8_t EmphasisID = 2;
};

struct TVBRData {
  bool Found = false;
  std::string ID; // "Xing" or "VBRI"
  uint32_t Frames = 0;
  uint32_t Bytes = 0;
  uint8_t Scale = 0;    // quality byte
  std::string VendorID; // 8 characters
};

// What the first frame's Xing/Info or VBRI header says about the length of the stream.
struct TStreamLength {
  bool Found = false;
  std::string ID;          // "Xing", "Info" or "VBRI"
  uint32_t Frames = 0;     // audio frames after the header's own frame
  uint32_t Bytes = 0;      // the stream's bytes, the header's frame included; 0 when not given
  bool EncoderTag = false; // an encoder tag gives the delay and padding (LAME, Lavf, Lavc)
  uint16_t Delay = 0;      // samples the encoder put before the audio
  uint16_t Padding = 0;    // samples it put after the audio
};

// The frame header test and sizes, shared with the tests.
namespace mpeg {
bool IsFrameHeader(const uint8_t* b);
TMPEGFrame DecodeHeader(const uint8_t* b);
uint32_t BitRate(const TMPEGFrame& frame);    // kbit/s from the tables
uint32_t SampleRate(const TMPEGFrame& frame); // Hz from the tables
uint32_t Coefficient(const TMPEGFrame& frame);
uint32_t PaddingSize(const TMPEGFrame& frame);
uint32_t FrameLength(const TMPEGFrame& frame);
uint32_t SamplesPerFrame(const TMPEGFrame& frame);
} // namespace mpeg

class TMP3File {
public:
  static constexpr size_t kBufferSize = 3458;

  TMP3File();
  void ResetData();
  // False when a tag reader fails (the file cannot be opened or is under 10 bytes).
  bool ReadFromFile(const std::string& path);

  uint64_t FileSize() const { return fileSize_; }
  const TID3v1& ID3v1() const { return *id3v1_; }
  const TID3v2& ID3v2() const { return *id3v2_; }
  const TVBRData& VBR() const { return vbr_; }
  const TMPEGFrame& Frame() const { return frame_; }
  const std::string& Encoder() const { return encoder_; }
  const TStreamLength& StreamLength() const { return length_; }

  uint32_t BitRate() const;    // kbit/s
  uint32_t SampleRate() const; // Hz
  uint8_t Channels() const;
  uint64_t DurationMs() const;
  uint32_t DurationFrames() const;
  bool Valid() const;
  // Samples per channel the decoder delivers, from the Xing/Info or VBRI header (less the
  // encoder's delay and padding); 0 when the header gives no exact count or does not fit
  // the file (cut off, or more audio follows than it counts).
  uint64_t ExactSamples() const;

private:
  void readStreamLength(const uint8_t* frame);
  bool findFrame(const uint8_t* buffer, uint64_t bufferOffset);
  void findEncoder(const class BinaryFile& file);

  uint64_t fileSize_;
  std::unique_ptr<TID3v1> id3v1_;
  std::unique_ptr<TID3v2> id3v2_;
  TVBRData vbr_;
  TStreamLength length_;
  TMPEGFrame frame_;
  std::string encoder_;
};

} // namespace vantor::audiodisc
