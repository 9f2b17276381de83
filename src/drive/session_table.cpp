#include "drive/session_table.h"

#include "platform/byte_order.h"

#include <algorithm>

namespace vantor::drive {

namespace {

void addTrack(std::vector<TSessionExtent>& out, int session, uint32_t start, uint32_t size) {
  if (out.empty() || out.back().Number != session) out.push_back({session, start, 0, 0});
  TSessionExtent& s = out.back();
  if (start < s.Start) s.Start = start;
  s.Blocks += size;
  ++s.Tracks;
}

// Read-only drives refuse READ TRACK INFORMATION; their TOC names each track's session.
std::vector<TSessionExtent> fromToc(TSCSIDevice& Device, int Sessions) {
  std::vector<TSessionExtent> out;
  std::vector<TTocTrack> tracks;
  if (!Device.ReadTocTracks(tracks)) return out;
  for (const TTocTrack& t : tracks) {
    if (t.Session < 1 || t.Session > Sessions) continue;
    addTrack(out, t.Session, t.Start, t.End > t.Start ? t.End - t.Start : 0);
  }
  return out;
}

} // namespace

std::vector<TSessionExtent> ReadSessionTable(TSCSIDevice& Device, int Sessions) {
  std::vector<TSessionExtent> out;
  if (Sessions <= 0) return out;
  TDeviceGuard guard(Device);
  if (!Device.ReadDiscInformation(Device.DiscInformation.data(), Device.DiscInformation.size())) return out;
  // Last track in the last session: LSB in byte 6, MSB in byte 11.
  const int lastTrack = Device.DiscInformation[6] | (Device.DiscInformation[11] << 8);
  for (int track = 1; track <= std::min(lastTrack, 255); ++track) {
    uint8_t t[40] = {};
    if (!Device.ReadTrackInformation(static_cast<uint8_t>(track), t)) {
      const SenseCodes sense = Device.LastSenseCodes();
      if (sense.key == 0x05 && sense.asc == 0x20) return fromToc(Device, Sessions);
      continue;
    }
    const int session = t[3] | (t[33] << 8);
    if (session < 1 || session > Sessions) continue;
    // In an incomplete session (a burn cut short) the blank track after the open one holds
    // nothing, and the open track (written into, or reserved, and never closed) reports the
    // rest of the disc or its reservation as its size: what it holds ends at its next
    // writable address.
    uint32_t size = platform::getBE32(t + 24);
    const bool reserved = t[6] & 0x80, blank = t[6] & 0x40, nwaValid = t[7] & 0x01;
    const bool incompleteSession = (Device.DiscInformation[2] & 0x0F) == 0x05;
    if (incompleteSession && blank && !reserved) continue;
    const bool open = incompleteSession && nwaValid && (reserved || !blank);
    if (open) size = platform::getBE32(t + 12) - platform::getBE32(t + 8);
    addTrack(out, session, platform::getBE32(t + 8), size);
    if (open) out.back().Incomplete = true;
  }
  return out;
}

} // namespace vantor::drive
