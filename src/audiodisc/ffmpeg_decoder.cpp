/*
 * Decodes one audio stream of a file with FFmpeg into 44,100 Hz 16-bit stereo PCM. Open() sets up
 * the container, picks the best audio stream and opens its decoder. Each Next() reads one packet
 * and sends it to the decoder, and receiveFrames() hands every decoded frame to convert(), which
 * pushes it through a resampler built by setupResampler() and rebuilt whenever the frame's rate,
 * format or layout changes. At the end of input Next() drains the decoder and then the resampler.
 * Damage is kept in warning_ and decoding goes on; only an unreadable file throws.
 */
#include "audiodisc/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <mutex>

namespace vantor::audiodisc {

namespace {
constexpr int kTargetRate = 44100;
constexpr int kTargetChannels = 2;
// Four bytes per output frame, so out grows by room * 4 bytes for room frames.
constexpr int kBytesPerFrame = kTargetChannels * 2; // 16-bit stereo

// FFmpeg prints damaged-stream notices to stderr; our callers get them as messages instead.
void quietLibraryLog() {
  static std::once_flag once;
  // The log level is process-wide, so it is set once however many decoders are made.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}
} // namespace

std::string FFmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

FFmpegDecoder::FFmpegDecoder() { quietLibraryLog(); }

FFmpegDecoder::~FFmpegDecoder() {
  // Each of these free calls takes a null pointer, so a decoder whose Open() failed part-way is
  // still destroyed without special cases.
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  swr_free(&swr_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

std::string FFmpegDecoder::Open(const std::string& path, const char* containerName) {
  const AVInputFormat* container = containerName ? av_find_input_format(containerName) : nullptr;
  int r = avformat_open_input(&format_, path.c_str(), container, nullptr);
  if (r < 0) return "cannot open \"" + path + "\" for decoding: " + FFmpegErrorText(r);
  r = avformat_find_stream_info(format_, nullptr);
  if (r < 0) return "cannot read the stream information of \"" + path + "\": " + FFmpegErrorText(r);

  const AVCodec* decoder = nullptr;
  // Finds the audio stream and its decoder in one call; the result is the stream index or a
  // negative error code.
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream_ == AVERROR_STREAM_NOT_FOUND) return "\"" + path + "\" holds no audio stream";
  // A stream with no usable decoder is reported by its codec name; the codec id is read from the
  // stream only when the index is valid.
  if (stream_ == AVERROR_DECODER_NOT_FOUND || (stream_ >= 0 && !decoder)) {
    const AVCodecID id = stream_ >= 0 ? format_->streams[stream_]->codecpar->codec_id : AV_CODEC_ID_NONE;
    return std::string("no decoder is installed for the audio codec ") + avcodec_get_name(id) + " of \"" +
           path + "\"";
  }
  if (stream_ < 0) return "cannot choose the audio stream of \"" + path + "\": " + FFmpegErrorText(stream_);
  // Discarding the other streams lets the demuxer skip their packets; Next() still ignores any
  // that arrive.
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_) return "out of memory for the audio decoder";
  r = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
  if (r < 0) return "cannot pass the stream parameters to the decoder: " + FFmpegErrorText(r);
  // The decoder needs the stream's time base to interpret packet timestamps.
  codec_->pkt_timebase = format_->streams[stream_]->time_base;
  r = avcodec_open2(codec_, decoder, nullptr);
  if (r < 0)
    return std::string("cannot open the ") + decoder->name + " decoder for \"" + path +
           "\": " + FFmpegErrorText(r);

  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!packet_ || !frame_) return "out of memory for the decoding buffers";
  return {};
}

bool FFmpegDecoder::setupResampler(const AVFrame* frame) {
  swr_free(&swr_);
  AVChannelLayout in{};
  // A layout of unspecified order or without a channel count gets the default layout for its count
  // (mono when the count is unknown), since the resampler needs a usable input layout.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
  else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
    return false;
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  int r = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, kTargetRate, &in,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  const int channels = in.nb_channels;
  av_channel_layout_uninit(&in);
  if (r < 0) {
    warning_ = "cannot set up the resampler: " + FFmpegErrorText(r);
    return false;
  }
  // For one input channel, the 1x2 matrix with stride 1 sends it to left and right at gain 1.0; it
  // must be set before swr_init for it to apply.
  if (channels == 1) {
    // A mono recording goes to both channels at full level, as a CD player would play it.
    const double matrix[2] = {1.0, 1.0};
    swr_set_matrix(swr_, matrix, 1);
  }
  r = swr_init(swr_);
  if (r < 0) {
    warning_ = "cannot start the resampler: " + FFmpegErrorText(r);
    swr_free(&swr_);
    return false;
  }
  // The frame's own layout is stored, not the default substituted above, so convert() compares
  // like with like on the next frame.
  swrRate_ = frame->sample_rate;
  swrFormat_ = frame->format;
  swrChannels_ = frame->ch_layout.nb_channels;
  swrMask_ = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
  return true;
}

void FFmpegDecoder::flushResampler(std::vector<uint8_t>& out) {
  if (!swr_) return;
  for (;;) {
    // With no new input this gives how many output frames are still buffered; converting with null
    // input flushes them, repeated until none remain.
    const int room = swr_get_out_samples(swr_, 0);
    if (room <= 0) break;
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(room) * kBytesPerFrame);
    uint8_t* dst = out.data() + old;
    const int got = swr_convert(swr_, &dst, room, nullptr, 0);
    // out is trimmed to what was really written, so a failed conversion leaves it as it was.
    out.resize(old + static_cast<size_t>(got > 0 ? got : 0) * kBytesPerFrame);
    if (got <= 0) break;
  }
}

