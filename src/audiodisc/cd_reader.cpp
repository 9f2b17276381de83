#include "audiodisc/cd_reader.h"

#include "audiodisc/audio_cue.h"
#include "audiodisc/audio_text.h"
#include "platform/byte_order.h"
#include "platform/format_number.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace vantor::audiodisc {

namespace {

using drive::TDeviceGuard;
using drive::TSCSIDevice;
using platform::getBE16;
using platform::getBE32;

constexpr int kMaxTracks = 99;
// READ TOC answers: format 0 holds 100 descriptors of 8 bytes (99 tracks and the
// lead-out), format 2 at most 11 bytes for each track and the six points of a session.
constexpr uint32_t kTocBytes = 4 + 8 * (kMaxTracks + 1);
constexpr uint32_t kFullTocBytes = 4 + 11 * (kMaxTracks + 6 * kMaxTracks);

// Sectors per READ CD: 24 x (2,352 + 294) bytes stay below 64 KiB, which every transport
// moves in one request.
constexpr uint32_t kChunkSectors = 24;
constexpr uint32_t kC2Bytes = 294;
// A READ CD of one chunk lasts well under a second at 1X; a drive retrying a damaged
// sector on its own may take many seconds, but not minutes.
constexpr uint32_t kReadTimeoutMs = 30000;
constexpr int kRetries = 3;
constexpr int kReadyChecks = 20;
constexpr int kReadyStepMs = 500;
constexpr uint8_t kSectorTypeCdDa = 1;
constexpr uint8_t kUserData = 0x10;    // READ CD byte 9: the main channel (2,352 bytes of CD-DA)
constexpr uint8_t kC2ErrorBits = 0x02; // byte 9 bits 2-1 = 01b: 294 bytes of C2 error pointers
constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscMediumNotPresent = 0x3A;

uint32_t msfToLba(uint8_t m, uint8_t s, uint8_t f) {
  const uint32_t frames = (uint32_t{m} * 60 + s) * 75 + f;
  return frames >= kCdLbaOffset ? frames - kCdLbaOffset : 0;
}

bool mediumMissing(const TSCSIDevice& d) {
  const auto s = d.LastSenseCodes();
  return s.key == kSenseNotReady && s.asc == kAscMediumNotPresent;
}

// Tracks of the closed sessions: READ TOC format 0, then the sessions and their lead-outs
// from the full TOC (format 2) when the drive gives it.
void readClosedSessions(TSCSIDevice& d, TAudioToc& toc, std::map<int, uint32_t>& leadOuts) {
  std::vector<uint8_t> buf(kTocBytes, 0);
  if (!d.ReadTocPmaAtip(0, buf.data(), 0, false, 0, kTocBytes)) return;
  const size_t length = std::min<size_t>(getBE16(buf.data()) + 2u, buf.size());
  uint32_t leadOut = 0;
  for (size_t at = 4; at + 8 <= length; at += 8) {
    const uint8_t point = buf[at + 2];
    const uint32_t start = getBE32(&buf[at + 4]);
    if (point == 0xAA) {
      leadOut = start;
    } else if (point >= 1 && point <= kMaxTracks) {
      TCdTrack t;
      t.Number = point;
      t.Start = start;
      t.Control = buf[at + 1] & 0x0F;
      toc.Tracks.push_back(t);
    }
  }
  if (toc.Tracks.empty()) return;
  leadOuts[1] = leadOut;

  std::vector<uint8_t> full(kFullTocBytes, 0);
  if (!d.ReadTocPmaAtip(2, full.data(), 0, false, 1, kFullTocBytes)) return;
  const size_t fullLength = std::min<size_t>(getBE16(full.data()) + 2u, full.size());
  std::map<int, int> sessionOf;
  std::map<int, uint32_t> ends;
  for (size_t at = 4; at + 11 <= fullLength; at += 11) {
    const int session = full[at];
    const uint8_t adr = full[at + 1] >> 4, point = full[at + 3];
    if (adr != 1) continue;
    if (point >= 1 && point <= kMaxTracks) sessionOf[point] = session;
    if (point == 0xA2) ends[session] = msfToLba(full[at + 8], full[at + 9], full[at + 10]);
  }
  if (ends.empty()) return;
  int lastSession = 1;
  for (auto& t : toc.Tracks) {
    if (auto s = sessionOf.find(t.Number); s != sessionOf.end()) t.Session = s->second;
    lastSession = std::max(lastSession, t.Session);
  }
  // Format 0's lead-out is the last session's, should the full TOC lack it.
  ends.emplace(lastSession, leadOut);
  leadOuts = ends;
}

struct TrackFacts {
  int session = 0;
  uint32_t start = 0;
  uint32_t recorded = 0; // sectors recorded from the start
  uint8_t control = 0;
};

// READ TRACK INFORMATION of one track: nothing for a blank (invisible or empty) track.
std::optional<TrackFacts> readTrackFacts(TSCSIDevice& d, int number) {
  uint8_t info[40] = {};
  if (!d.ReadTrackInformation(static_cast<uint8_t>(number), info)) return std::nullopt;
  if (getBE16(info) + 2 < 28 || info[2] != number) return std::nullopt;
  const bool blank = info[6] & 0x40;
  const bool nwaValid = info[7] & 0x01;
  TrackFacts f;
  f.session = info[3];
  f.start = getBE32(info + 8);
  f.control = info[5] & 0x0F;
  // A track being written has no size yet: what it holds ends at its next writable address.
  const uint32_t nwa = getBE32(info + 12);
  f.recorded = nwaValid ? (nwa > f.start ? nwa - f.start : 0) : getBE32(info + 24);
  if (blank || f.recorded == 0) return std::nullopt;
  return f;
}

// Lengths the contents alone give: up to the next track of the session, or its lead-out.
void lengthsFromContents(TAudioToc& toc, const std::map<int, uint32_t>& leadOuts) {
  auto& tracks = toc.Tracks;
  for (size_t i = 0; i < tracks.size(); ++i) {
    uint32_t end = 0;
    if (i + 1 < tracks.size() && tracks[i + 1].Session == tracks[i].Session) {
      end = tracks[i + 1].Start;
    } else if (auto l = leadOuts.find(tracks[i].Session); l != leadOuts.end()) {
      end = l->second;
    }
    tracks[i].Length = end > tracks[i].Start ? end - tracks[i].Start : 0;
  }
}

void sortAndFinish(TAudioToc& toc) {
  auto& tracks = toc.Tracks;
  std::sort(tracks.begin(), tracks.end(),
            [](const TCdTrack& a, const TCdTrack& b) { return a.Number < b.Number; });
  // Pre-gaps: the sectors between a track's start and the end of the one before it in its
  // session; a session's first track has the standard two seconds (from 00:00:00 on the
  // first session).
  for (size_t i = 0; i < tracks.size(); ++i) {
    auto& t = tracks[i];
    if (i == 0 || tracks[i - 1].Session != t.Session) {
      t.PreGap = t.Session == 1 ? t.Start + kCdLbaOffset : kCdLbaOffset;
    } else {
      const uint32_t previousEnd = tracks[i - 1].End();
      t.PreGap = t.Start > previousEnd ? t.Start - previousEnd : 0;
    }
  }
  toc.Sessions = 0;
  toc.LeadOut = 0;
  for (const auto& t : tracks) {
    toc.Sessions = std::max(toc.Sessions, t.Session);
    toc.LeadOut = std::max(toc.LeadOut, t.End());
  }
}

// True when the request failed in a way that reading again may mend: not a request the
// drive refuses (a data track, an address past the end), not an empty drive.
bool worthRetrying(const TSCSIDevice& d) {
  const auto s = d.LastSenseCodes();
  if (s.key == kSenseIllegalRequest) return false;
  return !mediumMissing(d);
}

bool anyC2(const uint8_t* pointers) {
  return std::any_of(pointers, pointers + kC2Bytes, [](uint8_t b) { return b != 0; });
}

// One READ CD of n sectors into raw (main channel, then C2 pointers when asked, per sector).
bool readRaw(TSCSIDevice& d, uint32_t lba, uint32_t n, bool withC2, std::vector<uint8_t>& raw) {
  const uint32_t stride = kCdAudioSectorSize + (withC2 ? kC2Bytes : 0);
  raw.assign(size_t{n} * stride, 0);
  const uint8_t fields = static_cast<uint8_t>(kUserData | (withC2 ? kC2ErrorBits : 0));
  return d.ReadCd(lba, n, kSectorTypeCdDa, fields, raw.data(), static_cast<uint32_t>(raw.size()),
                  kReadTimeoutMs);
}

void pauseBeforeRetry(TSCSIDevice& d) {
  // A drive that is becoming ready (spinning up again) needs a moment; others do not.
  if (d.LastSenseCodes().key == kSenseNotReady) d.Sleep(kReadyStepMs);
}

// One sector, tried again while the failure may pass or C2 pointers flag it.
bool readOneSector(TSCSIDevice& d, uint32_t lba, uint8_t* out, bool withC2, TAudioReadResult& r) {
  std::vector<uint8_t> raw;
  bool got = false, flagged = false;
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    if (attempt) pauseBeforeRetry(d);
    if (!readRaw(d, lba, 1, withC2, raw)) {
      if (!worthRetrying(d)) break;
      continue;
    }
    got = true;
    std::copy_n(raw.begin(), kCdAudioSectorSize, out);
    flagged = withC2 && anyC2(raw.data() + kCdAudioSectorSize);
    if (!flagged) break;
  }
  if (!got) {
    r.Ok = false;
    r.FailedLba = lba;
    r.Error = "cannot read sector " + SectorName(lba) +
              (d.LastErrorText.empty() ? std::string() : ": " + d.LastErrorText);
    return false;
  }
  if (flagged) ++r.C2Sectors;
  return true;
}

} // namespace

