// The audio CD writer on the virtual bus in this process, under a real main loop: tracks
// of every kind read back with READ CD equal ffmpeg's decoding of their sources, track
// starts and pauses, the silent tail of a partial sector, faults while writing (a failed
// WRITE, a drive not ready for a while, an abort, a file gone mid-burn), erasing by
// medium, the capacity and track-count check, and the device context.

#include "datadisc/paced_bus.h"
#include "support.h"

#include "audiodisc/audio_burn_jobs.h"
#include "audiodisc/audio_burner.h"
#include "audiodisc/cd_reader.h"
#include "drive/transport.h"
#include "platform/byte_order.h"
#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantor::audiodisc::test {
namespace {

namespace dt = vantor::datadisc::test;
using namespace std::chrono_literals;

// One raw audio sector: 588 stereo frames of two 16-bit samples.
constexpr uint32_t kSector = 2352;

// Compares little-endian signed 16-bit samples pairwise over the shorter buffer and returns the
// largest absolute difference, or 0 if either buffer is empty.
int maxSampleDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
    const auto x = int16_t(a[i] | (a[i + 1] << 8)), y = int16_t(b[i] | (b[i + 1] << 8));
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

// A WAVE file of 16-bit stereo 44.1 kHz holding the given samples.
Bytes waveFile(const Bytes& pcm) {
  // A 44-byte canonical header: the RIFF size is 36 + data, which is the file size minus 8. Format
  // 1 is PCM, with 2 channels and a byte rate of 44,100 × 4 = 176,400. Block align is 4 and
  // samples are 16 bits.
  Bytes b;
  append(b, "RIFF");
  appendLe32(b, static_cast<uint32_t>(36 + pcm.size()));
  append(b, "WAVEfmt ");
  appendLe32(b, 16);
  appendLe16(b, 1);
  appendLe16(b, 2);
  appendLe32(b, 44100);
  appendLe32(b, 176400);
  appendLe16(b, 4);
  appendLe16(b, 16);
  append(b, "data");
  appendLe32(b, static_cast<uint32_t>(pcm.size()));
  append(b, pcm);
  return b;
}

// The seed is spread by a multiplicative hash, so neighbouring seeds give unrelated streams. A
// seed always gives the same bytes, which lets the cache test rebuild each track's expected data.
Bytes noise(size_t bytes, unsigned seed) {
  Bytes b(bytes);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

class AudioBurn : public ::testing::Test {
protected:
  // One bus for the program (the transport is loaded once per process): writer 0 records
  // as fast as it can, writer 1 in real time at 4X with a small buffer.
  static const fs::path& busDir() {
    // The folder and bus configuration live for the whole program; the lambda runs only once.
    static dt::TempDir dir;
    static bool made = [] {
      vbus::BusConfig config;
      for (uint8_t target = 0; target < 2; ++target) {
        vbus::DeviceConfig w = vbus::defaultWriter();
        w.address.target = target;
        // Blanking and formatting take 300 ms, so an erase ends through the main loop rather than
        // at once.
        for (const auto& [k, v] : {dt::BusOption{"close-ms", "0"},
                                   {"blank-ms", "300"},
                                   {"blank-full-ms", "300"},
                                   {"format-ms", "300"}})
          w.set(k, v);
        // Writer 1 writes in real time at 706 kB/s (4X) with a 256 kB buffer, so a burn lasts long
        // enough to inject faults, abort or destroy mid-write.
        if (target == 1)
          for (const auto& [k, v] :
               {dt::BusOption{"realtime", "1"}, {"cd-write-speeds", "706"}, {"buffer-kb", "256"}})
            w.set(k, v);
        config.devices.push_back(w);
      }
      // Writer 2 has no session at once.
      vbus::DeviceConfig w = vbus::defaultWriter();
      w.address.target = 2;
      w.set("sao", "0");
      w.set("close-ms", "0");
      config.devices.push_back(w);
      vbus::saveBusConfig(dir.path(), config);
      return true;
    }();
    (void)made;
    return dir.path();
  }
  static fs::path device(uint8_t target) {
    vbus::Address a{};
    a.target = target;
    return vbus::deviceStateDir(busDir(), a);
  }
  static std::string disc(uint8_t target = 0) { return vbus::describeMedium(device(target)); }

  // Sources made once for the program, with ffmpeg's own decoding of each beside them.
  static const TempDir& files() {
    static TempDir dir;
    static bool made = [] {
      const std::string sine = "-f lavfi -i sine=frequency=440:duration=";
      EXPECT_TRUE(ffmpeg(sine + "3 -ac 2 -ar 44100 " + dir.file("a.wav")));
      EXPECT_TRUE(ffmpeg(sine + "4 -ac 2 " + dir.file("b.mp3")));
      EXPECT_TRUE(ffmpeg(sine + "2.5 -ac 2 -c:a libvorbis " + dir.file("c.ogg")));
      EXPECT_TRUE(ffmpeg(sine + "2 -ac 2 -c:a wmav2 " + dir.file("d.wma")));
      EXPECT_TRUE(ffmpeg(sine + "20 -ac 2 -ar 44100 " + dir.file("long.wav")));
      for (const char* name : {"a.wav", "b.mp3", "c.ogg", "d.wma"})
        EXPECT_TRUE(ffmpeg("-i " + dir.file(name) + " -ar 44100 -ac 2 -f s16le -c:a pcm_s16le " +
                           dir.file(std::string(name) + ".pcm")));
      return true;
    }();
    (void)made;
    return dir;
  }

  // Faults are cleared on writers 0 and 1, the only ones that get faults. Because transport is
  // static, the ASPI library is initialised once per process, and later tests reuse that result.
  void SetUp() override {
    ::setenv("VANTOR_VBUS_DIR", busDir().c_str(), 1);
    vbus::writeFaults(device(0), {});
    vbus::writeFaults(device(1), {});
    static bool transport = drive::InitializeASPI(false, dt::aspiLibraryPath());
    ASSERT_TRUE(transport);
    // The sources and their decodings are made before the first test needs them.
    files();
  }
  void TearDown() override {
    vbus::writeFaults(device(0), {});
    vbus::writeFaults(device(1), {});
  }

  // A burner on writer `target` holding a disc of the kind, its events on this thread;
  // track at once unless asked otherwise.
  std::unique_ptr<TKesAudioCDBurner>
  burner(uint8_t target, vbus::MediumKind kind,
         TKesAudioCDBurner::TWriteMode mode = TKesAudioCDBurner::wmTrackAtOnce) {
    // insertDisc replaces the disc in the writer with a blank one of the kind.
    dt::insertDisc(device(target), kind);
    auto b = std::make_unique<TKesAudioCDBurner>();
    b->WriteMode = mode;
    EXPECT_TRUE(b->InitializeDevices());
    EXPECT_TRUE(b->SelectDeviceIndex(target));
    b->PollMs = 50;
    // Each end event must arrive on the main thread. withError_ is set before done_, so a waiter
    // that sees done_ also sees the outcome.
    b->OnWriteDone = [this](TKesAudioCDBurner*, uint16_t, bool withError) {
      EXPECT_TRUE(platform::dispatcher().onMainThread());
      withError_ = withError;
      done_ = true;
    };
    // Erasing reports through the same handler, so waitDone serves both.
    b->OnEraseDone = b->OnWriteDone;
    return b;
  }

  // Runs the main loop until the burn or erase has ended.
  void waitDone() {
    loop_.runUntil([this] { return done_.load(); }, 20);
    // done_ is cleared so the next waitDone waits for a new event.
    done_ = false;
  }
  // Runs the main loop until the burner has written some sectors.
  void waitWriting(TKesAudioCDBurner& b) {
    // This also returns if the burn has already ended. done_ then stays set, so the following
    // waitDone returns at once.
    loop_.runUntil([&] { return b.WrittenSectors() > 0 || done_; }, 5);
  }

  // Runs what the main loop holds for a moment.
  void drain() {
    // Runs the loop for 200 ms so anything already posted gets delivered. This is how late events
    // after destruction would show up.
    const auto until = std::chrono::steady_clock::now() + 200ms;
    loop_.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, 20);
  }

  // The audio tracks of the disc as the audio CD reader finds them: start and length.
  static std::vector<std::pair<uint32_t, uint32_t>> tracksOnDisc(TKesAudioCDBurner& b, size_t count) {
    // Every track is expected to be audio. The list is resized to count, so callers can index it
    // even if the TOC holds fewer tracks.
    const TAudioToc toc = ReadAudioToc(b.Device().Carrier());
    EXPECT_TRUE(toc.Ok()) << toc.Error;
    std::vector<std::pair<uint32_t, uint32_t>> t;
    for (const auto& track : toc.Tracks) {
      EXPECT_TRUE(track.Audio()) << track.Number;
      t.emplace_back(track.Start, track.Length);
    }
    EXPECT_EQ(t.size(), count);
    t.resize(count);
    return t;
  }
  static Bytes readBack(TKesAudioCDBurner& b, uint32_t start, uint32_t sectors) {
    Bytes out(size_t{sectors} * kSector);
    // A C2 error on any sector counts as a bad read-back.
    const TAudioReadResult r = ReadAudioSectors(b.Device().Carrier(), start, sectors, out.data(), true);
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.C2Sectors, 0u);
    return out;
  }

