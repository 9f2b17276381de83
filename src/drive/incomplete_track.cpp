#include "drive/incomplete_track.h"

#include "drive/mmc_opcodes.h"
#include "platform/byte_order.h"

#include <algorithm>

namespace vantor::drive {

TIncompleteTrack FindIncompleteTrack(TSCSIDevice& Device) {
  TIncompleteTrack found;
  TDeviceGuard guard(Device);
  auto& info = Device.DiscInformation;
  if (!Device.ReadDiscInformation(info.data(), static_cast<uint8_t>(info.size()))) return found;
  const int discStatus = info[2] & 0x03;       // 1: appendable
  const int sessionState = (info[2] >> 2) & 3; // 1: the last session is incomplete
  if (discStatus != 1 || sessionState != 1) return found;
  const int first = info[5] | (info[10] << 8); // the last session's first and last track
  const int last = info[6] | (info[11] << 8);
  // The open track: reserved and not closed (DVD-R), or written into and still taking data.
  // A blank track that is not reserved is where the next session would start.
  uint8_t t[40] = {};
  for (int n = std::max(first, 1); n <= std::min(last, 255) && !found.found(); ++n) {
    if (!Device.ReadTrackInformation(static_cast<uint8_t>(n), t)) continue;
    const bool reserved = t[6] & 0x80;
    const bool blank = t[6] & 0x40;
    const bool nwaValid = t[7] & 0x01;
    const bool lraValid = t[7] & 0x02;
    if (!reserved && (blank || !nwaValid)) continue;
    found.Number = static_cast<uint16_t>(t[2] | (t[32] << 8));
    found.Session = static_cast<uint16_t>(t[3] | (t[33] << 8));
    found.Start = platform::getBE32(t + 8);
    const uint32_t next = nwaValid   ? platform::getBE32(t + 12)
                          : lraValid ? platform::getBE32(t + 28) + 1
                                     : found.Start;
    found.Written = next > found.Start ? next - found.Start : 0;
    found.UsedBlocks = reserved ? found.Start + platform::getBE32(t + 24) : next;
    found.FreeBlocks = nwaValid ? platform::getBE32(t + 16) : 0;
    // A reserved track keeps its whole reservation: the disc's free space is what follows it.
    if (reserved && n < last && Device.ReadTrackInformation(static_cast<uint8_t>(last), t) && (t[7] & 0x01))
      found.FreeBlocks = platform::getBE32(t + 16);
  }
  return found;
}

bool CanCloseIncompleteTrack(TDiscType Type) {
  return isWritableCD(Type) || Type == TDiscType::DvdR || Type == TDiscType::DvdRwSequential ||
         Type == TDiscType::DvdPlusR || Type == TDiscType::DvdPlusRDl || isBdR(Type);
}

std::string CloseIncompleteTrack(TSCSIDevice& Device) {
  TDeviceGuard guard(Device);
  const TDiscType type = Device.DiscType();
  const TIncompleteTrack open = FindIncompleteTrack(Device);
  if (!open.found()) return "the disc has no incomplete track";
  if (!CanCloseIncompleteTrack(type))
    return std::string("an incomplete track on ") + DiscTypeName(type) + " cannot be closed";
  // Page 05h as for a session that leaves the disc open for more.
  Device.SetWriteParameters(false, Device.UnderrunProtection, type, false);
  if (!Device.CloseByFunction(false, CloseFunction::Track, open.Number) ||
      !Device.CloseByFunction(false, CloseFunction::Session, 0))
    return Device.LastErrorText.empty() ? std::string("the drive refused to close the track")
                                        : Device.LastErrorText;
  Device.WaitReady(240000, 1000);
  return {};
}

} // namespace vantor::drive
