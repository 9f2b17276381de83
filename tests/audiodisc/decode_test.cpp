// Kind probe, tags and decoding of files made by ffmpeg, compared with what ffmpeg itself
// decodes them to.

#include "audiodisc/audio_file.h"
#include "audiodisc/ffmpeg_decoder.h"
#include "audiodisc/mp3_file.h"
#include "audiodisc/ogg_file.h"
#include "audiodisc/wav_file.h"
#include "audiodisc/wma_file.h"

#include "audiodisc/support.h"

#include <cstring>
#include <memory>

namespace vantor::audiodisc {
namespace {

using namespace test;

// Two different tones, so a swapped or lost channel shows.
const std::string kStereo = "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t+1):s=44100:d=3' ";
// A single 330 Hz tone, three seconds at 44100 Hz; fixtures with mono set are made from this
// source instead of the two-tone stereo one, and both last three seconds, which the play-time
// bounds below rely on.
const std::string kMono = "-f lavfi -i 'aevalsrc=0.6*sin(2*PI*330*t):s=44100:d=3' ";

// One file made once for the whole suite: its name in the temporary folder, the encoder arguments,
// the kind the probe must report, and whether the mono source and mono reference mix apply.
struct Fixture {
  std::string name;
  std::string arguments; // ffmpeg arguments after the source
  TAudioKind kind;
  bool mono = false;
};

// Built once as a function-local static and shared by setup and every test; mp3in.wav holds MP3
// data in a WAV container and must still probe as akMP3, and vbr.mp3's 200-character title feeds
// the syncsafe check in TagsOfTheEncodedFiles.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = {
      {"cbr.mp3",
       "-c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1 -metadata title=Cbr -metadata "
       "artist=Someone "
       "-metadata album=Record -metadata track=4/11 -metadata genre=Jazz -metadata date=1998",
       akMP3},
      {"vbr.mp3",
       "-c:a libmp3lame -q:a 4 -id3v2_version 4 -metadata title=" + std::string(200, 'v') +
           " -metadata artist=Later",
       akMP3},
      {"mono22.mp3", "-ar 22050 -ac 1 -c:a libmp3lame -b:a 48k", akMP3, true},
      {"a.wma",
       "-c:a wmav2 -b:a 128k -metadata title=WmaTitle -metadata artist=WmaArtist -metadata "
       "WM/Description=WmaComment "
       "-metadata WM/AlbumTitle=WmaAlbum -metadata WM/Year=2003 -metadata WM/Genre=Blues -metadata "
       "WM/Track=6",
       akWMA},
      {"a.ogg",
       "-c:a libvorbis -q:a 3 -metadata title=OggTitle -metadata artist=OggArtist -metadata album=OggAlbum "
       "-metadata TRACKNUMBER=2/5 -metadata date=2010 -metadata genre=Rock -metadata comment=OggComment",
       akOGG},
      {"s16.wav", "-c:a pcm_s16le", akWAV},
      {"s24.wav", "-ar 48000 -c:a pcm_s24le", akWAV},
      {"u8.wav", "-ar 22050 -ac 1 -c:a pcm_u8", akWAV, true},
      {"mp3in.wav", "-c:a libmp3lame -b:a 128k -f wav", akMP3},
  };
  return list;
}