  platform::MainLoop loop_;
  // Declared after loop_, so the dispatcher scope ends before the loop is destroyed.
  platform::ScopedDispatcher scope_{loop_};
  std::atomic<bool> done_{false};
  std::atomic<bool> withError_{false};
};

TEST_F(AudioBurn, EveryKindReadsBackAsFfmpegDecodesItWithItsPause) {
  auto b = burner(0, vbus::MediumKind::CdR80);
  // Pauses of 150, 75, 0 and 300 sectors, which are 2 s, 1 s, none and 4 s.
  const std::vector<std::pair<std::string, uint16_t>> tracks = {{"a.wav", 150},
                                                                {"b.mp3", 75},
                                                                {"c.ogg", 0},
                                                                {"d.wma", 300}};
  for (const auto& [name, pause] : tracks) ASSERT_TRUE(b->AddTrack(files().file(name), 0, pause)) << name;
  EXPECT_EQ(b->CheckTracks(), "");
  b->Verify = true;
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  ASSERT_FALSE(withError_) << b->ResultText();
  EXPECT_EQ(b->CurrentTrack(), 4);
  for (const auto& v : b->VerifyResults()) EXPECT_TRUE(v.Identical) << v.Track << " " << v.Problem;
  EXPECT_EQ(b->VerifyResults().size(), 4u);
  EXPECT_NE(disc().find("1 closed session, 4 tracks"), std::string::npos) << disc();

  const auto onDisc = tracksOnDisc(*b, 4);
  uint32_t end = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const auto& [name, pause] = tracks[i];
    const auto [start, size] = onDisc[i];
    if (i > 0) {
      // In track at once, a track starts at the previous track's end plus its own pause, for
      // example end + 75 for b.mp3.
      EXPECT_EQ(start, end + pause) << name << ": the pause before the track";
    }
    end = start + size;
    const Bytes ref = readFile(files().file(name + ".pcm"));
    const Bytes back = readBack(*b, start, size);
    // Length in sectors is the decoded bytes rounded up: a.wav's 3 s is 529,200 bytes, exactly 225
    // sectors.
    EXPECT_EQ(size, (ref.size() + kSector - 1) / kSector) << name;
    if (name == "a.wav") {
      Bytes padded = ref;
      padded.resize(back.size(), 0);
      EXPECT_TRUE(back == padded) << "a WAV track is its samples, exactly";
    } else {
      // Lossy formats may differ from ffmpeg's decoding by at most 2 per sample.
      EXPECT_LE(maxSampleDifference(back, ref), 2) << name;
    }
  }
}

