#pragma once
// Decoding compressed audio to CD audio, behind an interface. The decoder and FFmpeg, with
// its hundred-odd libraries, live in a module of their own (libvantordecode.so) that is
// opened on first use, so a program that never decodes (vantor-cli drives) never maps them.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantor::audiodisc {

// The input file could not be read (an I/O error, not damaged audio).
class EAudioReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One audio stream of a file decoded to 44,100 Hz, 16-bit signed little-endian stereo.
class AudioDecoder {
public:
  virtual ~AudioDecoder() = default;

  // Opens path with the named container reader (nullptr lets the decoder probe) and the
  // decoder of its first audio stream. Empty on success, else what failed.
  virtual std::string Open(const std::string& path, const char* containerName) = 0;

  // ReadError: the file cannot be read, readError says why. No exception leaves the module.
  enum class Step { More, End, ReadError };
  // Reads one packet and appends its CD audio to out (possibly nothing); at the end of the
  // input the decoder's and resampler's tail goes to out as well and End is returned.
  virtual Step Next(std::vector<uint8_t>& out, std::string& readError) = 0;

  // The last damaged packet or early end, for information; decoding goes on past it.
  virtual const std::string& Warning() const = 0;
};

// The module's name, found by absolute path (platform/private_library.h).
inline constexpr const char* kDecoderModuleName = "libvantordecode.so";

// A new decoder from the module, loaded on the first call (thread-safe); nullptr when the
// module cannot be loaded, with the reason in *error.
std::unique_ptr<AudioDecoder> MakeAudioDecoder(std::string* error);

// TAudioFile's kDecodes* bits of the compressed kinds the module can decode; 0 without it.
uint8_t ModuleDecoders();

// What the module exports under kDecoderModuleEntry. kDecoderModuleAbi changes whenever
// this layout or AudioDecoder does; a module of another layout is refused.
inline constexpr uint32_t kDecoderModuleAbi = 1;
inline constexpr const char* kDecoderModuleEntry = "vantor_decoder_module";
struct DecoderModule {
  uint32_t abi;
  AudioDecoder* (*create)();
  uint8_t (*decoders)();
};

} // namespace vantor::audiodisc
