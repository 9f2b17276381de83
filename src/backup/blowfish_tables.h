/*
 * Declares the Blowfish cipher's initial P-array of 18 words and its four 256-word S-boxes.
 */
#pragma once
#include <cstdint>

namespace vantor::backup {
extern const std::uint32_t kBlowfishInitP[18];
extern const std::uint32_t kBlowfishInitS[4][256];
} // namespace vantor::backup