TEST_F(AudioBurn, DiscAtOnceIsGaplessAndSampleExact) {
  // One continuous sine cut into four tracks at sector boundaries, written disc at once
  // with pre-gaps of 2 s and 0: read back, each track is its piece exactly, and the
  // tracks without a pre-gap follow one another with no sample lost or added.
  auto b = burner(0, vbus::MediumKind::CdR80, TKesAudioCDBurner::wmDiscAtOnce);
  TempDir dir;
  ASSERT_TRUE(
      ffmpeg("-f lavfi -i sine=frequency=441:duration=10 -ac 2 -ar 44100 -f s16le " + dir.file("sine.pcm")));
  const Bytes sine = readFile(dir.file("sine.pcm"));
  // The pieces are 75 + 101 + 120 + 77 = 373 sectors, cut from 10 s of sine (1,764,000 bytes). The
  // second number of each pair is the pre-gap.
  const std::vector<std::pair<uint32_t, uint16_t>> tracks = {{75, 150}, {101, 0}, {120, 150}, {77, 0}};
  std::vector<Bytes> pieces;
  size_t at = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    pieces.emplace_back(sine.begin() + static_cast<long>(at),
                        sine.begin() + static_cast<long>(at + size_t{tracks[i].first} * kSector));
    at += size_t{tracks[i].first} * kSector;
    const std::string path = dir.file("t" + std::to_string(i) + ".wav");
    writeFile(path, waveFile(pieces.back()));
    ASSERT_TRUE(b->AddTrack(path, 0, tracks[i].second));
  }
  ASSERT_LE(at, sine.size());
  EXPECT_TRUE(b->OffersDiscAtOnce());
  b->Verify = true;
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  ASSERT_FALSE(withError_) << b->ResultText();
  EXPECT_TRUE(b->Notes().empty()) << b->Notes().front();
  for (const auto& v : b->VerifyResults()) EXPECT_TRUE(v.Identical) << v.Track << " " << v.Problem;
  EXPECT_NE(disc().find("1 closed session, 4 tracks"), std::string::npos) << disc();

  const auto onDisc = tracksOnDisc(*b, 4);
  EXPECT_EQ(onDisc[0].first, 0u);
  for (size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(onDisc[i].second, tracks[i].first) << "no run-out in track " << i + 1;
    if (i > 0) {
      // Start = previous start + length + pre-gap: track 2 at 0 + 75 + 0 = 75, track 3 at 75 + 101
      // + 150 = 326, track 4 at 326 + 120 + 0 = 446.
      EXPECT_EQ(onDisc[i].first, onDisc[i - 1].first + onDisc[i - 1].second + tracks[i].second) << i;
    }
  }
  // Tracks 1-2 and 3-4 read as one stretch each: the sine goes on across the boundary.
  for (size_t first : {0, 2}) {
    // Reads 75 + 101 sectors from track 1's start, then 120 + 77 from track 3's, each compared
    // with the two pieces joined.
    const Bytes back = readBack(*b, onDisc[first].first, tracks[first].first + tracks[first + 1].first);
    Bytes joined = pieces[first];
    append(joined, pieces[first + 1]);
    EXPECT_TRUE(back == joined) << "tracks " << first + 1 << " and " << first + 2;
  }
  // The 2 s pre-gap of track 3 is silence.
  const Bytes gap = readBack(*b, onDisc[2].first - 150, 150);
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](uint8_t x) { return x == 0; }));
}

