// The tracks of a disc as READ TOC describes them, for drives that refuse READ TRACK
// INFORMATION: read-only CD and DVD drives know READ TOC only, and only complete sessions.

#include "drive/scsi_device.h"
#include "platform/byte_order.h"

#include <algorithm>

namespace vantor::drive {

namespace {

constexpr uint8_t kLeadOut = 0xAA;
constexpr uint8_t kSessionLeadOut = 0xA2;

uint32_t msfToLba(uint8_t m, uint8_t s, uint8_t f) { return (m * 60u + s) * 75u + f - 150u; }

// The answer's bytes that hold data: its length field counts from byte 2.
size_t answerLength(const uint8_t* a, size_t size) {
  return std::min<size_t>(size, 2u + platform::getBE16(a));
}

} // namespace

bool TSCSIDevice::ReadTocTracks(std::vector<TTocTrack>& Tracks) {
  TDeviceGuard guard(*this);
  Tracks.clear();
  uint8_t a[252] = {};
  // The full TOC names each track's session and each session's lead-out.
  if (ReadTocPmaAtip(2, a, 0, true, 1, sizeof a)) {
    std::vector<std::pair<uint8_t, uint32_t>> leadOuts;
    const size_t end = answerLength(a, sizeof a);
    for (size_t at = 4; at + 11 <= end; at += 11) {
      const uint8_t* d = a + at;
      if ((d[1] >> 4) != 1) continue; // Q mode 1 entries only
      if (d[3] >= 1 && d[3] <= 99)
        Tracks.push_back({d[0], d[3], msfToLba(d[8], d[9], d[10]), 0});
      else if (d[3] == kSessionLeadOut)
        leadOuts.emplace_back(d[0], msfToLba(d[8], d[9], d[10]));
    }
    std::sort(Tracks.begin(), Tracks.end(), [](auto& x, auto& y) { return x.Number < y.Number; });
    for (size_t i = 0; i < Tracks.size(); ++i) {
      auto& t = Tracks[i];
      if (i + 1 < Tracks.size() && Tracks[i + 1].Session == t.Session) {
        t.End = Tracks[i + 1].Start;
      } else {
        for (const auto& [session, lba] : leadOuts)
          if (session == t.Session) t.End = lba;
      }
    }
    Tracks.erase(std::remove_if(Tracks.begin(), Tracks.end(), [](auto& t) { return t.End <= t.Start; }),
                 Tracks.end());
    if (!Tracks.empty()) return true;
  }
  // Else the plain TOC: one session as far as it can tell.
  std::fill(std::begin(a), std::end(a), 0);
  if (!ReadTocPmaAtip(0, a, 0, false, 0, sizeof a)) return false;
  const size_t end = answerLength(a, sizeof a);
  for (size_t at = 4; at + 8 <= end; at += 8) {
    const uint8_t* d = a + at;
    const uint32_t lba = platform::getBE32(d + 4);
    if (!Tracks.empty()) Tracks.back().End = lba;
    if (d[2] == kLeadOut) break;
    Tracks.push_back({1, d[2], lba, 0});
  }
  Tracks.erase(std::remove_if(Tracks.begin(), Tracks.end(), [](auto& t) { return t.End <= t.Start; }),
               Tracks.end());
  return !Tracks.empty();
}

bool TSCSIDevice::TocTrackInfo(uint8_t Track) {
  std::vector<TTocTrack> tracks;
  if (!ReadTocTracks(tracks)) return false;
  for (const auto& t : tracks) {
    if (t.Number != Track) continue;
    // A track in the TOC is complete: nothing more can be written to it.
    TrackInfo = TTrackInfo{};
    TrackInfo.TrackStart = t.Start;
    TrackInfo.TrackSize = t.End - t.Start;
    TrackInfo.LastRecorded = t.End - 1;
    return true;
  }
  return false;
}

bool TSCSIDevice::TocLeadOut(uint32_t& Lba) {
  std::vector<TTocTrack> tracks;
  if (!ReadTocTracks(tracks)) return false;
  Lba = tracks.back().End;
  return true;
}

} // namespace vantor::drive