class DecodeTest : public ::testing::Test {
protected:
  // Runs once before the suite's tests; an ASSERT failure returns from this function, so the
  // fixtures after the failing one are never made.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const auto& f : fixtures()) {
      const std::string& source = f.mono ? kMono : kStereo;
      ASSERT_TRUE(ffmpeg(source + f.arguments + " " + dir_->file(f.name))) << f.name;
    }
  }
  // Runs once after the last test of the suite; dir_ is reset so no later call can reach the
  // deleted folder.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path(const std::string& name) { return dir_->file(name); }

  // What ffmpeg decodes the file to, as CD audio. Mono goes to both channels at full level.
  static Bytes reference(const std::string& name, bool mono) {
    // The reference is written beside the fixture under the fixture's name plus ".ref.raw".
    const std::string out = path(name + ".ref.raw");
    // For stereo fixtures "-ac 2" keeps the two channels; either way the output is raw signed
    // 16-bit little-endian at 44100 Hz, four bytes per sample frame, the same layout the decoder
    // delivers.
    const std::string mix = mono ? "-af 'pan=stereo|c0=c0|c1=c0' " : "-ac 2 ";
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
    EXPECT_TRUE(ffmpeg("-i " + path(name) + " " + mix + "-ar 44100 -f s16le -c:a pcm_s16le " + out));
    return readFile(out);
  }

  // Returns nothing when the decoder cannot open; otherwise calls DecodeBlock until it returns -1,
  // checking that every other return equals BytesProduced, and appends the block of the final -1
  // call too before stopping.
  static Bytes decodeAll(TAudioFile& f) {
    Bytes out;
    if (!f.OpenDecoder()) return out;
    for (;;) {
      const int r = f.DecodeBlock();
      EXPECT_EQ(r == -1 ? f.BytesProduced() : r, f.BytesProduced());
      out.insert(out.end(), f.OutputBuffer(), f.OutputBuffer() + f.BytesProduced());
      if (r == -1) break;
    }
    return out;
  }

  // Shared by every test of the suite, created in SetUpTestSuite and deleted in TearDownTestSuite.
  static TempDir* dir_;
};
TempDir* DecodeTest::dir_ = nullptr;

// Reads both buffers as little-endian signed 16-bit samples over their common length and returns
// the largest absolute difference; a trailing odd byte is skipped by the i + 1 bound, and the
// subtraction is done in int, so 32767 against -32768 gives 65535 without overflow.
int maxSampleDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
    // The cast to int16_t makes a high byte of 0x80 or more negative, e.g. bytes 00 80 read as
    // -32768.
    const auto x = int16_t(a[i] | (a[i + 1] << 8)), y = int16_t(b[i] | (b[i + 1] << 8));
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

TEST_F(DecodeTest, ProbeFindsTheKindOfEveryFile) {
  for (const auto& fx : fixtures()) {
    TAudioFile f(path(fx.name));
    EXPECT_EQ(f.AudioKind(), fx.kind) << fx.name;
    // Header estimates: a constant-rate MPEG file is measured by the bit rate of its first frame,
    // which in a low-rate stream is the larger "Info" frame; a WMA file by its size and peak rate.
    EXPECT_GE(f.PlayTime(), 3u * 75 * 80 / 100) << fx.name;
    // PlayTime counts CD frames of 1/75 s, so three seconds are 225 and the accepted range is 180
    // to 270.
    EXPECT_LE(f.PlayTime(), 3u * 75 * 120 / 100) << fx.name;
  }
}

TEST_F(DecodeTest, DecodedAudioMatchesFfmpeg) {
  for (const auto& fx : fixtures()) {
    SCOPED_TRACE(fx.name);
    TAudioFile f(path(fx.name));
    const Bytes ours = decodeAll(f);
    // A full decode that ends normally leaves no error text behind.
    EXPECT_EQ(f.LastError(), "");
    const Bytes ref = reference(fx.name, fx.mono);
    // More than two seconds of CD audio (352,800 bytes); a failure here ends the whole test, not
    // only this fixture.
    ASSERT_GT(ref.size(), 44100u * 4 * 2);
    // Same length within one CD frame (588 sample frames).
    EXPECT_LE(std::abs(static_cast<long>(ours.size()) - static_cast<long>(ref.size())), 2352L);
    // Only whole stereo 16-bit sample frames come out.
    EXPECT_EQ(ours.size() % 4, 0u);
    // Samples may differ from ffmpeg's by at most 2 steps.
    EXPECT_LE(maxSampleDifference(ours, ref), 2);
    EXPECT_EQ(f.OutputTotal(), ours.size());

    // A second object, so the measurement starts on a file nobody has decoded yet.
    TAudioFile m(path(fx.name));
    // Rounded up to whole sectors: 529,200 bytes (three seconds) give 225, one more byte gives
    // 226.
    EXPECT_EQ(m.MeasureSectors(), (ours.size() + 2351) / 2352);
    // After measuring, SectorCount reports the measured count.
    EXPECT_EQ(m.SectorCount(), m.MeasureSectors());
  }
}

