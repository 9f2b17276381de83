#pragma once
// A Mode 1 CD sector in full, as the disc carries it: sync pattern, header, user data, EDC
// and the Reed-Solomon P and Q parities of the CD-ROM standard (ECMA-130).

#include <cstdint>
#include <span>

namespace vantor::vbus {

inline constexpr size_t kRawSectorSize = 2352;

// Builds the 2,352 bytes of the Mode 1 sector at `lba` around 2,048 bytes of user data.
void buildMode1Sector(int64_t lba, std::span<const uint8_t, 2048> data,
                      std::span<uint8_t, kRawSectorSize> out);

} // namespace vantor::vbus
