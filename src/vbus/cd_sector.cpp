/*
 * Assembles a raw 2,352-byte Mode 1 sector in place. It writes the sync pattern, the BCD address
 * and the user data, then an EDC over bytes 0–2063, then P and Q parity. The EDC and both parities
 * come from lookup tables that are built once, on first use, and shared by every call.
 */
#include "vbus/cd_sector.h"

#include "vbus/media_kinds.h"

#include <array>
#include <cstring>

namespace vantor::vbus {

namespace {

// eccF doubles a byte in GF(2^8), eccB undoes i XOR eccF[i], and edc drives a right-shifting,
// byte-wise CRC.
struct Tables {
  std::array<uint8_t, 256> eccF{};
  std::array<uint8_t, 256> eccB{};
  std::array<uint32_t, 256> edc{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t j = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
      eccF[i] = static_cast<uint8_t>(j);
      eccB[i ^ j] = static_cast<uint8_t>(i);
      uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ (e & 1 ? 0xD8018001 : 0);
      edc[i] = e;
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

uint8_t bcd(uint8_t v) { return static_cast<uint8_t>(v / 10 << 4 | v % 10); }

// One Reed-Solomon product code pass (P: 86 columns of 24, Q: 52 diagonals of 43).
void eccBlock(const uint8_t* src, uint32_t majorCount, uint32_t minorCount, uint32_t majorMult,
              uint32_t minorInc, uint8_t* dest) {
  const auto& t = tables();
  uint32_t size = majorCount * minorCount;
  for (uint32_t major = 0; major < majorCount; ++major) {
    // P (mult 2) starts at byte `major`. Q (mult 86) interleaves even and odd bytes, so majors 2
    // and 3 start at 86 and 87.
    uint32_t index = (major >> 1) * majorMult + (major & 1);
    uint8_t a = 0, b = 0;
    for (uint32_t minor = 0; minor < minorCount; ++minor) {
      uint8_t v = src[index];
      index += minorInc;
      // Only Q wraps: 43 steps of 88 run past 2,236 and restart at the front, tracing a diagonal.
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.eccF[a];
    }
    a = t.eccB[t.eccF[a] ^ b];
    dest[major] = a;
    dest[major + majorCount] = a ^ b;
  }
}

} // namespace

void buildMode1Sector(int64_t lba, std::span<const uint8_t, 2048> data,
                      std::span<uint8_t, kRawSectorSize> out) {
  uint8_t* s = out.data();
  // Bytes 2068–2075 must stay zero, since P parity covers them.
  std::memset(s, 0, kRawSectorSize);
  std::memset(s + 1, 0xFF, 10); // sync: 00, ten FFh, 00
  Msf t = lbaToMsf(lba);
  s[12] = bcd(t.m);
  s[13] = bcd(t.s);
  s[14] = bcd(t.f);
  s[15] = 0x01; // mode 1
  std::memcpy(s + 16, data.data(), 2048);
  uint32_t edc = 0;
  for (size_t i = 0; i < 2064; ++i) edc = (edc >> 8) ^ tables().edc[(edc ^ s[i]) & 0xFF];
  for (int i = 0; i < 4; ++i) s[2064 + i] = static_cast<uint8_t>(edc >> (8 * i));
  eccBlock(s + 12, 86, 24, 2, 86, s + 2076);  // P parity
  // Q runs after P because its 2,236 bytes from byte 12 include the P parity; its 104 bytes end
  // exactly at byte 2351.
  eccBlock(s + 12, 52, 43, 86, 88, s + 2248); // Q parity
}

} // namespace vantor::vbus