TEST_F(AudioBurn, DriveWithoutDiscAtOnceFallsBackToTrackAtOnceWithANote) {
  // Writer 2 has no session at once, so OffersDiscAtOnce is false even though disc at once is
  // requested.
  auto b = burner(2, vbus::MediumKind::CdR80, TKesAudioCDBurner::wmDiscAtOnce);
  EXPECT_FALSE(b->OffersDiscAtOnce());
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 0));
  ASSERT_TRUE(b->SetTrackInfo(0, 0, "", TCdTextEntry{"Title", "", "", "", "", ""}));
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  ASSERT_FALSE(withError_) << b->ResultText();
  const auto notes = b->Notes();
  // One note says the burn fell back to track at once, and the other that the title set on track 1
  // was dropped.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("TRACK AT ONCE"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("CD-TEXT"), std::string::npos) << notes[1];
  const auto onDisc = tracksOnDisc(*b, 2);
  // Track 2 asked for a pause of 0, so it starts right where track 1 ends.
  EXPECT_EQ(onDisc[1].first, onDisc[0].first + onDisc[0].second) << "track at once with the pause asked for";
}

TEST_F(AudioBurn, PartialSectorsAreCompletedWithSilence) {
  auto b = burner(0, vbus::MediumKind::CdR80);
  TempDir dir;
  // 10, 11.5 and 20 sectors of audio, each with a pause of its own.
  const std::vector<std::pair<size_t, uint16_t>> sizes = {{10 * kSector, 150},
                                                          {23 * kSector / 2, 40},
                                                          {20 * kSector, 2}};
  std::vector<Bytes> pcm;
  for (size_t i = 0; i < sizes.size(); ++i) {
    pcm.push_back(noise(sizes[i].first, static_cast<unsigned>(i + 1)));
    const std::string path = dir.file("t" + std::to_string(i) + ".wav");
    writeFile(path, waveFile(pcm.back()));
    ASSERT_TRUE(b->AddTrack(path, 0, sizes[i].second));
  }
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  ASSERT_FALSE(withError_) << b->ResultText();
  const auto onDisc = tracksOnDisc(*b, 3);
  EXPECT_EQ(onDisc[0].second, 10u);
  EXPECT_EQ(onDisc[1].second, 12u) << "the half sector is written, filled with silence";
  EXPECT_EQ(onDisc[2].second, 20u);
  // Track 2 starts after track 1's 10 sectors and its own pause of 40. Track 3 follows after 12 +
  // 2. WrittenSectors counts only audio: 10 + 12 + 20 = 42.
  EXPECT_EQ(onDisc[1].first, onDisc[0].first + 10 + 40);
  EXPECT_EQ(onDisc[2].first, onDisc[1].first + 12 + 2);
  EXPECT_EQ(b->WrittenSectors(), 42u);
  for (size_t i = 0; i < 3; ++i) {
    Bytes expected = pcm[i];
    expected.resize(size_t{onDisc[i].second} * kSector, 0);
    EXPECT_TRUE(readBack(*b, onDisc[i].first, onDisc[i].second) == expected) << i;
  }
}

