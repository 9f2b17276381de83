#include "audiodisc/audio_decoder.h"
#include "platform/private_library.h"

#include <dlfcn.h>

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
    const auto paths = platform::PrivateLibraryPaths(kDecoderModuleName);
    if (paths.empty()) {
      r.error = "the audio decoder module cannot be found: the program's folder is unknown";
      return r;
    }
    std::string reasons;
    for (const auto& path : paths) {
      // Lazy: resolving every symbol of FFmpeg's hundred-odd libraries at once costs more than
      // the decoding of a short file.
      void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (!handle) {
        reasons += (reasons.empty() ? "" : "; ") + std::string(dlerror());
        continue;
      }
      using Entry = const DecoderModule* (*)();
      auto entry = reinterpret_cast<Entry>(dlsym(handle, kDecoderModuleEntry));
      const DecoderModule* module = entry ? entry() : nullptr;
      if (!module || module->abi != kDecoderModuleAbi) {
        dlclose(handle);
        r.error = "the audio decoder module " + path + " belongs to another version of the program";
        return r;
      }
      r.module = module;
      return r;
    }
    r.error = "the audio decoder module cannot be loaded (" + reasons + ")";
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
