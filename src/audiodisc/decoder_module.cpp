// The entry of libvantordecode.so: FFmpegDecoder behind the AudioDecoder interface. Only
// kDecoderModuleEntry is exported; everything else stays inside the module.

#include "audiodisc/audio_decoder.h"
#include "audiodisc/audio_file.h"
#include "audiodisc/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vantor::audiodisc {

namespace {

class ModuleDecoder final : public AudioDecoder {
public:
  std::string Open(const std::string& path, const char* containerName) override {
    return decoder_.Open(path, containerName);
  }

  Step Next(std::vector<uint8_t>& out, std::string& readError) override {
    try {
      return decoder_.Next(out) == FFmpegDecoder::Step::End ? Step::End : Step::More;
    } catch (const EAudioReadError& e) {
      readError = e.what();
      return Step::ReadError;
    }
  }

  const std::string& Warning() const override { return decoder_.Warning(); }

private:
  FFmpegDecoder decoder_;
};

AudioDecoder* create() { return new ModuleDecoder; }

uint8_t decoders() {
  uint8_t flags = 0;
  if (avcodec_find_decoder(AV_CODEC_ID_WMAV2) || avcodec_find_decoder(AV_CODEC_ID_WMAV1))
    flags |= TAudioFile::kDecodesWMA;
  if (avcodec_find_decoder(AV_CODEC_ID_MP3)) flags |= TAudioFile::kDecodesMP3;
  if (avcodec_find_decoder(AV_CODEC_ID_VORBIS)) flags |= TAudioFile::kDecodesOGG;
  return flags;
}

constexpr DecoderModule kModule{kDecoderModuleAbi, &create, &decoders};

} // namespace

} // namespace vantor::audiodisc

// Typed as the loader calls it (a table whose first field is its layout number): a call through
// another function type is undefined.
extern "C" __attribute__((visibility("default"))) const void* vantor_decoder_module() {
  return &vantor::audiodisc::kModule;
}
