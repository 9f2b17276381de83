// libFuzzer target: every header reader and the kind probe on arbitrary bytes.

#include "audiodisc/audio_file.h"
#include "audiodisc/id3v1.h"
#include "audiodisc/id3v2.h"
#include "audiodisc/mp3_file.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wav_file.h"
#include "audiodisc/wma_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace vantor::audiodisc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The readers take paths; a memory file keeps each run off the disk.
  const int fd = memfd_create("vantor-fuzz", MFD_CLOEXEC);
  // Without a memory file the input is skipped, and returning 0 lets the fuzzer go on.
  if (fd < 0) return 0;
  size_t done = 0;
  // write may take fewer bytes than asked, so it is repeated; on an error the readers see the
  // shorter file.
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The readers open files by name, and this name reopens the memory file through this process's
  // descriptor table.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  TID3v1 v1;
  v1.ReadFromFile(path);
  TID3v2 v2;
  v2.ReadFromFile(path);
  TMP3File mp3;
  mp3.ReadFromFile(path);
  (void)mp3.Valid(), (void)mp3.BitRate(), (void)mp3.DurationFrames(), (void)mp3.ExactSamples();
  TWMAfile wma;
  wma.ReadFromFile(path);
  TOGGFile ogg;
  ogg.ReadFromFile(path);
  (void)ogg.Valid(), (void)ogg.BitRate(), (void)ogg.DurationFrames(), (void)ogg.ExactSamples();
  TWAVfile wav;
  wav.ReadFromFile(path);
  (void)wav.DurationFrames(), (void)wav.ExactSamples();
  TAudioFile probe(path);
  (void)probe.AudioKind(), (void)probe.ContainerBytes();

  // Closing the descriptor frees the memory file, so runs do not pile up descriptors.
  close(fd);
  return 0;
}
