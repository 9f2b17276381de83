#pragma once

#include <cstdint>
#include <string_view>

namespace vantor::audiodisc {

// The kinds of input file of a music CD; the values are stored with the track list.
enum TAudioKind : uint8_t { akNone = 0, akWAV = 1, akWMA = 2, akMP3 = 3, akOGG = 4 };

// "WAV", "WMA", "MP3", "OGG" or "NONE".
std::string_view AudioKindName(TAudioKind kind);

} // namespace vantor::audiodisc
