/*
 * Tests the MPEG audio header decoder and TMP3File against synthetic streams that are built in
 * memory and written to temporary files. The frames helper repeats one header, padded with filler
 * up to its decoded frame length. Each TMP3File test writes such a stream, sometimes with leading
 * zeros, an embedded Xing or VBRI block, an encoder mark or an ID3v1 tag. It then reads the file
 * back with ReadFromFile and checks the frame found, the VBR data, the rates and the durations.
 */
#include "audiodisc/mp3_file.h"

#include "audiodisc/support.h"

#include <cstring>

namespace vantor::audiodisc {
namespace {

using namespace test;

// MPEG-1 Layer III, 128 kbit/s, 44,100 Hz, joint stereo: 417-byte frames.
const uint8_t kHeader128[4] = {0xFF, 0xFB, 0x90, 0x40};

// Builds count identical frames of FrameLength bytes each, with the header in the first four bytes
// and 0x11 in the rest; with the default header a frame is 417 bytes, so 100 frames make 41,700
// bytes.
Bytes frames(int count, const uint8_t* header = kHeader128) {
  const uint32_t length = mpeg::FrameLength(mpeg::DecodeHeader(header));
  Bytes out;
  for (int i = 0; i < count; ++i) {
    Bytes f(length, 0x11);
    std::memcpy(f.data(), header, 4);
    append(out, f);
  }
  return out;
}

TEST(MPEGHeader, TestAndFrameLengths) {
  const struct {
    uint8_t b[4];
    bool valid;
    uint32_t length;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x40}, true, 417},  // MPEG-1 L3 128k 44.1k
      {{0xFF, 0xFB, 0x92, 0x40}, true, 418},  // padded
      {{0xFF, 0xFB, 0xE0, 0xC0}, true, 1044}, // 320k
      {{0xFF, 0xF3, 0x80, 0xC0}, true, 208},  // MPEG-2 L3 64k 22.05k mono
      {{0xFF, 0xFF, 0xC0, 0x00}, true, 417},  // MPEG-1 L1 384k 44.1k (48 * 384000 / 44100)
      {{0xFF, 0xE3, 0x80, 0xC0}, true, 417},  // MPEG-2.5 L3 64k 11.025k mono
      {{0xFF, 0xFB, 0x00, 0x40}, false, 0},   // free format
      {{0xFF, 0xFB, 0xF0, 0x40}, false, 0},   // bit rate index 15
      {{0xFF, 0xFB, 0x9C, 0x40}, false, 0},   // sample rate index 3
      {{0xFF, 0xEB, 0x90, 0x40}, false, 0},   // reserved version
      {{0xFF, 0xF9, 0x90, 0x40}, false, 0},   // layer 0
      {{0xFF, 0xFB, 0x90, 0x42}, false, 0},   // emphasis 2
      {{0xFE, 0xFB, 0x90, 0x40}, false, 0},
  };
  // Lengths follow integer division: 144 * 128000 / 44100 = 417.96 truncates to 417, and the
  // padded header adds one byte for 418; 320k gives 1044.9, so 1044; the MPEG-2 and 2.5 Layer III
  // rows use 72, so 72 * 64000 / 22050 gives 208 and 72 * 64000 / 11025 gives 417.
  for (const auto& c : cases) {
    EXPECT_EQ(mpeg::IsFrameHeader(c.b), c.valid) << std::hex << int(c.b[1]) << " " << int(c.b[2]);
    if (c.valid) {
      EXPECT_EQ(mpeg::FrameLength(mpeg::DecodeHeader(c.b)), c.length);
    }
  }
  // Case 5 is the MPEG-2.5 row, so the decoded fields must show version 0, 11,025 Hz and mode 3.
  const TMPEGFrame f = mpeg::DecodeHeader(cases[5].b);
  EXPECT_EQ(f.VersionID, 0);
  EXPECT_EQ(mpeg::SampleRate(f), 11025u);
  EXPECT_EQ(f.ModeID, 3);
}

