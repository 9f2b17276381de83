#pragma once
// The extended ID3v1 genre list: index 0 "Blues" to index 147 "Synthpop".

#include <array>
#include <cstdint>
#include <string_view>

namespace vantor::audiodisc {

inline constexpr std::size_t kGenreCount = 148;
extern const std::array<std::string_view, kGenreCount> kGenres;

// The genre's name; empty for an index outside the list (255 is "no tag").
std::string_view GenreName(uint8_t index);

} // namespace vantor::audiodisc
