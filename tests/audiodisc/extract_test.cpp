// Audio CDs read back into WAVE files: `vantor-cli audio tracks` and `audio extract` on a
// disc recorded from WAV files, and the extract job's refusals and cancel.

#include "audio_bus.h"

#include "audiodisc/audio_extract.h"
#include "audiodisc/audio_file.h"
#include "platform/dispatcher.h"
#include "vbus/device_store.h"

#include <cstdio>
#include <sys/wait.h>

namespace vantor::audiodisc::test {
namespace {

struct CliRun {
  int status = -1;
  std::string output;
};

class Extract : public AudioBus {
protected:
  // vantor-cli on this process's bus, through the library transport.
  CliRun cli(const std::string& arguments) {
    const std::string command = "VANTOR_TRANSPORT=library VANTOR_VBUS_DIR='" + busDir().string() + "' " +
                                VANTOR_BUILD_DIR "/src/cli/vantor-cli " + arguments + " 2>&1";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // A WAV file made by ffmpeg and recorded as the next audio track: what a writer does
  // with it (decoded to CD audio, the last sector filled with silence).
  std::string recordWav(const std::string& name, const std::string& source, double seconds, uint16_t pause) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ffmpeg("-f lavfi -i " + source + ":duration=" + std::to_string(seconds) +
                       " -ac 2 -ar 44100 -c:a pcm_s16le -bitexact " + path));
    TAudioFile f(path);
    EXPECT_TRUE(f.OpenDecoder()) << f.LastError();
    Bytes pcm;
    for (;;) {
      const int r = f.DecodeBlock();
      pcm.insert(pcm.end(), f.OutputBuffer(), f.OutputBuffer() + f.BytesProduced());
      if (r == -1) break;
    }
    pcm.resize((pcm.size() + 2351) / 2352 * 2352, 0);
    recordTrack(pcm, TrackKind::Audio, pause);
    return path;
  }

  TempDir dir_;
};

TEST_F(Extract, ThreeTracksRoundTripToTheSameWavFiles) {
  insert();
  // Lengths of whole sectors (1/75 s), so the files come back byte for byte.
  const std::vector<std::string> sources = {
      recordWav("a.wav", "sine=frequency=440", 1.2, 150),
      recordWav("b.wav", "anoisesrc=seed=7:amplitude=0.3", 0.52, 75),
      recordWav("c.wav", "sine=frequency=1000", 2.0, 0),
  };
  closeSession();

  const CliRun list = cli("audio tracks");
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_EQ(list.output, "vsr0: 3 tracks (3 audio) in 1 session\n"
                         "\n"
                         "Track  Start     Length    Pre-gap   Kind   Session\n"
                         "    1  00:02:00  00:01:15  00:02:00  audio  1\n"
                         "    2  00:04:15  00:00:39  00:01:00  audio  1\n"
                         "    3  00:04:54  00:02:00  00:00:00  audio  1\n"
                         "Lead-out  00:06:54\n");

  const std::string out = dir_.file("out");
  CliRun run = cli("audio extract " + out);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("3 tracks written to " + out), std::string::npos) << run.output;
  for (int i = 0; i < 3; ++i) {
    const std::string file = out + "/" + TrackFileName(i + 1);
    SCOPED_TRACE(file);
    EXPECT_NE(run.output.find(file), std::string::npos) << run.output;
    EXPECT_TRUE(readFile(file) == readFile(sources[i]));
  }
  EXPECT_FALSE(fs::exists(out + "/Track01.wav.part"));

  // Existing files stay unless replacing is asked for; nothing is read then.
  writeFile(out + "/Track02.wav", Bytes(10, 'x'));
  run = cli("audio extract --track 2 " + out);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Track02.wav\" exists already (--force replaces it)"), std::string::npos)
      << run.output;
  EXPECT_EQ(readFile(out + "/Track02.wav").size(), 10u);
  run = cli("audio extract --force --track 2 " + out);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 track written"), std::string::npos) << run.output;
  EXPECT_TRUE(readFile(out + "/Track02.wav") == readFile(sources[1]));

  EXPECT_EQ(cli("audio extract --track 0 " + out).status, 2);
  EXPECT_EQ(cli("audio extract").status, 2) << "no folder";
  run = cli("audio extract --track 4 " + out);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("the disc has no track 4 (its tracks are 1 to 3)"), std::string::npos)
      << run.output;
}

TEST_F(Extract, DataTracksAndAnEmptyDriveAreRefused) {
  insert();
  recordTrack(sectorPattern(30, 11));
  closeSession();
  recordTrack(sectorPattern(20, 12, 2048), TrackKind::Data);
  closeSession();

  const CliRun list = cli("audio tracks");
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("vsr0: 2 tracks (1 audio) in 2 sessions"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("    2  02:34:30  00:00:22  00:02:00  data   2\n"), std::string::npos)
      << list.output;

  const std::string out = dir_.file("out");
  CliRun run = cli("audio extract --track 2 " + out);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("vsr0: track 2 is a data track; only audio tracks can be extracted"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(out + "/Track02.wav"));
  // Every track: the data track is skipped with a warning, the audio one is written.
  run = cli("audio extract " + out);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: track 2 is a data track: skipped"), std::string::npos) << run.output;
  const Bytes wav = readFile(out + "/Track01.wav");
  ASSERT_EQ(wav.size(), 44u + 30 * 2352);
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), sectorPattern(30, 11).begin()));

  eject();
  for (const std::string& command : {std::string("audio tracks"), "audio extract --force " + out}) {
    run = cli(command);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("vsr0: there is no disc in the drive"), std::string::npos) << run.output;
  }
}

// The job on this process's main loop: a cancel while a READ CD is under way ends it as
// cancelled, with no file under a track's name and no unfinished file left.
TEST_F(Extract, CancelLeavesNoFiles) {
  insert();
  recordTrack(sectorPattern(300, 13));
  closeSession();
  vbus::Faults f;
  f.stallOpcode = 0xBE; // the first READ CD takes half a second
  f.stallMs = 500;
  vbus::writeFaults(deviceDir(), f);

  platform::MainLoop loop;
  platform::ScopedDispatcher scope(loop);
  const std::string out = dir_.file("cancelled");
  TAudioExtractJob job(device_, TExtractRequest{out, {}, false});
  std::optional<platform::JobResult> result;
  job.onFinished = [&](const platform::JobResult& r) { result = r; };
  ASSERT_TRUE(job.start());
  loop.runUntil([&] { return job.progress().unit == "sectors" || result.has_value(); }, 5);
  job.cancel();
  loop.runUntil([&] { return result.has_value(); }, 20);
  EXPECT_EQ(result->outcome, platform::JobOutcome::Cancelled) << result->error;
  EXPECT_TRUE(job.Written().empty());
  EXPECT_TRUE(fs::is_empty(out));
  vbus::writeFaults(deviceDir(), {});

  // Run again to the end: the same job object starts afresh.
  result.reset();
  ASSERT_TRUE(job.start());
  loop.runUntil([&] { return result.has_value(); }, 20);
  EXPECT_TRUE(result->ok()) << result->error;
  EXPECT_EQ(job.Written().size(), 1u);
  EXPECT_EQ(job.progress().done, 300u);
}

} // namespace
} // namespace vantor::audiodisc::test