TEST_F(AudioBurn, MeasuredTracksAreWrittenAtTheirAnnouncedLength) {
  // Lengths announced against what the files decode to: longer ones end in silence, shorter
  // ones are cut, so the disc holds exactly what the capacity check and the progress used.
  auto b = burner(0, vbus::MediumKind::CdR80);
  TempDir dir;
  // Announced lengths differ from the decoded ones: 10 decoded sectors are padded to 13, 20 are
  // cut to 15, and 7 are kept. The total is 35.
  const struct { uint32_t decoded, announced; } tracks[] = {{10, 13}, {20, 15}, {7, 7}};
  std::vector<Bytes> pcm;
  uint32_t total = 0;
  for (size_t i = 0; i < std::size(tracks); ++i) {
    pcm.push_back(noise(size_t{tracks[i].decoded} * kSector, static_cast<unsigned>(i + 7)));
    const std::string path = dir.file("t" + std::to_string(i) + ".wav");
    writeFile(path, waveFile(pcm.back()));
    ASSERT_TRUE(b->AddTrack(path, tracks[i].announced, 0));
    total += tracks[i].announced;
  }
  b->Verify = true;
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  ASSERT_FALSE(withError_) << b->ResultText();
  EXPECT_EQ(b->WrittenSectors(), total);
  for (const auto& v : b->VerifyResults()) EXPECT_TRUE(v.Identical) << v.Track << " " << v.Problem;
  const auto onDisc = tracksOnDisc(*b, std::size(tracks));
  for (size_t i = 0; i < std::size(tracks); ++i) {
    EXPECT_EQ(onDisc[i].second, tracks[i].announced) << i;
    Bytes expected = pcm[i];
    // resize truncates the cut track and zero-pads the padded one, giving the expected bytes for
    // both.
    expected.resize(size_t{tracks[i].announced} * kSector, 0);
    EXPECT_TRUE(readBack(*b, onDisc[i].first, onDisc[i].second) == expected) << i;
  }
}

TEST_F(AudioBurn, FailedWriteEndsWithDeviceErrorAndClosesTheSession) {
  auto b = burner(0, vbus::MediumKind::CdR80);
  ASSERT_TRUE(b->AddTrack(files().file("long.wav"), 0, 150));
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
  vbus::Faults f;
  // The third WRITE on the bus fails.
  f.failWrite = 3; // 3/0C/00 WRITE ERROR
  vbus::writeFaults(device(0), f);
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  EXPECT_TRUE(withError_);
  // 3072 is 0x0C00: ASC 0C (WRITE ERROR) shifted left 8 with ASCQ 0, in decimal.
  EXPECT_EQ(b->LastErrorText(), "DEVICE ERROR 3072");
  // LastErrorText above consumed the error, so LastError now reads 0.
  EXPECT_EQ(b->LastError(), 0u) << "reading the error resets it";
  EXPECT_EQ(b->ResultText().rfind("DEVICE ERROR 3072 [", 0), 0u) << b->ResultText();
  // 54 is two WRITEs of 27 sectors each.
  EXPECT_EQ(b->WrittenSectors(), 54u) << "the two writes before the failed one";
  // The partly written first track is closed into the session, and the second is never started.
  EXPECT_NE(disc().find("1 closed session, 1 track"), std::string::npos) << disc();

  // The first WRITE of the next burn fails: the empty session is not closed, so the disc
  // stays open for another.
  b->ClearTracks();
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
  // Now the very first WRITE fails. The disc keeps its one closed session from before and is left
  // open.
  f.failWrite = 1;
  vbus::writeFaults(device(0), f);
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  EXPECT_TRUE(withError_);
  EXPECT_EQ(b->WrittenSectors(), 0u);
  EXPECT_NE(disc().find("open, 1 closed session, 1 track"), std::string::npos) << disc();
}

TEST_F(AudioBurn, DriveNotReadyForAWhileLosesNothing) {
  // Writer 1 writes in real time, so the burn is still running when the fault is set.
  auto b = burner(1, vbus::MediumKind::CdR80);
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
  ASSERT_TRUE(b->AddTrack(files().file("b.mp3"), 0, 150));
  b->Verify = true;
  ASSERT_TRUE(b->StartWrite());
  waitWriting(*b);
  vbus::Faults f;
  // The next 8 commands get 2/04/01 (becoming ready). The burn must retry them all and lose no
  // sector, as the verify shows.
  f.notReady = 8; // 2/04/01 to whatever comes next: WRITEs, the next track's commands
  vbus::writeFaults(device(1), f);
  waitDone();
  ASSERT_FALSE(withError_) << b->ResultText();
  EXPECT_EQ(vbus::readFaults(device(1)).notReady, 0u) << "every NOT READY was answered";
  ASSERT_EQ(b->VerifyResults().size(), 2u);
  for (const auto& v : b->VerifyResults()) EXPECT_TRUE(v.Identical) << v.Track << " " << v.Problem;
}

