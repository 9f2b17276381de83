// Times MeasureSectors on four-minute MP3, Ogg Vorbis and WMA files against ffmpeg decoding
// the same files to CD audio (44,100 Hz, 16-bit, stereo) into its null output, in the same
// run. Prints the ratio ours / ffmpeg: below 1 is faster than ffmpeg.
//
//   audiodisc_measure_bench [--seconds N] [--repeat N]

#include "audiodisc/audio_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

} // namespace

int main(int argc, char** argv) {
  int length = 240, repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seconds")
      length = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--repeat")
      repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("vantor-bench-" + std::to_string(rd()));
  fs::create_directories(dir);

  // Tones with noise, so the encoders have real work and the decoders too.
  const std::string source = "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t)+0.2*random(0)-0.1|"
                             "0.3*sin(2*PI*554*t)+0.2*random(1)-0.1:s=44100:d=" +
                             std::to_string(length) + "' ";
  struct Case {
    const char* name;
    const char* codec;
  } cases[] = {{"a.mp3", "-c:a libmp3lame -b:a 192k"},
               {"a.ogg", "-c:a libvorbis -q:a 5"},
               {"a.wma", "-c:a wmav2 -b:a 128k"}};

  std::printf("%-6s %8s %12s %12s %8s\n", "file", "sectors", "ours (s)", "ffmpeg (s)", "ratio");
  int status = 0;
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    if (!shell("ffmpeg -nostdin -v error -y " + source + c.codec + " " + path)) {
      std::fprintf(stderr, "cannot make %s with ffmpeg\n", c.name);
      status = 1;
      continue;
    }
    double ours = 1e9, theirs = 1e9;
    uint32_t sectors = 0;
    for (int r = 0; r < repeat; ++r) {
      const auto t0 = Clock::now();
      vantor::audiodisc::TAudioFile file(path);
      sectors = file.MeasureSectors();
      ours = std::min(ours, seconds(Clock::now() - t0));

      const auto t1 = Clock::now();
      shell("ffmpeg -nostdin -v error -i " + path + " -ar 44100 -ac 2 -c:a pcm_s16le -f null -");
      theirs = std::min(theirs, seconds(Clock::now() - t1));
    }
    std::printf("%-6s %8u %12.3f %12.3f %8.2f\n", c.name + 2, sectors, ours, theirs, ours / theirs);
  }
  fs::remove_all(dir);
  return status;
}
