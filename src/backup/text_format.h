#pragma once
// Figures in the summaries: sizes with a k/M/G/T unit and transfer rates.

#include <cstdint>
#include <string>

namespace vantor::backup {

std::string SizeText(double bytes);
std::string RateText(double value);
// Format("%N.Mf") of a value.
std::string formatFixed(double value, int width, int decimals);

} // namespace vantor::backup
