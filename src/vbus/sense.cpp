/*
 * Encodes a Sense into the 18-byte fixed layout, leaving every byte it does not set at zero.
 */
#include "vbus/sense.h"

#include <algorithm>
#include <array>

namespace vantor::vbus {

size_t Sense::write(std::span<uint8_t> out) const {
  std::array<uint8_t, kFixedLength> s{};
  // Bit 7 of byte 0 tells the initiator whether bytes 3-6 carry meaning.
  s[0] = 0x70 | (infoValid ? 0x80 : 0x00);
  s[2] = static_cast<uint8_t>((static_cast<uint8_t>(key) & 0x0F) | (filemark ? 0x80 : 0) |
                              (endOfMedium ? 0x40 : 0) | (incorrectLength ? 0x20 : 0));
  s[3] = static_cast<uint8_t>(information >> 24);
  s[4] = static_cast<uint8_t>(information >> 16);
  s[5] = static_cast<uint8_t>(information >> 8);
  s[6] = static_cast<uint8_t>(information);
  // The count covers the bytes after byte 7: 18 - 8 = 10.
  s[7] = kFixedLength - 8; // additional sense length
  s[12] = asc;
  s[13] = ascq;
  if (progressValid) {
    s[15] = 0x80; // SKSV
    s[16] = static_cast<uint8_t>(progress >> 8);
    s[17] = static_cast<uint8_t>(progress);
  }
  // A short buffer gets a truncated prefix, and the return value says how many bytes were copied.
  size_t n = std::min(out.size(), s.size());
  std::copy_n(s.begin(), n, out.begin());
  return n;
}

} // namespace vantor::vbus