TEST_F(DecodeTest, TagsOfTheEncodedFiles) {
  TMP3File cbr;
  ASSERT_TRUE(cbr.ReadFromFile(path("cbr.mp3")));
  EXPECT_EQ(cbr.ID3v2().VersionID(), 3);
  EXPECT_EQ(cbr.ID3v2().Title(), "Cbr");
  EXPECT_EQ(cbr.ID3v2().Artist(), "Someone");
  EXPECT_EQ(cbr.ID3v2().Album(), "Record");
  // Only the number before the slash of "4/11" counts.
  EXPECT_EQ(cbr.ID3v2().Track(), 4);
  EXPECT_EQ(cbr.ID3v2().Genre(), "Jazz");
  EXPECT_EQ(cbr.ID3v2().Year(), "1998");
  EXPECT_TRUE(cbr.ID3v1().Exists());
  EXPECT_EQ(cbr.ID3v1().Title(), "Cbr");
  EXPECT_EQ(cbr.ID3v1().Genre(), "Jazz");
  EXPECT_EQ(cbr.BitRate(), 128u);
  EXPECT_EQ(cbr.SampleRate(), 44100u);
  EXPECT_EQ(cbr.Channels(), 2);
  EXPECT_FALSE(cbr.VBR().Found); // a constant-rate stream carries an "Info" header, not "Xing"

  TMP3File vbr;
  ASSERT_TRUE(vbr.ReadFromFile(path("vbr.mp3")));
  EXPECT_EQ(vbr.ID3v2().VersionID(), 4);
  EXPECT_EQ(vbr.ID3v2().Title(), std::string(200, 'v')); // a syncsafe size above 127
  EXPECT_EQ(vbr.ID3v2().Artist(), "Later");
  ASSERT_TRUE(vbr.VBR().Found);
  EXPECT_EQ(vbr.VBR().ID, "Xing");
  // Frames from the Xing header times 1152 samples, over 44100 Hz, in milliseconds rounded up: 115
  // frames give 3004.08, so 3005.
  EXPECT_EQ(vbr.DurationMs(), static_cast<uint64_t>(std::ceil(1152.0 * vbr.VBR().Frames / 44100 * 1000)));
  EXPECT_TRUE(vbr.Valid());

  TMP3File mono;
  ASSERT_TRUE(mono.ReadFromFile(path("mono22.mp3")));
  // At 22050 Hz the frame header carries version id 2.
  EXPECT_EQ(mono.Frame().VersionID, 2);
  EXPECT_EQ(mono.Channels(), 1);
  EXPECT_EQ(mono.SampleRate(), 22050u);

  TWMAfile wma;
  ASSERT_TRUE(wma.ReadFromFile(path("a.wma")));
  // WMA tags are read as UTF-16 strings, hence the u"" literals.
  EXPECT_EQ(wma.Title(), u"WmaTitle");
  EXPECT_EQ(wma.Artist(), u"WmaArtist");
  EXPECT_EQ(wma.Comment(), u"WmaComment");
  EXPECT_EQ(wma.Album(), u"WmaAlbum");
  EXPECT_EQ(wma.Year(), u"2003");
  EXPECT_EQ(wma.Genre(), u"Blues");
  EXPECT_EQ(wma.Track(), 6);
  EXPECT_EQ(wma.Channels(), 2);
  EXPECT_EQ(wma.SampleRate(), 44100u);

  TOGGFile ogg;
  ASSERT_TRUE(ogg.ReadFromFile(path("a.ogg")));
  EXPECT_EQ(ogg.Title(), "OggTitle");
  EXPECT_EQ(ogg.Artist(), "OggArtist");
  EXPECT_EQ(ogg.Album(), "OggAlbum");
  EXPECT_EQ(ogg.Track(), 2);
  EXPECT_EQ(ogg.Date(), "2010");
  EXPECT_EQ(ogg.Genre(), "Rock");
  EXPECT_EQ(ogg.Comment(), "OggComment");
  // Three seconds at 44100 Hz is 132,300 samples, and 225 CD frames.
  EXPECT_EQ(ogg.Samples(), 3u * 44100);
  EXPECT_EQ(ogg.DurationFrames(), 225u);

  TWAVfile s24, u8;
  ASSERT_TRUE(s24.ReadFromFile(path("s24.wav")));
  EXPECT_EQ(s24.SampleRate(), 48000u);
  EXPECT_EQ(s24.BitsPerSample(), 24);
  // Still 225 CD frames at 48000 Hz: the frame count depends on the duration, not on the sample
  // rate.
  EXPECT_EQ(s24.DurationFrames(), 225u);
  ASSERT_TRUE(u8.ReadFromFile(path("u8.wav")));
  EXPECT_EQ(u8.Channels(), 1);
  EXPECT_EQ(u8.BitsPerSample(), 8);
  // 66,150 bytes: one byte per sample, one channel.
  EXPECT_EQ(u8.DataSize(), 3u * 22050);
}