const TCdTrack* TAudioToc::Find(int Number) const {
  for (const auto& t : Tracks)
    if (t.Number == Number) return &t;
  return nullptr;
}

std::string SectorName(uint32_t Lba) {
  return platform::formatNumber(Lba, 0) + " (" + FramesToTime(uint64_t{Lba} + kCdLbaOffset) + ")";
}

// The CD-TEXT packs of the lead-in, when the drive has any (READ TOC format 5).
void readCdText(TSCSIDevice& d, TAudioToc& toc) {
  constexpr uint32_t kTextBytes = 4 + 512 * kCdTextPackBytes; // blocks 0 and 1 at most
  std::vector<uint8_t> buf(kTextBytes, 0);
  if (toc.Tracks.empty() || !d.ReadTocPmaAtip(5, buf.data(), 0, false, 0, kTextBytes)) return;
  const size_t length = std::min<size_t>(getBE16(buf.data()) + 2u, buf.size());
  if (length <= 4) return;
  toc.CdTextPacks.assign(buf.begin() + 4, buf.begin() + static_cast<std::ptrdiff_t>(length));
  toc.CdTextPacks.resize(toc.CdTextPacks.size() / kCdTextPackBytes * kCdTextPackBytes);
  if (auto text = DecodeCdTextPacks(toc.CdTextPacks.data(), toc.CdTextPacks.size(), &toc.CdTextBadCrc))
    toc.Text = *text;
}