TEST_F(AudioBurn, AbortStopsWritingAndClosesWhatWasWritten) {
  auto b = burner(1, vbus::MediumKind::CdR80);
  ASSERT_TRUE(b->AddTrack(files().file("long.wav"), 0, 150));
  ASSERT_TRUE(b->StartWrite());
  waitWriting(*b);
  b->AbortWrite();
  waitDone();
  EXPECT_TRUE(withError_);
  EXPECT_EQ(b->ResultText(), "ABORTED BY USER");
  // long.wav's 20 s is 1,500 sectors, so fewer than that means the abort cut the track short.
  EXPECT_LT(b->WrittenSectors(), 1500u);
  // What was written before the abort stands as one closed track.
  EXPECT_NE(disc(1).find("1 closed session, 1 track"), std::string::npos) << disc(1);
}

TEST_F(AudioBurn, FileGoneMidBurnEndsWithAnErrorAfterTheTracksBeforeIt) {
  auto b = burner(0, vbus::MediumKind::CdR80);
  TempDir dir;
  const std::string gone = dir.file("gone.wav");
  // The copy exists when AddTrack runs and is removed before StartWrite, so opening it during the
  // burn fails.
  fs::copy_file(files().file("a.wav"), gone);
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
  ASSERT_TRUE(b->AddTrack(gone, 0, 150));
  ASSERT_TRUE(b->AddTrack(files().file("b.mp3"), 0, 150));
  fs::remove(gone);
  ASSERT_TRUE(b->StartWrite());
  waitDone();
  EXPECT_TRUE(withError_);
  EXPECT_EQ(b->LastErrorText(), "CAN'T OPEN FILE FOR READ");
  EXPECT_NE(b->ResultText().find("gone.wav"), std::string::npos) << b->ResultText();
  // Only track 1, written before the missing file, is on the disc, closed.
  EXPECT_NE(disc().find("1 closed session, 1 track"), std::string::npos) << disc();

  // The first file gone: nothing is written at all.
  auto c = burner(0, vbus::MediumKind::CdR80);
  fs::copy_file(files().file("a.wav"), gone);
  ASSERT_TRUE(c->AddTrack(gone, 0, 150));
  fs::remove(gone);
  ASSERT_TRUE(c->StartWrite());
  waitDone();
  EXPECT_TRUE(withError_);
  EXPECT_NE(disc().find("blank"), std::string::npos) << disc();
}

TEST_F(AudioBurn, EraseByMedium) {
  struct Case {
    vbus::MediumKind kind;
    bool ok;
    const char* after;
  };
  // after is a substring the disc description must contain afterwards; "" matches anything. The
  // CD-R cannot be erased, so it ends with an error and stays blank.
  for (const Case& c :
       {Case{vbus::MediumKind::CdRw80, true, "blank"}, Case{vbus::MediumKind::DvdPlusRw, true, ""},
        Case{vbus::MediumKind::DvdRw, true, "dvd-rw"}, Case{vbus::MediumKind::DvdRam, true, ""},
        Case{vbus::MediumKind::CdR80, false, "blank"}}) {
    auto b = burner(0, c.kind);
    // The CD-RW is recorded first, so the erase has something to blank.
    if (c.kind == vbus::MediumKind::CdRw80) {
      ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
      ASSERT_TRUE(b->StartWrite());
      waitDone();
      ASSERT_FALSE(withError_);
    }
    std::atomic<bool> background{false};
    ASSERT_TRUE(b->StartErase(true));
    loop_.runUntil(
        [&] {
          // The state is sampled on each pass of the loop, because the background format phase
          // passes and must be caught while it lasts.
          background = background || b->ActivityState() == aaBackgroundFormat;
          return done_.load();
        },
        5);
    done_ = false;
    EXPECT_EQ(withError_, !c.ok) << disc() << " " << b->ResultText();
    EXPECT_NE(disc().find(c.after), std::string::npos) << disc();
    EXPECT_EQ(background, c.kind == vbus::MediumKind::DvdPlusRw);
    // Every case, failed or not, ends idle.
    EXPECT_EQ(b->ActivityState(), aaIdle);
  }
}

TEST_F(AudioBurn, CheckCountsTracksAndRoom) {
  auto b = burner(0, vbus::MediumKind::CdR80);
  // 99 one-sector tracks are the limit of an audio CD.
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 1, 150));
  EXPECT_EQ(b->CheckTracks(), "");
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 1, 150));
  EXPECT_EQ(b->CheckTracks(), "TOO MANY TRACKS: 100 (AN AUDIO CD HOLDS 99)");

  b->ClearTracks();
  EXPECT_EQ(b->TotalSectors(), 0u);
  const int32_t free = b->FreeSectors();
  EXPECT_GT(free, 359000);
  // (free - 300) + 150 sectors plus track 1's 150-sector pause is exactly free. Track 2's pause is
  // 0. One more sector needs free + 1.
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), static_cast<uint32_t>(free) - 300, 150));
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 150, 0));
  EXPECT_EQ(b->CheckTracks(), "") << "sectors and pauses fill the disc exactly";
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 1, 0));
  EXPECT_EQ(b->CheckTracks(), "THE TRACKS NEED " + std::to_string(free + 1) + " SECTORS; THE DISC HAS " +
                                  std::to_string(free) + " FREE");
  // A file that does not exist is refused by AddTrack itself.
  EXPECT_FALSE(b->AddTrack(files().file("missing.wav"), 0, 150)) << "not an audio file";

  auto d = burner(0, vbus::MediumKind::DvdPlusR);
  ASSERT_TRUE(d->AddTrack(files().file("a.wav"), 0, 150));
  // A DVD+R is not a writable CD, so CheckTracks refuses it.
  EXPECT_EQ(d->CheckTracks(), "NO WRITABLE CD IN THE DRIVE");
}