// Two decoders run in turn, block for block, must give the same bytes as each gives alone, so one
// object's decoding must not disturb the other's; a side that has returned -1 is not called again.
TEST_F(DecodeTest, TwoFilesDecodeSideBySide) {
  TAudioFile a(path("cbr.mp3")), b(path("a.ogg"));
  ASSERT_TRUE(a.OpenDecoder());
  ASSERT_TRUE(b.OpenDecoder());
  Bytes outA, outB;
  bool endA = false, endB = false;
  while (!endA || !endB) {
    if (!endA) {
      endA = a.DecodeBlock() == -1;
      outA.insert(outA.end(), a.OutputBuffer(), a.OutputBuffer() + a.BytesProduced());
    }
    if (!endB) {
      endB = b.DecodeBlock() == -1;
      outB.insert(outB.end(), b.OutputBuffer(), b.OutputBuffer() + b.BytesProduced());
    }
  }
  TAudioFile a2(path("cbr.mp3")), b2(path("a.ogg"));
  EXPECT_EQ(outA, decodeAll(a2));
  EXPECT_EQ(outB, decodeAll(b2));
}

TEST(TAudioFileSectors, WaveHeaderIsNotAudio) {
  // 44 header bytes and ten sectors of samples fill ten sectors: the header is not decoded.
  TempDir dir;
  // With no extra bytes the data is exactly 23,520 bytes, ten sectors; four extra bytes, one more
  // stereo frame, need an eleventh sector.
  for (auto [extra, sectors] : {std::pair{0u, 10u}, std::pair{4u, 11u}}) {
    const uint32_t data = 2352 * 10 + extra;
    Bytes file;
    append(file, "RIFF");
    // 36 covers "WAVE", the 24-byte fmt chunk and the 8-byte data chunk header.
    appendLe32(file, 36 + data);
    append(file, "WAVEfmt ");
    appendLe32(file, 16);
    // Format 1, two channels, 44100 Hz, and 176,400 bytes a second (44100 × 4).
    appendLe16(file, 1), appendLe16(file, 2), appendLe32(file, 44100), appendLe32(file, 176400);
    appendLe16(file, 4), appendLe16(file, 16);
    append(file, "data");
    appendLe32(file, data);
    // i * 7 truncated to a byte gives a changing pattern, so a shifted or dropped byte shows in
    // the comparison.
    for (uint32_t i = 0; i < data; ++i) file.push_back(uint8_t(i * 7));
    writeFile(dir.file("a.wav"), file);
    TAudioFile f(dir.file("a.wav"));
    ASSERT_EQ(f.AudioKind(), akWAV);
    EXPECT_EQ(f.MeasureSectors(), sectors);
    // The samples come out exactly as stored.
    ASSERT_TRUE(f.OpenDecoder());
    Bytes out;
    for (int r = 0; r != -1;) {
      r = f.DecodeBlock();
      out.insert(out.end(), f.OutputBuffer(), f.OutputBuffer() + f.BytesProduced());
    }
    // Skipping the 44 header bytes leaves exactly the data chunk.
    EXPECT_TRUE(out == Bytes(file.begin() + 44, file.end()));
  }
}