TEST(TMP3File, ReadsConstantBitRateStream) {
  TempDir dir;
  writeFile(dir.file("a.mp3"), frames(100));
  TMP3File f;
  ASSERT_TRUE(f.ReadFromFile(dir.file("a.mp3")));
  EXPECT_TRUE(f.Frame().Found);
  EXPECT_EQ(f.Frame().Position, 0u);
  EXPECT_EQ(f.Frame().Size, 417u);
  EXPECT_FALSE(f.Frame().Empty);
  EXPECT_FALSE(f.VBR().Found);
  EXPECT_EQ(f.BitRate(), 128u);
  EXPECT_EQ(f.SampleRate(), 44100u);
  EXPECT_EQ(f.Channels(), 2);
  // 41,700 bytes are 333,600 bits, which at 128 kbit/s last 2,606.25 ms; adding 127 before
  // dividing rounds this up to 2,607 ms.
  EXPECT_EQ(f.DurationMs(), (41700u * 8 + 127) / 128);
  // The two whole seconds give 150 of the 196 frames.
  EXPECT_EQ(f.DurationFrames(), 2 * 75 + 46u); // 607 ms: Ceil(607 / 13.333)
  EXPECT_TRUE(f.Valid());
}

// Each run writes lead zero bytes, three frames and 8,000 zeros; 1,729 leading bytes still let the
// start window reach the first frame, 1,730 do not, and with about 10,980 bytes in all the middle
// window begins near 5,490, among the trailing zeros.
TEST(TMP3File, FrameSearchWindowEndsAt1729) {
  TempDir dir;
  for (size_t lead : {size_t(1729), size_t(1730)}) {
    Bytes file(lead, 0);
    append(file, frames(3));
    file.resize(file.size() + 8000, 0); // the middle window holds no frames either
    writeFile(dir.file("a.mp3"), file);
    TMP3File f;
    ASSERT_TRUE(f.ReadFromFile(dir.file("a.mp3")));
    EXPECT_EQ(f.Frame().Found, lead == 1729) << lead;
    EXPECT_EQ(f.Valid(), lead == 1729) << lead;
    if (lead == 1730) {
      // A failed search leaves the object as if nothing had been read, so even FileSize is zero
      // again.
      EXPECT_EQ(f.FileSize(), 0u); // everything reset
    }
  }
}

TEST(TMP3File, MiddleWindowFindsFramesFarFromTheStart) {
  TempDir dir;
  Bytes file(6000, 0);
  append(file, frames(40));
  writeFile(dir.file("a.mp3"), file);
  TMP3File f;
  ASSERT_TRUE(f.ReadFromFile(dir.file("a.mp3")));
  ASSERT_TRUE(f.Frame().Found);
  // The middle window starts at 11,340; the first frame after it is frame 13.
  EXPECT_EQ(f.Frame().Position, 6000u + 13 * 417);
  EXPECT_TRUE(f.Valid());
}

// The third header byte 0x00 is the free-format row that IsFrameHeader rejects above, so 50
// regular 400-byte frames still give no frame.
TEST(TMP3File, FreeFormatStreamIsNotRecognised) {
  TempDir dir;
  Bytes file;
  for (int i = 0; i < 50; ++i) {
    Bytes fr(400, 0x22);
    fr[0] = 0xFF, fr[1] = 0xFB, fr[2] = 0x00, fr[3] = 0x40;
    append(file, fr);
  }
  writeFile(dir.file("free.mp3"), file);
  TMP3File f;
  ASSERT_TRUE(f.ReadFromFile(dir.file("free.mp3")));
  EXPECT_FALSE(f.Frame().Found);
  EXPECT_FALSE(f.Valid());
}

