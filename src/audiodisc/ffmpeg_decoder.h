#pragma once
// One audio stream of a file decoded to CD audio: 44,100 Hz, 16-bit signed little-endian,
// two channels. Owns every FFmpeg context it makes and frees them all in its destructor.

#include "audiodisc/audio_decoder.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;

namespace vantor::audiodisc {

class FFmpegDecoder {
public:
  FFmpegDecoder();
  ~FFmpegDecoder();
  FFmpegDecoder(const FFmpegDecoder&) = delete;
  FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;

  // Opens path with the named container reader (nullptr lets FFmpeg probe) and the decoder
  // of its first audio stream. Empty on success, else what failed.
  std::string Open(const std::string& path, const char* containerName);

  enum class Step { More, End };
  // Reads one packet of the audio stream and appends its CD audio to out (possibly nothing).
  // At the end of the input the decoder and the resampler are drained into out as well and
  // End is returned. Throws EAudioReadError when the file cannot be read.
  Step Next(std::vector<uint8_t>& out);

  // The last damaged packet or early end, for information; decoding goes on past it.
  const std::string& Warning() const { return warning_; }

private:
  void receiveFrames(std::vector<uint8_t>& out);
  bool convert(const AVFrame* frame, std::vector<uint8_t>& out);
  bool setupResampler(const AVFrame* frame);
  void flushResampler(std::vector<uint8_t>& out);

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  bool ended_ = false;
  // The input side the resampler was made for; a change mid-stream rebuilds it.
  int swrRate_ = 0;
  int swrFormat_ = -1;
  int swrChannels_ = 0;
  uint64_t swrMask_ = 0;
  std::string warning_;
};

// The text FFmpeg gives for an error code.
std::string FFmpegErrorText(int code);

} // namespace vantor::audiodisc
