#include "audiodisc/audio_decoder.h"
#include "platform/private_library.h"

namespace vantor::audiodisc {

namespace {

struct Loaded {
  const DecoderModule* module = nullptr;
  std::string error;
};

// Opened once and never closed: decoders made by it may live until the process ends.
const Loaded& loaded() {
  static const Loaded result = [] {
    Loaded r;
    r.module = static_cast<const DecoderModule*>(
        platform::OpenPrivateModule(kDecoderModuleName, kDecoderModuleEntry, kDecoderModuleAbi,
                                    "the audio decoder module", r.error));
    return r;
  }();
  return result;
}

} // namespace

std::unique_ptr<AudioDecoder> MakeAudioDecoder(std::string* error) {
  const Loaded& l = loaded();
  if (!l.module) {
    if (error) *error = l.error;
    return nullptr;
  }
  return std::unique_ptr<AudioDecoder>(l.module->create());
}

uint8_t ModuleDecoders() {
  const Loaded& l = loaded();
  return l.module ? l.module->decoders() : 0;
}

} // namespace vantor::audiodisc
