// Damaged input: truncated, empty and corrupted files and impossible sizes must neither
// crash nor hang the readers and the decoder.

#include "audiodisc/audio_file.h"
#include "audiodisc/mp3_file.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wav_file.h"
#include "audiodisc/wma_file.h"

#include "audiodisc/support.h"

#include <random>

namespace vantor::audiodisc {
namespace {

using namespace test;

// Probes path with every reader and decodes it to the end; returns the sectors measured.
uint32_t exercise(const std::string& path) {
  TMP3File mp3;
  TWMAfile wma;
  TOGGFile ogg;
  TWAVfile wav;
  mp3.ReadFromFile(path);
  (void)mp3.Valid(), (void)mp3.BitRate(), (void)mp3.DurationFrames();
  wma.ReadFromFile(path);
  ogg.ReadFromFile(path);
  (void)ogg.Valid(), (void)ogg.BitRate();
  wav.ReadFromFile(path);
  (void)wav.DurationFrames();
  TAudioFile f(path);
  return f.MeasureSectors();
}

class DamagedTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string source = "-f lavfi -i 'sine=frequency=500:duration=1' -ac 2 ";
    ASSERT_TRUE(
        ffmpeg(source + "-c:a libmp3lame -q:a 5 -write_id3v1 1 -metadata title=x " + dir_->file("a.mp3")));
    ASSERT_TRUE(ffmpeg(source + "-c:a wmav2 -metadata title=x " + dir_->file("a.wma")));
    ASSERT_TRUE(ffmpeg(source + "-c:a libvorbis -metadata title=x " + dir_->file("a.ogg")));
    ASSERT_TRUE(ffmpeg(source + "-c:a pcm_s16le " + dir_->file("a.wav")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static inline TempDir* dir_ = nullptr;
  static inline const char* kNames[] = {"a.mp3", "a.wma", "a.ogg", "a.wav"};
};

TEST_F(DamagedTest, TruncatedFiles) {
  for (const char* name : kNames) {
    const Bytes whole = readFile(dir_->file(name));
    const uint32_t full = exercise(dir_->file(name));
    EXPECT_GE(full, 70u) << name; // one second, less what the decoders trim
    for (size_t cut : {size_t(0), size_t(1), size_t(4), size_t(10), size_t(27), size_t(44), size_t(100),
                       size_t(500), size_t(2000), whole.size() / 2, whole.size() - 1}) {
      const std::string path = dir_->file(std::string("cut-") + name);
      writeFile(path, Bytes(whole.begin(), whole.begin() + std::min(cut, whole.size())));
      EXPECT_LE(exercise(path), full + 1) << name << " cut at " << cut;
    }
  }
}

TEST_F(DamagedTest, GarbageBehindAValidStart) {
  std::mt19937 random(1234);
  for (const char* name : kNames) {
    const Bytes whole = readFile(dir_->file(name));
    for (size_t keep : {size_t(4), size_t(16), size_t(30), size_t(64), size_t(300)}) {
      Bytes damaged(whole.begin(), whole.begin() + std::min(keep, whole.size()));
      while (damaged.size() < whole.size()) damaged.push_back(uint8_t(random()));
      const std::string path = dir_->file(std::string("junk-") + name);
      writeFile(path, damaged);
      exercise(path);
    }
    // Scattered damage in an otherwise good file.
    Bytes damaged = whole;
    for (int i = 0; i < 40; ++i) damaged[random() % damaged.size()] = uint8_t(random());
    const std::string path = dir_->file(std::string("hit-") + name);
    writeFile(path, damaged);
    exercise(path);
  }
}

TEST_F(DamagedTest, ImpossibleSizes) {
  const Bytes mp3 = readFile(dir_->file("a.mp3"));
  // An ID3v2 tag declaring the largest size, and one whose frame sizes are all ones.
  Bytes huge{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  append(huge, mp3);
  writeFile(dir_->file("huge-tag.mp3"), huge);
  TMP3File reader;
  ASSERT_TRUE(reader.ReadFromFile(dir_->file("huge-tag.mp3")));
  EXPECT_TRUE(reader.ID3v2().Exists());
  EXPECT_EQ(reader.ID3v2().Size(), 0u); // larger than the file: the frame search starts at 0
  EXPECT_TRUE(reader.Valid());
  // The decoder skips the declared tag and finds nothing behind it; that is said, not hidden.
  TAudioFile decoded(dir_->file("huge-tag.mp3"));
  if (decoded.MeasureSectors() == 0) {
    EXPECT_FALSE(decoded.LastError().empty());
  }

  Bytes frames{'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};
  append(frames, "TIT2");
  frames.insert(frames.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  frames.resize(10 + 128, 0);
  append(frames, mp3);
  writeFile(dir_->file("huge-frame.mp3"), frames);
  exercise(dir_->file("huge-frame.mp3"));

  // ASF with a header object and every object size set to the largest value.
  Bytes wma = readFile(dir_->file("a.wma"));
  for (size_t i = 30; i + 24 < 2000 && i + 24 < wma.size(); i += 97) {
    Bytes damaged = wma;
    for (int k = 16; k < 24; ++k) damaged[i + k] = 0xFF;
    writeFile(dir_->file("size.wma"), damaged);
    exercise(dir_->file("size.wma"));
  }
  // A WAVE file whose data chunk claims four gigabytes.
  Bytes wav = readFile(dir_->file("a.wav"));
  for (size_t i = 4; i + 4 <= 200 && i + 4 <= wav.size(); i += 4) {
    Bytes damaged = wav;
    for (int k = 0; k < 4; ++k) damaged[i + k] = 0xFF;
    writeFile(dir_->file("size.wav"), damaged);
    exercise(dir_->file("size.wav"));
  }
}

TEST_F(DamagedTest, NonFilesAreRefused) {
  TAudioFile folder(dir_->file(""));
  EXPECT_EQ(folder.AudioKind(), akNone);
  TAudioFile missing(dir_->file("nothing-here.mp3"));
  EXPECT_EQ(missing.AudioKind(), akNone);
  EXPECT_EQ(missing.MeasureSectors(), 0u);
}

} // namespace
} // namespace vantor::audiodisc
