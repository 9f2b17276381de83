// vantor-cli audio info and decode, run as a user would.

#include "platform/byte_order.h"

#include "audiodisc/support.h"

#include <cstdio>
#include <sys/wait.h>

namespace vantor::audiodisc {
namespace {

using namespace test;

// Holds the exit code and everything the command printed, stderr included.
struct CliRun {
  int status;
  std::string output;
};

// Runs the built command line tool through the shell with stderr merged into the pipe. The status
// is −1 if the pipe cannot be opened or the process does not exit normally.
CliRun cli(const std::string& arguments) {
  const std::string command = std::string(VANTOR_CLI_PATH) + " " + arguments + " 2>&1";
  CliRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, which is reduced here to the plain exit code.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The file is a two-second stereo Vorbis tone with a title tag.
TEST(AudioCommand, InfoShowsKindTimeSectorsAndTags) {
  TempDir dir;
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:a libvorbis -metadata title=Tune " +
                     dir.file("a.ogg")));
  const CliRun run = cli("audio info " + dir.file("a.ogg"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("kind: OGG"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("channels: 2"), std::string::npos);
  EXPECT_NE(run.output.find("sample rate: 44100 Hz"), std::string::npos);
  EXPECT_NE(run.output.find("play time: 00:02:00"), std::string::npos);
  // Two seconds at 75 sectors per second is 150 sectors.
  EXPECT_NE(run.output.find("sectors: 150 (00:02:00)"), std::string::npos);
  EXPECT_NE(run.output.find("title: Tune"), std::string::npos);
}

TEST(AudioCommand, InfoShowsTheWmaPlayDuration) {
  // Not the size over the peak bit rate (03:13 for this file): the play duration, 3:00.0.
  TempDir dir;
  ASSERT_TRUE(
      ffmpeg("-f lavfi -i sine=frequency=440:duration=180 -ac 2 -c:a wmav2 -b:a 128k " + dir.file("a.wma")));
  const CliRun run = cli("audio info --no-measure " + dir.file("a.wma"));
  EXPECT_EQ(run.status, 0) << run.output;
  const size_t at = run.output.find("play time: ");
  ASSERT_NE(at, std::string::npos) << run.output;
  int minutes = -1, seconds = -1, frames = -1;
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "play time: %d:%d:%d", &minutes, &seconds, &frames), 3);
  // Frames run at 75 per second, so 3:00.00 is 180 × 75 = 13500.
  const int total = (minutes * 60 + seconds) * 75 + frames;
  // Seven frames is 0.093 s.
  EXPECT_LE(std::abs(total - 180 * 75), 7) << run.output << "within 0.1 s of 3:00";
}

TEST(AudioCommand, FilesOfNoKnownKindFail) {
  TempDir dir;
  writeFile(dir.file("notes.txt"), Bytes(300, 'n'));
  CliRun run = cli("audio info " + dir.file("notes.txt"));
  // An unrecognised file exits with 1.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("is not a WAV, MP3, WMA or Ogg Vorbis file"), std::string::npos) << run.output;
  run = cli("audio decode " + dir.file("notes.txt") + " -o " + dir.file("out.raw"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("is not a WAV, MP3, WMA or Ogg Vorbis file"), std::string::npos) << run.output;
  // Bad usage, here decode without -o and here a bare "audio", exits with 2, not 1.
  EXPECT_EQ(cli("audio decode " + dir.file("notes.txt")).status, 2); // no -o
  EXPECT_EQ(cli("audio").status, 2);
}

TEST(AudioCommand, DecodeWritesRawOrWave) {
  TempDir dir;
  // The source is mono at 32 kHz. The decoder's output is expected to be stereo, 44.1 kHz and
  // 16-bit regardless.
  ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=300:duration=1 -ar 32000 -ac 1 -c:a libmp3lame " +
                     dir.file("a.mp3")));
  ASSERT_EQ(cli("audio decode " + dir.file("a.mp3") + " -o " + dir.file("a.raw")).status, 0);
  // The same decode is run to a .WAV name; that output must carry a 44-byte WAVE header, which the
  // .raw output lacks.
  const CliRun wave = cli("audio decode " + dir.file("a.mp3") + " -o " + dir.file("a.WAV"));
  ASSERT_EQ(wave.status, 0) << wave.output;
  const Bytes raw = readFile(dir.file("a.raw"));
  const Bytes wav = readFile(dir.file("a.WAV"));
  ASSERT_EQ(wav.size(), raw.size() + 44);
  // One second of CD audio is 44100 × 2 channels × 2 bytes = 176400 bytes. The tolerance is one
  // 2352-byte sector.
  EXPECT_NEAR(double(raw.size()), 176400.0, 2352.0);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size is the file size less 8: data plus 36 header bytes.
  EXPECT_EQ(platform::getLE32(&wav[4]), raw.size() + 36);
  EXPECT_EQ(platform::getLE16(&wav[22]), 2);
  EXPECT_EQ(platform::getLE32(&wav[24]), 44100u);
  EXPECT_EQ(platform::getLE16(&wav[34]), 16);
  EXPECT_EQ(platform::getLE32(&wav[40]), raw.size());
  EXPECT_TRUE(Bytes(wav.begin() + 44, wav.end()) == raw);
  // ffmpeg reads the WAVE file back as CD audio.
  EXPECT_TRUE(ffmpeg("-i " + dir.file("a.WAV") + " -f null -"));
}

} // namespace
} // namespace vantor::audiodisc