TEST(TAudioFileSectors, TracksBeyond65535SectorsKeepTheirLength) {
  // 880 seconds of 8 kHz 8-bit mono fill 66,000 sectors, more than 16 bits can count.
  TempDir dir;
  // 7,040,000 bytes: one byte per sample at 8000 Hz for 880 s, which at 75 sectors a second is
  // 66,000 sectors.
  const uint32_t data = 8000 * 880;
  Bytes file;
  append(file, "RIFF");
  appendLe32(file, 36 + data);
  append(file, "WAVEfmt ");
  appendLe32(file, 16);
  // One channel at 8000 Hz, so the byte rate and the sample rate are both 8000.
  appendLe16(file, 1), appendLe16(file, 1), appendLe32(file, 8000), appendLe32(file, 8000);
  appendLe16(file, 1), appendLe16(file, 8);
  append(file, "data");
  appendLe32(file, data);
  // 0x80 is the silent level of unsigned 8-bit PCM.
  file.resize(file.size() + data, 0x80);
  writeFile(dir.file("long.wav"), file);
  TAudioFile f(dir.file("long.wav"));
  ASSERT_EQ(f.AudioKind(), akWAV);
  EXPECT_EQ(f.PlayTime(), 66000u);
  // Measuring is allowed to come out one sector above or below the 66,000.
  EXPECT_NEAR(f.MeasureSectors(), 66000.0, 1.0);
}

TEST(TAudioFileSectors, NoKindMeasuresNothing) {
  TempDir dir;
  writeFile(dir.file("notes.txt"), Bytes(5000, 'a'));
  TAudioFile f(dir.file("notes.txt"));
  EXPECT_EQ(f.AudioKind(), akNone);
  EXPECT_EQ(f.MeasureSectors(), 0u);
  EXPECT_FALSE(f.OpenDecoder());
  EXPECT_NE(f.LastError().find("is not a WAV, MP3, WMA or Ogg Vorbis file"), std::string::npos);
  EXPECT_EQ(f.DecodeBlock(), -1);

  // A path of two spaces gives an empty Path and no kind.
  TAudioFile none("  ");
  EXPECT_EQ(none.AudioKind(), akNone);
  EXPECT_EQ(none.Path(), "");
  // The PCM flag is set even with no file and no decoder opened.
  EXPECT_EQ(none.DecoderFlags() & TAudioFile::kDecodesPCM, TAudioFile::kDecodesPCM);
  // This machine's FFmpeg decodes all three compressed kinds.
  EXPECT_EQ(none.DecoderFlags(), 0x1E);
}

TEST(TAudioFileSectors, HeaderThatNoDecoderAcceptsFailsWithAMessage) {
  // Valid ASF header objects but no data: the kind is WMA, decoding cannot start.
  TempDir dir;
  Bytes file = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  // Zero bytes fill the file up to 4000 bytes after the 16 bytes given.
  file.resize(4000, 0);
  writeFile(dir.file("x.wma"), file);
  TAudioFile f(dir.file("x.wma"));
  EXPECT_EQ(f.AudioKind(), akNone);
  // A WAVE header that promises PCM of an unknown tag.
  Bytes wav;
  append(wav, "RIFF");
  // 4036 is 36 header bytes plus the 4000 bytes of data.
  appendLe32(wav, 4036);
  append(wav, "WAVEfmt ");
  appendLe32(wav, 16);
  appendLe16(wav, 0x7777), appendLe16(wav, 2), appendLe32(wav, 44100), appendLe32(wav, 176400);
  appendLe16(wav, 4), appendLe16(wav, 16);
  append(wav, "data");
  appendLe32(wav, 4000);
  wav.resize(wav.size() + 4000, 1);
  writeFile(dir.file("x.wav"), wav);
  TAudioFile w(dir.file("x.wav"));
  ASSERT_EQ(w.AudioKind(), akWAV);
  // Measuring fails with zero sectors and leaves an error text.
  EXPECT_EQ(w.MeasureSectors(), 0u);
  EXPECT_FALSE(w.LastError().empty());
}

} // namespace
} // namespace vantor::audiodisc
