// The write parameters page (05h) and the write speeds.

#include "drive/capabilities.h"
#include "drive/scsi_device.h"
#include "platform/format_number.h"

#include <algorithm>

namespace vantor::drive {

// Reads the drive's current page 05h, rewrites its fields for the disc type and the flags, and
// sends it back with MODE SELECT(10). Later type blocks assign whole bytes over earlier ones, so
// the order of the blocks below decides the result.
bool TSCSIDevice::SetWriteParameters(bool TestWrite_, bool UnderrunProtection_, TDiscType Type, bool Final) {
  using T = TDiscType;
  // DVD-RAM and Blu-ray discs have no write parameters: the drive records them its own way.
  if (Type == T::DvdRam || isBluRay(Type)) return true;
  TDeviceGuard guard(*this);
  uint8_t answer[520];
  if (!ModeSense10(0x05, answer, false, 512, 512)) return false;
  int at = LocatePage(answer, 0x05);
  // Without the page found in the answer, assumes the page follows the 8-byte mode parameter
  // header directly.
  if (at < 0) at = 8;
  std::copy_n(answer + at, WriteParametersPage.size(), WriteParametersPage.begin());
  uint8_t* p = WriteParametersPage.data();
  // Stores the packet size big-endian in bytes 10 to 13: 0x10 becomes 00 00 00 10.
  auto setPacketSize = [p](uint32_t v) {
    for (int i = 0; i < 4; ++i) p[10 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  p[1] = 0x32;
  if (Type == T::DvdR) {
    p[2] = 0x60;
    p[3] = 0xE5;
    p[5] = 0x10;
    setPacketSize(0x10);
  } else {
    p[2] = 0x01;
    p[3] = 0x04;
    p[5] = 0;
    setPacketSize(0);
  }
  p[4] = 0x08;
  // Session-at-once replaces the byte 2 value chosen above and clears byte 4.
  if (SessionAtOnce) {
    p[2] = 0x02;
    p[4] = 0x00;
  }
  if (Type == T::DvdPlusRw || Type == T::DvdPlusR) {
    p[2] = 0x22;
    p[3] |= 0xC0;
  }
  if (QuirkLinkSizeValid) p[2] |= 0x20;
  if (isDvdMinus(Type) || Type == T::DvdPlusR) {
    p[3] |= 0xE0;
  } else if (!TestWrite_ && !FinalizeDisc) {
    p[3] |= 0xC0; // a next session is allowed
  } else if (p[3] > 0xBF) {
    p[3] &= static_cast<uint8_t>(~0xC0);
  }
  // Each of the two flags is set only when the drive reports the matching capability and the
  // caller asked for it.
  const bool canProtect = DeviceCapabilities & capUnderrunProtection;
  const bool canTest = DeviceCapabilities & capWriteTest;
  p[2] = static_cast<uint8_t>((p[2] & ~0x40) | (canProtect && UnderrunProtection_ ? 0x40 : 0));
  p[2] = static_cast<uint8_t>((p[2] & ~0x10) | (canTest && TestWrite_ ? 0x10 : 0));
  p[6] = p[7] = p[8] = p[9] = 0;
  if (Type == T::DvdPlusR) {
    p[6] = 0x10;
    setPacketSize(0x10);
  }
  if (Type == T::DvdRwRestricted || Type == T::DvdRwSequential) {
    p[2] = 0x20;
    p[3] = 0xC5;
    p[5] = 0x10;
  }
  if (Type == T::DvdPlusR) {
    p[3] = 0xC4;
    p[6] = 0;
  }
  // Keeps the upper bits of byte 2 and the upper bits of byte 3 apart from 0x20, then sets 0xC0 in
  // byte 3 only for the Final write.
  if (Type == T::DvdPlusRDl) {
    p[2] = static_cast<uint8_t>((p[2] & 0xF0) | 0x22);
    p[3] = static_cast<uint8_t>(((p[3] & 0xF0) | 0x04) & ~0x20);
    p[3] = Final ? static_cast<uint8_t>(p[3] | 0xC0) : static_cast<uint8_t>(p[3] & ~0xC0);
    p[5] = p[6] = 0;
    setPacketSize(0);
  } else if (UnderrunProtection_ && (CapabilitiesPage[4] & 0x80)) {
    p[2] |= 0x40;
  }
  if (Type == T::DvdPlusRw) {
    p[3] = 0x04;
    p[5] = 0x10;
  }
  p[14] = 0x00;
  p[15] = 0x96; // audio pause length: 150 frames
  // 8 bytes of mode parameter header, left zero, then the page. p[1] is still 0x32 here, so 0x32 +
  // 2 = 52 page bytes are copied and 0x32 + 10 = 60 bytes are sent.
  uint8_t list[8 + 54] = {};
  std::copy_n(WriteParametersPage.begin(), 0x32 + 2, list + 8);
  return ModeSelect10(list, static_cast<uint8_t>(p[1] + 10));
}

bool TSCSIDevice::SetWriteParametersClosingDisc(bool CloseDisc, bool TestWrite_, bool UnderrunProtection_,
                                                TDiscType Type, bool Final) {
  TDeviceGuard guard(*this);
  // FinalizeDisc decides the next-session bits in SetWriteParameters, so it is swapped for this
  // one call and put back after it.
  const bool keep = FinalizeDisc;
  FinalizeDisc = CloseDisc;
  const bool ok = SetWriteParameters(TestWrite_, UnderrunProtection_, Type, Final);
  FinalizeDisc = keep;
  return ok;
}

void TSCSIDevice::SetWriteSpeed(uint32_t KBs) {
  TDeviceGuard guard(*this);
  writeSpeed_ = KBs;
  // SET CD SPEED's 16 bits end at 14X on a BD; BD writers take the speed as a performance
  // descriptor of SET STREAMING (32 bits) over the whole disc. 0 (the fastest) fits both.
  if (KBs != 0 && (KBs > 0xFFFE || isBluRay(DiscType()))) {
    uint32_t blocks = 0, size = 0;
    // The streaming range ends at the last block FormatCapacity reports, or 0 when it reports
    // none.
    const uint32_t end = FormatCapacity(blocks, size) && blocks > 0 ? blocks - 1 : 0;
    const uint32_t read = ReadSpeed ? ReadSpeed : MaxReadSpeed ? MaxReadSpeed : 0xFFFF;
    if (SetStreamingPerformance(0, end, read, KBs, 1000)) return;
  }
  // Also reached when SET STREAMING fails; 70000 KB/s is then sent clamped to 65534.
  SetCdSpeed(ReadSpeed, static_cast<uint16_t>(std::min<uint32_t>(KBs, 0xFFFE)));
}

// Reads the digits after '(' up to the first space, skips any other characters and stops growing
// at 0xFFFFFFFF. "8X (11,080 KB/s)" gives 11080, and an entry without '(' such as "Max" gives 0.
uint32_t TSCSIDevice::SpeedOfEntry(const std::string& Entry) {
  auto open = Entry.find('(');
  if (open == std::string::npos) return 0;
  uint64_t v = 0;
  for (size_t i = open + 1; i < Entry.size() && Entry[i] != ' '; ++i)
    if (Entry[i] >= '0' && Entry[i] <= '9')
      v = std::min<uint64_t>(v * 10 + static_cast<unsigned>(Entry[i] - '0'), 0xFFFFFFFF);
  return static_cast<uint32_t>(v);
}

// Probes the drive: it sets each candidate speed and lists what the drive reports back. The drive
// is left at the last speed tried. Reports that read the same are listed once.
std::vector<std::string> TSCSIDevice::WriteSpeedList(SpeedStep Step, int& Selected) {
  using platform::formatNumber;
  const TDiscType type = DiscType();
  const bool cd = isCD(type);
  std::vector<std::string> list{"Max"};
  // Steps of about half an X at the burn's start (whole ones on a CD).
  const int x = static_cast<int>(speed1X(type));
  const int step = cd ? 176 : Step == SpeedStep::BoxOpened ? x : isBluRay(type) ? x / 2 : 700;
  // s is 64-bit, so stepping below zero ends the loop instead of wrapping. A DVD at 11080 KB/s
  // with 700-sized steps tries 11080, 10380, 9680 and so on down to 380.
  for (int64_t s = MaxWriteSpeedNow(); s > 0; s -= step) {
    SetWriteSpeed(static_cast<uint32_t>(s));
    const uint32_t c = CurrentWriteSpeedNow();
    std::string entry = formatNumber(c / speed1X(type), 1) + "X (" + formatNumber(c, 0) + " KB/s)";
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
  }
  // An out-of-range selection falls back to "Max".
  if (Selected < 0 || Selected >= static_cast<int>(list.size())) Selected = 0;
  return list;
}

} // namespace vantor::drive
