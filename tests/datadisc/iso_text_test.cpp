/*
 * Checks the helpers that turn names and times into ISO text, and the boot catalog writer, against
 * fixed strings and bytes.
 */
#include "datadisc/iso_structures.h"
#include "datadisc/iso_text.h"
#include "platform/byte_order.h"

#include <gtest/gtest.h>

using namespace vantor::datadisc;
using namespace vantor::platform;

TEST(IsoText, NamesAndDates) {
  // Only a to z change case, so ä stays as it is; lowerAZ below leaves Ä alone in the same way.
  EXPECT_EQ(upperAZ("readme.txt äb"), "README.TXT äB");
  EXPECT_EQ(lowerAZ("ÄB Cd"), "Äb cd");
  EXPECT_EQ(madeShortName("Program Files (x86)"), "PROGRAM_FILES");
  EXPECT_EQ(madeShortName("Grüße"), "GR__E");      // ü and ß are one character each
  EXPECT_EQ(utf16Length("a\xF0\x9F\x98\x80"), 3u); // a + surrogate pair
  // Big-endian UTF-16: A is 00 41 and ü is 00 FC, which makes four bytes in all.
  EXPECT_EQ(utf16BE("Aü"), std::string("\0A\0\xFC", 4));
  EXPECT_EQ(toUtf16("\xFF"
                    "a"),
            std::u16string(u"\u00FFa"))
      << "an invalid byte stays distinct";
  // ü takes two bytes, so a limit of 2 would end inside it and only a is kept.
  EXPECT_EQ(cutUtf8("aüb", 2), "a") << "never cut inside a character";

  using namespace std::chrono;
  std::tm tm{};
  // tm_mon counts from 0, so 2 is March and the expected texts read 03. Setting tm_isdst to -1
  // lets mktime decide daylight saving for this local time.
  tm.tm_year = 2024 - 1900, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 7, tm.tm_min = 8, tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const auto base = system_clock::from_time_t(std::mktime(&tm));
  struct Case {
    int ms;
    const char* text;
  } cases[] = {{123, "2024030507080912"},
               {5, "2024030507080905"},
               {45, "2024030507080945"},
               {0, "2024030507080900"}};
  // Each case adds its milliseconds to the same local time. The first 14 characters are the date
  // and time, and the last two depend on the milliseconds.
  for (const auto& c : cases) EXPECT_EQ(dateText(base + milliseconds(c.ms)), c.text) << c.ms;
}

TEST(IsoStructures, BootCatalogChecksumAndMediaTypes) {
  uint8_t b[2048];
  writeBootCatalog(b, 49, 720);
  uint16_t sum = 0;
  // Adds the first 32 bytes as 16 little-endian words; the catalog writer sets them so the sum
  // wraps to zero.
  for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + getLE16(b + i));
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 4), 8), "Kestrane");
  EXPECT_EQ(b[30], 0x55);
  EXPECT_EQ(b[31], 0xAA);
  EXPECT_EQ(b[32], 0x88);
  EXPECT_EQ(b[33], 2);
  EXPECT_EQ(getLE16(b + 38), 1);
  EXPECT_EQ(getLE32(b + 40), 49u);
  EXPECT_EQ(bootMediaType(600), 1);
  EXPECT_EQ(bootMediaType(1440), 3);
  EXPECT_EQ(bootMediaType(721), 4);
}