// The catalogue number and the audio tracks' ISRC codes (READ SUB-CHANNEL). A drive that
// does not know the command, or a code that is not well formed, leaves them empty.
void readCodes(TSCSIDevice& d, TAudioToc& toc) {
  uint8_t q[24] = {};
  if (toc.Tracks.empty() || !d.ReadSubChannel(2, 0, q, sizeof q)) return;
  if (q[4] == 2 && (q[8] & 0x80)) {
    std::string mcn(reinterpret_cast<const char*>(q + 9), 13);
    if (ValidMcn(mcn) && mcn != std::string(13, '0')) toc.Mcn = mcn;
  }
  for (auto& t : toc.Tracks) {
    if (!t.Audio()) continue;
    std::memset(q, 0, sizeof q);
    if (!d.ReadSubChannel(3, static_cast<uint8_t>(t.Number), q, sizeof q)) continue;
    if (q[4] != 3 || !(q[8] & 0x80)) continue;
    std::string isrc(reinterpret_cast<const char*>(q + 9), 12);
    if (ValidIsrc(isrc)) t.Isrc = isrc;
  }
}

TAudioToc ReadAudioToc(TSCSIDevice& Device) {
  TDeviceGuard guard(Device);
  TAudioToc toc;
  // A drive spinning up or taking in a disc answers NOT READY for a few seconds.
  for (int i = 0; i < kReadyChecks && !Device.TestUnitReady(10000); ++i) {
    if (mediumMissing(Device)) {
      toc.Error = "there is no disc in the drive";
      return toc;
    }
    if (!Device.LastNotReady()) break; // a unit attention, say: the disc can be read
    Device.Sleep(kReadyStepMs);
  }
  std::map<int, uint32_t> leadOuts;
  readClosedSessions(Device, toc, leadOuts);
  lengthsFromContents(toc, leadOuts);

  // Exact sizes, and the tracks of a session not closed yet, from the track information.
  uint8_t disc[34] = {};
  if (Device.ReadDiscInformation(disc, sizeof disc) && getBE16(disc) + 2 >= 12) {
    const int last = std::min(disc[6] | disc[11] << 8, kMaxTracks);
    for (int n = 1; n <= last; ++n) {
      const auto facts = readTrackFacts(Device, n);
      if (!facts) continue;
      TCdTrack* t = nullptr;
      for (auto& x : toc.Tracks)
        if (x.Number == n) t = &x;
      if (!t) {
        TCdTrack added;
        added.Number = n;
        added.Session = facts->session ? facts->session : 1;
        added.Start = facts->start;
        added.Length = facts->recorded;
        added.Control = facts->control;
        toc.Tracks.push_back(added);
      } else {
        if (facts->session) t->Session = facts->session;
        // The contents give the distance to the next track, its pre-gap included.
        const uint32_t fromContents = t->Length;
        t->Length = fromContents ? std::min(fromContents, facts->recorded) : facts->recorded;
      }
    }
  }
  sortAndFinish(toc);
  readCdText(Device, toc);
  readCodes(Device, toc);
  if (toc.Tracks.empty()) {
    if (mediumMissing(Device))
      toc.Error = "there is no disc in the drive";
    else if (Device.LastNotReady())
      toc.Error = "the drive is not ready: " + Device.LastErrorText;
    else
      toc.Error = "the disc holds no tracks";
  }
  return toc;
}

