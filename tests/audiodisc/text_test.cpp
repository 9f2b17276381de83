#include "audiodisc/audio_text.h"
#include "audiodisc/byte_order.h"
#include "audiodisc/genres.h"

#include <gtest/gtest.h>

namespace vantor::audiodisc {
namespace {

TEST(CDFrames, FollowsTheRoundingOfTheDivisor) {
  const struct { uint64_t ms; uint32_t frames; } cases[] = {
      {0, 0}, {1, 1}, {13, 1}, {14, 2}, {999, 75}, {1000, 75}, {1001, 76}, {60000, 4500}, {3599999, 270000}};
  for (const auto& c : cases) EXPECT_EQ(CDFrames(c.ms), c.frames) << c.ms << " ms";
}

TEST(FramesToTime, IsMinutesSecondsFrames) {
  EXPECT_EQ(FramesToTime(0), "00:00:00");
  EXPECT_EQ(FramesToTime(75 * 61 + 3), "01:01:03");
  EXPECT_EQ(FramesToTime(65535), "14:33:60");
}

TEST(ByteOrder, ReadsAndWritesFields) {
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78, 0x7F, 0x7F, 0x7F, 0x7F};
  EXPECT_EQ(le16(b), 0x3412);
  EXPECT_EQ(le32(b), 0x78563412u);
  EXPECT_EQ(be24(b), 0x123456u);
  EXPECT_EQ(be32(b), 0x12345678u);
  EXPECT_EQ(syncsafe32(b + 4), 0x0FFFFFFFu);
  uint8_t out[4];
  putLe32(out, 0xA1B2C3D4);
  EXPECT_EQ(le32(out), 0xA1B2C3D4u);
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
