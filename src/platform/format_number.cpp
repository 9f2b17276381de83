/*
 * Formats numbers by rounding the magnitude to the requested decimals, printing it with snprintf,
 * and then rebuilding the integer part with a comma before each group of three digits and the sign
 * in front.
 */
#include "platform/format_number.h"

#include <cmath>
#include <cstdio>

namespace vantor::platform {

std::string formatNumber(double value, int decimals, Thousands separators) {
  double scale = std::pow(10.0, decimals);
  double rounded = std::round(std::fabs(value) * scale) / scale;
  // The sign is kept only when the rounded magnitude is nonzero, so -0.004 with 2 decimals prints
  // "0.00" rather than "-0.00".
  bool negative = value < 0 && rounded != 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
  std::string digits = buf;
  std::string fraction;
  if (auto dot = digits.find('.'); dot != std::string::npos) {
    fraction = digits.substr(dot);
    digits.resize(dot);
  }
  std::string grouped = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose count of remaining integer digits is a multiple of
    // three: 1234567 becomes 1,234,567.
    if (separators == Thousands::Yes && i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + fraction;
}

std::string formatMegabytes(unsigned long long blocks) {
  // Each block is 2,048 bytes, so 512 blocks are 1,048,576 bytes and print as "1.00 MB".
  return formatNumber(static_cast<double>(blocks) * 2048.0 / (1024.0 * 1024.0), 2) + " MB";
}

} // namespace vantor::platform
