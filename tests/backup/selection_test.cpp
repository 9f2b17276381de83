/*
 * Tests the selection and display helpers in isolation. MatchMask compares one name with a
 * wildcard mask. MatchEntry applies a mask, with or without a folder, to a full path under a
 * recursion choice. takeRecursiveSuffix strips a trailing " /S" switch from an include entry.
 * SizeText and RateText format byte counts and rates into fixed-width text. The day-count
 * functions convert time_t to and from days counted from 1899-12-30 in local time, to two-second
 * resolution. Each test is a table of cases or a worked value.
 */
#include "backup/file_time.h"
#include "backup/match.h"
#include "backup/text_format.h"

#include <gtest/gtest.h>

using namespace vantor::backup;

// The table shows that matching ignores case, that "*.*" also matches names with no dot ("README")
// or a leading dot (".bashrc"), that "?" takes exactly one character, and that an empty mask
// matches nothing.
TEST(MatchMask, OrdinaryWildcards) {
  struct Case {
    const char *mask;
    const char *name;
    bool match;
  } cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.txtold", false},
      {"*.txt", "txt", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "anything", true},
      {"*.*", ".bashrc", true},
      {"report.txt", "report.txt", true},
      {"report.txt", "report.txtold", false},
      {"Makefile", "makefile", true},
      {"?.c", "x.c", true},
      {"?.c", "xy.c", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*.tmp", "b.tmp", true},
      {"", "x", false},
      {"*a", "banana", true},
  };
  for (const auto &c : cases) EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " / " << c.name;
}

// A mask with no folder matches the name in any folder whatever the recursion. A mask with a
// folder reaches into subfolders only with TRecurse::Yes. Folder names also compare without case,
// so "/DATA" matches "/data".
TEST(MatchEntry, FoldersAndRecursion) {
  EXPECT_TRUE(MatchEntry("*.tmp", "/data/a.tmp", TRecurse::No));
  EXPECT_TRUE(MatchEntry("*.tmp", "/data/sub/b.tmp", TRecurse::No));
  EXPECT_TRUE(MatchEntry("/data/old/*.*", "/data/old/a.txt", TRecurse::Yes));
  EXPECT_TRUE(MatchEntry("/data/old/*.*", "/data/old/sub/b.doc", TRecurse::Yes));
  EXPECT_FALSE(MatchEntry("/data/old/*.*", "/data/c.txt", TRecurse::Yes));
  EXPECT_FALSE(MatchEntry("/data/old/*.*", "/data/old/sub/b.doc", TRecurse::No));
  EXPECT_TRUE(MatchEntry("/DATA/*.txt", "/data/c.txt", TRecurse::No));
}

// The switch is recognised in either case, with spaces before it and around the entry. "/tmp/x/s"
// has no space before "/s", so it stays a path and reports false.
TEST(MatchEntry, RecursiveSwitch) {
  struct Case {
    const char *in;
    const char *out;
    bool recursive;
  } cases[] = {
      {"/data/*.* /S", "/data/*.*", true},
      {"/data/*.*   /s", "/data/*.*", true},
      {"/data/*.*", "/data/*.*", false},
      {"/tmp/x/s", "/tmp/x/s", false},
      {"  /data/Old/*.* /S  ", "/data/Old/*.*", true},
  };
  for (const auto &c : cases) {
    std::string e = c.in;
    EXPECT_EQ(takeRecursiveSuffix(e), c.recursive) << c.in;
    // The entry text is only checked when the switch was found, because only then is it changed.
    if (c.recursive) {
      EXPECT_EQ(e, c.out);
    }
  }
}

// SizeText pads to six characters and shows up to 2048 as a plain number. Above that it divides
// and adds a unit: 2049 / 1024 = 2.0009 shows as "2.0 k". RateText already uses "k" at 4096 and
// puts no space before the unit.
TEST(TextFormat, SizesAndRates) {
  EXPECT_EQ(SizeText(0), "     0");
  EXPECT_EQ(SizeText(2048), "  2048");
  EXPECT_EQ(SizeText(2049), "   2.0 k");
  EXPECT_EQ(SizeText(3 * 1048576.0), "   3.0 M");
  EXPECT_EQ(SizeText(5 * 1099511627776.0), "   5.0 T");
  EXPECT_EQ(RateText(100), "   100");
  EXPECT_EQ(RateText(4096), "   4.0k");
  EXPECT_EQ(RateText(3 * 1048576.0), "   3.0M");
}

// Builds noon plus 3 seconds on 2000-01-01, with tm_isdst = -1, so mktime decides daylight saving
// itself.
TEST(FileTime, DayCountsAtTwoSecondResolution) {
  // 1899-12-30 is day 0; the conversion goes through local time both ways.
  std::tm tm{};
  tm.tm_year = 100; // 2000-01-01 12:00:03
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const double d = dayCountFromTime(t);
  // Day 36526 is 2000-01-01 (day 2 is 1900-01-01, plus 36524 days for 1900 to 1999), noon adds
  // 0.5, and 3 s is rounded down to 2 s, or 2/86400 of a day.
  EXPECT_NEAR(d, 36526.5 + 2.0 / 86400, 1e-9); // the odd second is dropped
  // Converting back gives the even second, one less than t.
  EXPECT_EQ(timeFromDayCount(d), t - 1);
  // A value already at two-second resolution survives a second round trip unchanged.
  EXPECT_EQ(dayCountFromTime(timeFromDayCount(d)), d);
}
