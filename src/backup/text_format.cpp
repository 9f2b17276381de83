/*
 * Formats byte counts and rates as six-character-wide figures. Values up to 2048 print as whole
 * numbers; larger ones are divided by 1024 and get one decimal and a k, M, G or T unit.
 */
#include "backup/text_format.h"

#include <cstdio>

namespace vantor::backup {

std::string formatFixed(double value, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  return buf;
}

std::string SizeText(double bytes) {
  if (bytes <= 2048) return formatFixed(bytes, 6, 0);
  static const char *const kUnits[] = {"k", "M", "G", "T"};
  int divisions = 0;
  // Example: 3145728 bytes divides to 3072 and then to 3, so divisions is 2 and the text is "
  // 3.0 M".
  while (bytes > 2048 && divisions < 4) {
    bytes /= 1024;
    ++divisions;
  }
  return formatFixed(bytes, 6, 1) + " " + kUnits[divisions - 1];
}

std::string RateText(double value) {
  if (value < 2048) return formatFixed(value, 6, 0);
  if (value < 2097152) return formatFixed(value / 1024, 6, 1) + "k";
  return formatFixed(value / 1048576, 6, 1) + "M";
}

} // namespace vantor::backup