TEST(TMP3File, XingAndVBRIHeadersGiveBitRateAndDuration) {
  TempDir dir;
  for (const char* id : {"Xing", "VBRI"}) {
    Bytes file = frames(20);
    // The 4-byte header plus 32 bytes of side information put the VBR block at offset 36 of the
    // first frame.
    uint8_t* v = &file[36]; // MPEG-1 stereo side information
    std::memcpy(v, id, 4);
    const bool xing = id[0] == 'X';
    Bytes counts;
    // Xing stores the frame count before the byte count and VBRI the reverse, so both layouts
    // carry 1000 frames and 4,000,000 bytes; the pair starts 8 bytes in for Xing and 10 for VBRI.
    appendBe32(counts, xing ? 1000 : 4000000); // Xing frames / VBRI bytes
    appendBe32(counts, xing ? 4000000 : 1000);
    std::memcpy(v + (xing ? 8 : 10), counts.data(), 8);
    if (xing) {
      // The Xing scale sits at v[119] with the vendor string right after it; the VBRI scale sits
      // at v[9].
      v[119] = 57;
      std::memcpy(v + 120, "LAME3.99", 8);
    } else {
      v[9] = 75;
    }
    writeFile(dir.file("v.mp3"), file);
    TMP3File f;
    ASSERT_TRUE(f.ReadFromFile(dir.file("v.mp3")));
    ASSERT_TRUE(f.VBR().Found) << id;
    EXPECT_EQ(f.VBR().ID, id);
    EXPECT_EQ(f.VBR().Frames, 1000u);
    EXPECT_EQ(f.VBR().Bytes, 4000000u);
    EXPECT_EQ(f.VBR().Scale, xing ? 57 : 75);
    if (xing) {
      EXPECT_EQ(f.VBR().VendorID, "LAME3.99");
    }
    // 4000 bytes a frame: 4000 * 44100 / 144 / 1000 = 1225 kbit/s, beyond 448: not valid.
    EXPECT_EQ(f.BitRate(), 1225u);
    EXPECT_FALSE(f.Valid());
    // 1000 frames of 1,152 samples at 44,100 Hz last 26,122.4 ms, which is reported as 26,123.
    EXPECT_EQ(f.DurationMs(), 26123u); // 1152 * 1000 / 44100 s
    EXPECT_EQ(f.Encoder(), "");        // not searched when a VBR header exists
  }
}

TEST(TMP3File, VBRBitRateRoundsHalvesToEven) {
  // 48,000 Hz: the rate is bytes a frame / 3, so 7.5 bytes give 2.5 and 10.5 give 3.5.
  const uint8_t header48[4] = {0xFF, 0xFB, 0x94, 0x40};
  TempDir dir;
  // 15 bytes over 2 frames are 7.5 bytes a frame, and a third of that is 2.5, rounded to 2; 21
  // bytes give 10.5 and 3.5, rounded to 4.
  for (auto [bytes, rate] : {std::pair{15u, 2u}, std::pair{21u, 4u}}) {
    Bytes file = frames(5, header48);
    std::memcpy(&file[36], "Xing", 4);
    Bytes counts;
    appendBe32(counts, 2);
    appendBe32(counts, bytes);
    std::memcpy(&file[44], counts.data(), 8);
    writeFile(dir.file("v.mp3"), file);
    TMP3File f;
    ASSERT_TRUE(f.ReadFromFile(dir.file("v.mp3")));
    EXPECT_EQ(f.BitRate(), rate) << bytes;
    EXPECT_FALSE(f.Valid()); // under 8 kbit/s
  }
}

TEST(TMP3File, EncoderMarkNearTheEnd) {
  TempDir dir;
  // Each mark is written 300 bytes before the end of the frames; only the first eight characters
  // of the LAME mark and the first four of the other are expected back.
  for (const std::string mark : {"LAME3.98r", "GOGO-no-coda"}) {
    Bytes file = frames(20);
    std::memcpy(&file[file.size() - 300], mark.data(), mark.size());
    Bytes tagged = file;
    Bytes v1(128, 0);
    std::memcpy(v1.data(), "TAG", 3);
    append(tagged, v1);
    // Each mark is read once from the plain stream and once from a copy with a 128-byte block
    // starting "TAG" appended, so the search must also work past an ID3v1 tag, which Exists
    // reports only for the copy.
    for (const Bytes& b : {file, tagged}) {
      writeFile(dir.file("e.mp3"), b);
      TMP3File f;
      ASSERT_TRUE(f.ReadFromFile(dir.file("e.mp3")));
      EXPECT_EQ(f.Encoder(), mark[0] == 'L' ? "LAME3.98" : "GOGO");
      EXPECT_EQ(f.ID3v1().Exists(), b.size() != file.size());
    }
  }
}

TEST(TMP3File, UnreadableAndTinyFiles) {
  TempDir dir;
  TMP3File f;
  // A missing file fails, a 2-byte file fails as well, and Valid stays false after these failed
  // reads.
  EXPECT_FALSE(f.ReadFromFile(dir.file("missing.mp3")));
  writeFile(dir.file("tiny"), Bytes{0xFF, 0xFB});
  EXPECT_FALSE(f.ReadFromFile(dir.file("tiny"))); // under the 10 bytes of a tag header
  EXPECT_FALSE(f.Valid());
}

} // namespace
} // namespace vantor::audiodisc
