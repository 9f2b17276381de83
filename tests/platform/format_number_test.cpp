/*
 * Checks grouped and ungrouped decimal formatting with its rounding, and formatMegabytes, where
 * 359999 gives 703.12 MB.
 */
#include "platform/format_number.h"

#include <gtest/gtest.h>

using namespace vantor::platform;

TEST(FormatNumber, PatternsOfTheWindows) {
  EXPECT_EQ(formatNumber(8467, 0), "8,467");
  EXPECT_EQ(formatNumber(1234567.891, 2), "1,234,567.89");
  EXPECT_EQ(formatNumber(48.0, 1), "48.0");
  EXPECT_EQ(formatNumber(0.05, 1), "0.1") << "half away from zero";
  // Rounding 999.999 to two places carries into a new thousands group.
  EXPECT_EQ(formatNumber(999.999, 2), "1,000.00");
  EXPECT_EQ(formatNumber(-1234.5, 0, Thousands::No), "-1235");
  EXPECT_EQ(formatMegabytes(359999), "703.12 MB");
  EXPECT_EQ(formatMegabytes(0), "0.00 MB");
}
