#pragma once
// Little-endian fields of the archive records, read and written byte by byte so the
// layout never depends on the host or on struct packing.

#include <bit>
#include <cstdint>
#include <cstring>

namespace vantor::backup::le {

inline void putU32(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint32_t getU32(const std::uint8_t *p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline void putI32(std::uint8_t *p, std::int32_t v) { putU32(p, static_cast<std::uint32_t>(v)); }
inline std::int32_t getI32(const std::uint8_t *p) { return static_cast<std::int32_t>(getU32(p)); }

inline void putU64(std::uint8_t *p, std::uint64_t v) {
  putU32(p, static_cast<std::uint32_t>(v));
  putU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint64_t getU64(const std::uint8_t *p) {
  return std::uint64_t{getU32(p)} | std::uint64_t{getU32(p + 4)} << 32;
}
// IEEE-754 double in little-endian byte order.
inline void putF64(std::uint8_t *p, double v) { putU64(p, std::bit_cast<std::uint64_t>(v)); }
inline double getF64(const std::uint8_t *p) { return std::bit_cast<double>(getU64(p)); }

} // namespace vantor::backup::le
