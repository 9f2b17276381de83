#pragma once
// Fields of on-disc and on-wire structures (SCSI answers, ISO 9660, audio headers, archive
// records), read and written byte by byte so the layout never depends on the host or on
// struct packing. Callers check the bounds; these only assemble bytes. Both-byte order
// stores a value twice: least significant byte first, then most significant byte first.

#include <cstdint>

namespace vantor::platform {

inline uint16_t getLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t getLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t getLE64(const uint8_t* p) { return uint64_t{getLE32(p)} | uint64_t{getLE32(p + 4)} << 32; }
inline uint16_t getBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t getBE24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
inline uint32_t getBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline void putLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putLE64(uint8_t* p, uint64_t v) {
  putLE32(p, static_cast<uint32_t>(v));
  putLE32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void putBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void putBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// 16-bit both-byte order: 4 bytes.
inline void putBoth16(uint8_t* p, uint16_t v) {
  putLE16(p, v);
  putBE16(p + 2, v);
}
// 32-bit both-byte order: 8 bytes.
inline void putBoth32(uint8_t* p, uint32_t v) {
  putLE32(p, v);
  putBE32(p + 4, v);
}
// True when both halves of a 32-bit both-byte order field agree.
inline bool bothAgree32(const uint8_t* p) { return getLE32(p) == getBE32(p + 4); }

} // namespace vantor::platform