bool DriveHasC2Pointers(TSCSIDevice& Device) {
  uint8_t answer[264] = {};
  if (!Device.ModeSense10(0x2A, answer, false, 128, 255)) return false;
  const int at = TSCSIDevice::LocatePage(answer, 0x2A);
  return at >= 0 && (answer[at + 5] & 0x10) != 0;
}

TAudioReadResult ReadAudioSectors(TSCSIDevice& Device, uint32_t Lba, uint32_t Count, uint8_t* Buffer,
                                  bool WithC2) {
  TDeviceGuard guard(Device);
  TAudioReadResult r;
  r.Ok = true;
  const uint32_t stride = kCdAudioSectorSize + (WithC2 ? kC2Bytes : 0);
  std::vector<uint8_t> raw;
  for (uint32_t done = 0; done < Count;) {
    const uint32_t n = std::min(kChunkSectors, Count - done);
    const uint32_t lba = Lba + done;
    uint8_t* out = Buffer + size_t{done} * kCdAudioSectorSize;
    if (n > 1 && readRaw(Device, lba, n, WithC2, raw)) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* sector = raw.data() + size_t{i} * stride;
        std::copy_n(sector, kCdAudioSectorSize, out + size_t{i} * kCdAudioSectorSize);
        if (WithC2 && anyC2(sector + kCdAudioSectorSize) &&
            !readOneSector(Device, lba + i, out + size_t{i} * kCdAudioSectorSize, WithC2, r))
          return r;
      }
    } else {
      // One sector, or a chunk that failed: each sector on its own, so the one that fails
      // is found and the others are kept.
      for (uint32_t i = 0; i < n; ++i)
        if (!readOneSector(Device, lba + i, out + size_t{i} * kCdAudioSectorSize, WithC2, r)) return r;
    }
    done += n;
  }
  return r;
}

} // namespace vantor::audiodisc