TEST_F(AudioBurn, BurnJobReportsProgressAndItsEnd) {
  auto b = burner(1, vbus::MediumKind::CdR80);
  ASSERT_TRUE(b->AddTrack(files().file("a.wav"), 0, 150));
  ASSERT_TRUE(b->AddTrack(files().file("b.mp3"), 0, 150));
  TAudioBurnJob job(*b);
  platform::JobResult result;
  bool finished = false;
  job.onFinished = [&](const platform::JobResult& r) {
    result = r;
    finished = true;
  };
  ASSERT_TRUE(job.start());
  bool sawWriting = false;
  loop_.runUntil(
      [&] {
        const auto p = job.progress();
        // A progress is accepted only if it is in the Writing phase, names a track and totals the
        // burner's TotalSectors.
        if (p.phase == "Writing" && p.item.rfind("track ", 0) == 0 && p.total == b->TotalSectors())
          sawWriting = true;
        return finished;
      },
      5);
  EXPECT_TRUE(result.ok()) << result.error;
  EXPECT_TRUE(sawWriting);
  // At the end, progress done equals the sectors written.
  EXPECT_EQ(job.progress().done, b->WrittenSectors());

  // A job destroyed mid-burn stops it and delivers nothing afterwards.
  auto c = burner(1, vbus::MediumKind::CdR80);
  ASSERT_TRUE(c->AddTrack(files().file("long.wav"), 0, 150));
  {
    TAudioBurnJob second(*c);
    second.onFinished = [](const platform::JobResult&) {
      ADD_FAILURE() << "no completion after destruction";
    };
    ASSERT_TRUE(second.start());
    waitWriting(*c);
  }
  EXPECT_FALSE(c->Working());
  drain(); // whatever was queued runs now, and must not complete
}

TEST_F(AudioBurn, BurnerDestroyedMidBurnJoinsItsThreads) {
  auto b = burner(1, vbus::MediumKind::CdR80);
  ASSERT_TRUE(b->AddTrack(files().file("long.wav"), 0, 150));
  b->OnWriteDone = [](TKesAudioCDBurner*, uint16_t, bool) { ADD_FAILURE() << "no event after destruction"; };
  ASSERT_TRUE(b->StartWrite());
  waitWriting(*b);
  // The burner's destructor joins its threads. The drain then shows that no OnWriteDone arrives
  // afterwards.
  b.reset();
  drain();
}

TEST_F(AudioBurn, DeviceContext) {
  TKesAudioCDBurner b;
  ASSERT_TRUE(b.InitializeDevices());
  // Three writers are on the bus, so the valid indices are 0 to 2.
  ASSERT_EQ(b.DeviceCount(), 3);
  EXPECT_EQ(b.DeviceDescription(0), "0:0:0,vsr0: VANTOR   VIRTUAL WRITER   1.00 ");
  EXPECT_EQ(b.DeviceDescription(1).rfind("0:1:0,vsr1: ", 0), 0u);
  EXPECT_FALSE(b.SelectDeviceIndex(3)) << "an index equal to the count";
  // Nothing was selected yet, so the failed call leaves the selection at -1.
  EXPECT_EQ(b.Device().SelectedIndex(), -1) << "and the selection unchanged";
  ASSERT_TRUE(b.SelectDeviceIndex(0));
  EXPECT_EQ(b.Device().Vendor, "VANTOR  ");
  EXPECT_GT(b.Device().MaxWriteFactor, 0);

  struct Kind {
    vbus::MediumKind kind;
    TAudioMediaType type;
  };
  for (const Kind& k :
       {Kind{vbus::MediumKind::CdR80, amtCdR}, Kind{vbus::MediumKind::CdRw74, amtCdRw},
        Kind{vbus::MediumKind::DvdPlusRw, amtDvdPlusRw}, Kind{vbus::MediumKind::DvdRw, amtDvdRwSequential},
        Kind{vbus::MediumKind::DvdRam, amtDvdRam}, Kind{vbus::MediumKind::DvdR, amtDvdR}}) {
    dt::insertDisc(device(0), k.kind);
    EXPECT_EQ(b.Device().MediaType(), k.type) << static_cast<int>(k.kind);
  }

  // NOT READY: the last sense code is kept until read, and reading resets it.
  b.Device().TestUnitReady();
  vbus::Faults f;
  // One NOT READY: the first TEST UNIT READY fails and the second succeeds. The code 04/01 from
  // the failure survives the success, is returned once by LastError, and is then cleared.
  f.notReady = 1;
  vbus::writeFaults(device(0), f);
  EXPECT_FALSE(b.Device().TestUnitReady());
  EXPECT_FALSE(b.Device().Busy());
  EXPECT_TRUE(b.Device().TestUnitReady());
  EXPECT_EQ(b.LastError(), 0x0401u);
  EXPECT_EQ(b.LastError(), 0u);
  EXPECT_EQ(b.LastErrorText(), "NO ERROR");
}

