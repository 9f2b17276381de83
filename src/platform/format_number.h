#pragma once
// Numbers as the windows and the command-line tool show them: a fixed number of decimals,
// optionally with thousands separators ("#,##0.00"), rounded half away from zero.

#include <string>

namespace vantor::platform {

enum class Thousands { No, Yes };

std::string formatNumber(double value, int decimals, Thousands separators = Thousands::Yes);

// Blocks of 2,048 bytes as megabytes, "#,##0.00 MB".
std::string formatMegabytes(unsigned long long blocks);

} // namespace vantor::platform
