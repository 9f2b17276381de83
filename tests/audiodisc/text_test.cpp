/*
 * Checks the shared audio text helpers: CD frame counts and their minutes:seconds:frames text,
 * ID3v2 syncsafe sizes, trimming and conversion between Latin-1, UTF-16 and UTF-8, number parsing
 * and the genre table.
 */
#include "audiodisc/audio_text.h"
#include "audiodisc/genres.h"
#include "audiodisc/id3v2.h"

#include <gtest/gtest.h>

namespace vantor::audiodisc {
namespace {

// There are 75 frames a second and a partial frame rounds up: 13 ms is 0.975 frames and gives 1,
// 14 ms is 1.05 and gives 2, and 3,599,999 ms is 269,999.925 and gives 270,000.
TEST(CDFrames, FollowsTheRoundingOfTheDivisor) {
  const struct {
    uint64_t ms;
    uint32_t frames;
  } cases[] = {{0, 0},     {1, 1},     {13, 1},       {14, 2},          {999, 75},
               {1000, 75}, {1001, 76}, {60000, 4500}, {3599999, 270000}};
  for (const auto& c : cases) EXPECT_EQ(CDFrames(c.ms), c.frames) << c.ms << " ms";
}

TEST(FramesToTime, IsMinutesSecondsFrames) {
  EXPECT_EQ(FramesToTime(0), "00:00:00");
  EXPECT_EQ(FramesToTime(75 * 61 + 3), "01:01:03");
  // 65,535 frames are 873 seconds and 60 frames, that is 14 minutes and 33 seconds; the frame
  // field can show 60.
  EXPECT_EQ(FramesToTime(65535), "14:33:60");
}

TEST(Id3v2, SyncsafeSizesAreFourSevenBitGroups) {
  const uint8_t b[] = {0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x02, 0x01};
  // Each byte adds its low seven bits: four 0x7F bytes make 28 set bits, and 00 00 02 01 make 2 <<
  // 7 | 1 = 0x101.
  EXPECT_EQ(syncsafe32(b), 0x0FFFFFFFu);
  EXPECT_EQ(syncsafe32(b + 4), 0x101u);
}

TEST(Texts, ConvertAndTrim) {
  EXPECT_EQ(Trim(std::string_view("\t  a b \r\n\0", 10)), "a b");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_EQ(Trim(std::u16string(u"  hi\0", 5)), u"hi");
  EXPECT_EQ(Latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\u20ac\U0001F3B5"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "?");
  // Decoding stops at the first malformed sequence.
  EXPECT_EQ(CheckedUtf8("ok\xc3\xa9\xff rest"), "ok\xc3\xa9");
  EXPECT_EQ(CheckedUtf8("cut\xe2\x82"), "cut");
  EXPECT_EQ(TextToInt(" 12 "), 12);
  EXPECT_EQ(TextToInt("12a"), 0);
  EXPECT_EQ(TextToInt(""), 0);
  // A value too big for the result reads as 0, the same as text with non-digits or empty text.
  EXPECT_EQ(TextToInt("99999999999"), 0);
}

TEST(Genres, HoldTheExtendedList) {
  ASSERT_EQ(kGenres.size(), 148u);
  EXPECT_EQ(GenreName(0), "Blues");
  EXPECT_EQ(GenreName(17), "Rock");
  EXPECT_EQ(GenreName(80), "Folk");
  EXPECT_EQ(GenreName(147), "Synthpop");
  EXPECT_EQ(GenreName(148), "");
  EXPECT_EQ(GenreName(255), "");
}

} // namespace
} // namespace vantor::audiodisc