bool FFmpegDecoder::convert(const AVFrame* frame, std::vector<uint8_t>& out) {
  // Frames without samples or rate add nothing and are not treated as an error.
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return true;
  // Only a native-order layout has a meaningful bit mask; every other order compares as 0.
  const uint64_t mask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
  if (!swr_ || frame->sample_rate != swrRate_ || frame->format != swrFormat_ ||
      frame->ch_layout.nb_channels != swrChannels_ || mask != swrMask_) {
    // The stream changed its format: deliver what the old set-up still holds first.
    flushResampler(out);
    if (!setupResampler(frame)) return false;
  }
  // An upper bound on output frames for this input plus buffered samples, for example about 1,152
  // × 44,100 / 48,000 ≈ 1,058 frames for 1,152 samples at 48,000 Hz.
  const int room = swr_get_out_samples(swr_, frame->nb_samples);
  if (room <= 0) return true;
  const size_t old = out.size();
  out.resize(old + static_cast<size_t>(room) * kBytesPerFrame);
  uint8_t* dst = out.data() + old;
  const int got =
      swr_convert(swr_, &dst, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  out.resize(old + static_cast<size_t>(got > 0 ? got : 0) * kBytesPerFrame);
  if (got < 0) warning_ = "cannot convert decoded audio: " + FFmpegErrorText(got);
  return got >= 0;
}

void FFmpegDecoder::receiveFrames(std::vector<uint8_t>& out) {
  for (;;) {
    // Drains every frame the decoder holds: EAGAIN means it wants more input, EOF that it has been
    // fully flushed.
    const int r = avcodec_receive_frame(codec_, frame_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      warning_ = "damaged audio data: " + FFmpegErrorText(r);
      return;
    }
    // convert()'s result is not checked: a frame it cannot convert is dropped and decoding
    // continues.
    convert(frame_, out);
    av_frame_unref(frame_);
  }
}

FFmpegDecoder::Step FFmpegDecoder::Next(std::vector<uint8_t>& out) {
  // After the end, or when Open() failed, every further call returns End at once.
  if (ended_ || !format_ || !codec_) return Step::End;
  for (;;) {
    const int r = av_read_frame(format_, packet_);
    if (r < 0) {
      // An I/O error before the end of the file is a real read failure and throws; any other error
      // ends decoding as an early end.
      if (r == AVERROR(EIO) && !avio_feof(format_->pb))
        throw EAudioReadError("cannot read the audio file: " + FFmpegErrorText(r));
      if (r != AVERROR_EOF) warning_ = "the audio file ends early: " + FFmpegErrorText(r);
      ended_ = true;
      // A null packet puts the decoder in drain mode so its last frames come out, and then the
      // resampler gives up its buffered samples.
      avcodec_send_packet(codec_, nullptr);
      receiveFrames(out);
      flushResampler(out);
      return Step::End;
    }
    // Packets of other streams are skipped without returning, so each More stands for one packet
    // of the audio stream.
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_);
      continue;
    }
    const int s = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    // A damaged packet is dropped and decoding goes on with the next one.
    if (s < 0 && s != AVERROR(EAGAIN)) warning_ = "damaged audio packet skipped: " + FFmpegErrorText(s);
    receiveFrames(out);
    return Step::More;
  }
}

} // namespace vantor::audiodisc
