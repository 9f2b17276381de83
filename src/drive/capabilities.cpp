// What the drive can read and write, and its speeds: mode page 2Ah and the features of
// GET CONFIGURATION.

#include "drive/capabilities.h"
#include "drive/scsi_device.h"
#include "platform/byte_order.h"

namespace vantor::drive {

namespace {
constexpr uint16_t kDvdSpeed1X = 1385;
} // namespace

// Matches the low six bits of byte 16, then 7, then 8. Offset 7 counts only when byte 8 does not
// match, so when both match 8 wins; -1 means none matched.
int TSCSIDevice::LocatePage(const uint8_t* Answer, uint8_t Page) {
  if ((Answer[16] & 0x3F) == Page) return 16;
  if ((Answer[8] & 0x3F) != Page && (Answer[7] & 0x3F) == Page) return 7;
  if ((Answer[8] & 0x3F) == Page) return 8;
  return -1;
}

bool TSCSIDevice::ReadCapabilities() {
  TDeviceGuard guard(*this);
  // Zeroed first, so a failed read leaves no capability or device maximum from an earlier call.
  DeviceCapabilities = 0;
  DeviceMaxWriteSpeed = 0;
  DeviceMaxReadSpeed = 0;
  uint16_t defaultMaxWrite = 0, defaultMaxRead = 0;

  uint8_t answer[520];
  // Drives without default values of their pages (ATAPI CD-ROM drives) tell their
  // capabilities in the current values.
  if (ModeSense10(0x2A, answer, true, 255, 255) || ModeSense10(0x2A, answer, false, 255, 255)) {
    int at = LocatePage(answer, 0x2A);
    if (at < 0) at = 8;
    // With the page at offset 8, 247 bytes are copied.
    std::copy_n(answer + at, 255 - at, CapabilitiesPage.begin());
    const uint8_t* p = CapabilitiesPage.data();
    const struct {
      int byte, bit;
      uint32_t cap;
    } pageBits[] = {
        {2, 0, capReadCDR},     {2, 1, capReadCDRW},           {2, 2, capReadMethod2}, {2, 3, capReadDVD},
        {2, 4, capReadDVDR},    {2, 4, capReadDVDRW},          {2, 5, capReadDVDRAM},  {3, 0, capWriteCDR},
        {3, 1, capWriteCDRW},   {3, 2, capWriteTest},          {3, 4, capWriteDVDR},   {3, 4, capWriteDVDRW},
        {3, 5, capWriteDVDRAM}, {4, 7, capUnderrunProtection},
    };
    // Byte 2 bit 4 and byte 3 bit 4 each set two capabilities, the DVD -R and -RW bits together.
    for (const auto& b : pageBits)
      if (p[b.byte] & (1 << b.bit)) DeviceCapabilities |= b.cap;
    uint8_t page30[136];
    // Page 30h found at any of the three offsets also sets underrun protection.
    if (ModeSense10(0x30, page30, false, 128, 128) &&
        ((page30[16] & 0x3F) == 0x30 || (page30[8] & 0x3F) == 0x30 || (page30[7] & 0x3F) == 0x30))
      DeviceCapabilities |= capUnderrunProtection;
    if (QuirkForceUnderrunProtection) DeviceCapabilities |= capUnderrunProtection;
    defaultMaxWrite = platform::getBE16(p + 18);
    defaultMaxRead = platform::getBE16(p + 8);
    // When bit 5 of byte 3 is set, a zero default speed becomes 1.
    if (p[3] & 0x20) {
      if (defaultMaxWrite == 0) defaultMaxWrite = 1;
      if (defaultMaxRead == 0) defaultMaxRead = 1;
    }
    // DVD+R, DVD+R DL and DVD-R/RW writing from the feature descriptors.
    const struct {
      uint8_t feature;
      uint32_t read, write;
    } features[] = {
        {0x2A, capReadDVDPR | capReadDVDPRW, capWriteDVDPR | capWriteDVDPRW},
        {0x3B, capReadDVDPRDL, capWriteDVDPRDL},
        {0x2F, capReadDVDR | capReadDVDRW, capWriteDVDR | capWriteDVDRW},
    };
    for (const auto& f : features) {
      uint8_t conf[114] = {};
      // A feature counts only when the code echoed at offset 8 is the one asked for; byte 12 equal
      // to 1 adds the write bits too.
      if (GetConfiguration(2, f.feature, sizeof conf, conf) && platform::getBE16(conf + 8) == f.feature) {
        DeviceCapabilities |= f.read;
        if (conf[12] == 0x01) DeviceCapabilities |= f.write;
      }
    }
    // Blu-ray: the BD Read feature, and the BD Write feature's class 0 version bitmaps of
    // BD-RE (feature bytes 8-9) and BD-R (bytes 16-17).
    uint8_t conf[114] = {};
    if (GetConfiguration(2, 0x40, sizeof conf, conf) && platform::getBE16(conf + 8) == 0x40)
      DeviceCapabilities |= capReadBD;
    if (GetConfiguration(2, 0x41, sizeof conf, conf) && platform::getBE16(conf + 8) == 0x41) {
      // The feature descriptor starts at offset 8, so its bytes 8-9 and 16-17 sit at offsets 16
      // and 24.
      if (platform::getBE16(conf + 16)) DeviceCapabilities |= capWriteBDRE;
      if (platform::getBE16(conf + 24)) DeviceCapabilities |= capWriteBDR;
    }
  }

  // Speeds come from this read alone. If it fails the method returns false, though capability bits
  // from the first read remain set.
  if (!ModeSense10(0x2A, answer, false, 128, 255)) return false;
  int at = LocatePage(answer, 0x2A);
  if (at < 0) at = 8;
  std::copy_n(answer + at, 128 - at, CapabilitiesPage.begin());
  const uint8_t* p = CapabilitiesPage.data();
  CurrentWriteSpeed = platform::getBE16(p + 20);
  MaxWriteSpeed = platform::getBE16(p + 18);
  CurrentReadSpeed = platform::getBE16(p + 14);
  BufferSizeKB = platform::getBE16(p + 12);
  MaxReadSpeed = platform::getBE16(p + 8);
  // A zero speed from the page is replaced by kDvdSpeed1X.
  if (CurrentWriteSpeed == 0) CurrentWriteSpeed = kDvdSpeed1X;
  if (MaxWriteSpeed == 0) MaxWriteSpeed = kDvdSpeed1X;
  if (MaxWriteSpeed == 0xFFFF || CurrentWriteSpeed == 0xFFFF) readWriteSpeedsBeyondPage();
  // The device maxima take the larger of the two reads; when the first read failed, its side is 0.
  DeviceMaxWriteSpeed = std::max<uint32_t>(defaultMaxWrite, MaxWriteSpeed);
  DeviceMaxReadSpeed = std::max(defaultMaxRead, MaxReadSpeed);
  return true;
}

void TSCSIDevice::readWriteSpeedsBeyondPage() {
  // The page's 16-bit fields are full (a BD faster than 14X): the write speed descriptors
  // and the nominal write performance carry the speeds in 32 bits.
  constexpr uint16_t kMost = 16;
  uint8_t a[8 + 16 * kMost] = {};
  if (GetPerformance(0x03, false, kMost, a)) {
    // The first four bytes give the length of the data after them, and each descriptor is 16 bytes
    // long. A length of 52 gives (52-4)/16 = 3 descriptors, capped at kMost.
    const uint32_t count =
        std::min<uint32_t>(platform::getBE32(a) >= 4 ? (platform::getBE32(a) - 4) / 16 : 0, kMost);
    for (uint32_t i = 0; i < count; ++i)
      MaxWriteSpeed = std::max(MaxWriteSpeed, platform::getBE32(a + 8 + 16 * i + 12));
  }
  std::fill(std::begin(a), std::end(a), uint8_t{0});
  // One descriptor is asked for, so the length must cover it: 4 + 16 = 20. A zero speed leaves
  // CurrentWriteSpeed as it was.
  if (GetPerformance(0x00, true, 1, a) && platform::getBE32(a) >= 4 + 16) {
    const uint32_t end = platform::getBE32(a + 8 + 12);
    if (end != 0) CurrentWriteSpeed = end;
  }
}

// Each of these reads the drive again and returns 0 when that read fails.
uint32_t TSCSIDevice::MaxWriteSpeedNow() { return ReadCapabilities() ? MaxWriteSpeed : 0; }
uint16_t TSCSIDevice::MaxReadSpeedNow() { return ReadCapabilities() ? MaxReadSpeed : 0; }
uint32_t TSCSIDevice::CurrentWriteSpeedNow() { return ReadCapabilities() ? CurrentWriteSpeed : 0; }

} // namespace vantor::drive