TEST(TCacheThread, TracksDecodedAheadComeInDiscOrderAtTheirLength) {
  // Two decoders and the smallest cache: the tracks after the one being taken are decoded
  // ahead, and still come to the writer in order, each whole, each starting a block.
  TempDir dir;
  // Track i has the given sectors and a pause of i, so a block's pause shows which track it came
  // from.
  const uint32_t sectors[] = {30, 1, 64, 5, 40};
  std::vector<TAudioTrack> tracks;
  for (size_t i = 0; i < std::size(sectors); ++i) {
    TAudioTrack t;
    t.Path = dir.file("t" + std::to_string(i) + ".wav");
    writeFile(t.Path, waveFile(noise(size_t{sectors[i]} * kSector, static_cast<unsigned>(i))));
    t.Sectors = sectors[i];
    t.AudioPause = static_cast<uint16_t>(i);
    tracks.push_back(t);
  }
  // A cache size of 0 and two decoders.
  TCacheThread cache(tracks, 0, 2);
  EXPECT_EQ(cache.Decoders(), 2u);
  cache.Start();
  cache.WaitReady();
  std::vector<uint32_t> got(std::size(sectors), 0);
  int last = -1;
  TCacheBlock block;
  TCacheThread::Take take;
  while ((take = cache.TakeBlock(block)) == TCacheThread::Take::Block) {
    // Track numbers never go back, and TrackStart is set exactly on a track's first block.
    ASSERT_GE(block.Track, last);
    EXPECT_EQ(block.TrackStart, block.Track != last) << block.Track;
    if (block.TrackStart) {
      EXPECT_EQ(block.AudioPause, block.Track);
    }
    const auto t = static_cast<size_t>(block.Track);
    const Bytes source = noise(size_t{sectors[t]} * kSector, static_cast<unsigned>(t));
    // Each block is compared with the regenerated noise at the offset where that track has got to
    // so far.
    ASSERT_EQ(0, std::memcmp(block.Data.data(), source.data() + size_t{got[t]} * kSector, block.Length));
    got[t] += block.Length / kSector;
    last = block.Track;
  }
  EXPECT_EQ(take, TCacheThread::Take::End);
  // Every track arrived whole: the sectors received equal the sectors written.
  EXPECT_EQ(got, std::vector<uint32_t>(std::begin(sectors), std::end(sectors)));
}

TEST(AudioBurner, CacheSizeIsClamped) {
  struct Case {
    uint64_t given, kept;
  };
  // The test expects these values: 1 MiB is raised to 2 MiB, 1 GiB comes back as 64 MiB, and 100
  // MiB and 943,718,400 bytes are kept as given.
  for (const Case& c : {Case{1 << 20, 2 << 20}, Case{100ull << 20, 100ull << 20},
                        Case{1ull << 30, 64ull << 20}, Case{943718400, 943718400}}) {
    TKesAudioCDBurner b;
    b.SetCacheSize(c.given);
    EXPECT_EQ(b.CacheSize(), c.kept) << c.given;
  }
  // Capacity in blocks grows with size: 33 for 2 MiB and 33 × 32 = 1,056 for 64 MiB.
  EXPECT_EQ(TCacheThread({}, 2 << 20).Capacity(), 33u);
  EXPECT_EQ(TCacheThread({}, 64 << 20).Capacity(), 1056u);
  EXPECT_EQ(TKesAudioCDBurner::ErrorText(3), "CAN'T CREATE FILE");
  // Device errors are named by ASC << 8 | ASCQ in decimal: 0x0C00 is 3072.
  EXPECT_EQ(TKesAudioCDBurner::ErrorText(0x0C00), "DEVICE ERROR 3072");
}

} // namespace
} // namespace vantor::audiodisc::test
