// What kind of disc is inserted, its state, sessions and used, free and total blocks.

#include "drive/incomplete_track.h"
#include "drive/scsi_device.h"
#include "platform/byte_order.h"

#include <cstring>

namespace vantor::drive {

namespace {

// One row of the profile table: the profile number a drive reports, the name shown for it (null
// when it has none), the disc type it maps to, and whether that profile counts as erasable when
// the drive says nothing better.
struct ProfileEntry {
  uint16_t profile;
  const char* name;
  TDiscType discType;
  bool erasable;
};


using T = TDiscType;
constexpr ProfileEntry kProfiles[] = {
    {0x0001, "Non-removable disk", T::Unknown, false},
    {0x0002, "Removable disk", T::Unknown, false},
    {0x0003, "MO Eraseable", T::Unknown, true},
    {0x0004, "MO Write Once", T::Unknown, false},
    {0x0005, "AS-MO", T::Unknown, false},
    {0x0008, "CD-ROM", T::CdRom, false},
    {0x0009, "CD-R", T::CdR, false},
    {0x000A, "CD-RW", T::CdRw, true},
    {0x0010, "DVD-ROM", T::DvdRom, false},
    {0x0011, "DVD-R", T::DvdR, false},
    {0x0012, "DVD-RAM", T::DvdRam, false},
    {0x0013, "DVD-RW Restricted Overwrite", T::DvdRwRestricted, true},
    {0x0014, "DVD-RW Sequential Recording", T::DvdRwSequential, true},
    {0x001A, "DVD+RW", T::DvdPlusRw, true},
    {0x001B, "DVD+R", T::DvdPlusR, false},
    {0x0020, "DDCD-ROM", T::DdcdRom, false},
    {0x0021, "DDCD-R", T::DdcdR, false},
    {0x0022, "DDCD-RW", T::DdcdRw, true},
    {0x002B, nullptr, T::DvdPlusRDl,
     false}, // DVD+R DL: a disc type, but no name of its own in the profile list
    {0x0040, "BD-ROM", T::BdRom, false},
    {0x0041, "BD-R Sequential Recording", T::BdR, false},
    {0x0042, "BD-R Random Recording", T::BdR, false},
    {0x0043, "BD-RE", T::BdRe, true},
};

// One recording layer of a BD holds 12,219,392 blocks unformatted: a disc that takes more
// has two.
constexpr uint32_t kBdLayerBlocks = 12219392;

// Returns the row whose profile matches, or null. Every profile number in the table is distinct,
// so the order of the rows does not change the result.
const ProfileEntry* findProfile(uint16_t profile) {
  for (const auto& p : kProfiles)
    if (p.profile == profile) return &p;
  return nullptr;
}

// An ATIP answer has reserved (zero) bytes where a TOC names its first and last track: a
// drive that ignores the format field answers format 4 with the TOC.
bool isAtip(const std::array<uint8_t, 26>& a) { return a[2] == 0 && a[3] == 0; }

} // namespace

// A row with a null name (DVD+R DL) shows the same placeholder as an unknown profile.
std::string ProfileNames(uint16_t Profile) {
  const auto* p = findProfile(Profile);
  return p && p->name ? p->name : "???????";
}

bool ProfileErasable(uint16_t Profile) {
  const auto* p = findProfile(Profile);
  return p && p->erasable;
}

TDiscType DiscTypeOfProfile(uint16_t Profile) {
  const auto* p = findProfile(Profile);
  return p ? p->discType : TDiscType::Unknown;
}

// Tries its sources in turn until one gives a type: the current profile, the BD layer check, the
// ATIP, the disc information's erasable bit, and last a plain TEST UNIT READY. That last one only
// shows a disc is present, and its disc is taken as a CD-ROM. With no disc and no answer the
// result stays Unknown.
TDiscType TSCSIDevice::DiscType() {
  TDeviceGuard guard(*this);
  auto type = TDiscType::Unknown;
  uint8_t conf[114] = {};
  // Bytes 6-7 of the GET CONFIGURATION answer hold the current profile, big-endian.
  if (GetConfiguration(2, 0, sizeof conf, conf)) type = DiscTypeOfProfile(platform::getBE16(conf + 6));
  // The profile does not tell the layers of a recordable BD; its capacity does.
  if (isBdR(type) || isBdRe(type)) {
    uint8_t formats[248] = {};
    // Bytes 4-7 are the block count of the first capacity descriptor. For example, 24,438,784
    // blocks exceed 12,219,392, so BdR becomes BdRDl and BdRe becomes BdReDl.
    if (ReadFormatCapacities(formats) && platform::getBE32(formats + 4) > kBdLayerBlocks)
      type = isBdR(type) ? TDiscType::BdRDl : TDiscType::BdReDl;
  }
  if (type == TDiscType::Unknown) {
    Atip.fill(0);
    // Atip is a member that keeps the answer after the call. Byte 6 decides the type: with bit
    // 0x80 clear it is a CD-ROM; otherwise bit 0x40 set gives CD-RW and clear gives CD-R.
    if (ReadTocPmaAtip(4, Atip.data(), 0, true, 0, Atip.size()) && isAtip(Atip))
      type = !(Atip[6] & 0x80) ? TDiscType::CdRom : (Atip[6] & 0x40) ? TDiscType::CdRw : TDiscType::CdR;
  }
  // Reached only without a profile or an ATIP. Bit 0x10 of byte 2 of the disc information picks
  // CD-RW over CD-R.
  if (type == TDiscType::Unknown && ReadDiscInformation(DiscInformation.data(), DiscInformation.size()))
    type = (DiscInformation[2] & 0x10) ? TDiscType::CdRw : TDiscType::CdR;
  if (type == TDiscType::Unknown && TestUnitReady(5000)) type = TDiscType::CdRom;
  return type;
}

// Returns the two low bits of byte 2 of the disc information, 0 to 3, or -1 when the command
// fails. DiscIsBlank treats 0 as blank, and MeasureScope treats 2 as closed.
int16_t TSCSIDevice::DiscStatus() {
  TDeviceGuard guard(*this);
  if (!ReadDiscInformation(DiscInformation.data(), DiscInformation.size())) return -1;
  uint8_t status = DiscInformation[2] & 0x03;
  if (status == 3) return 3;
  return (status & 0x02) ? 2 : (status & 0x01);
}

// Byte 4 of the disc information is the session count. The last session is dropped when its state
// bits (bits 2-3 of byte 2) are zero. Example: byte 4 = 3 with an empty last session gives 2. An
// unreadable disc, or one with status 0, gives 0.
uint8_t TSCSIDevice::SessionCount() {
  TDeviceGuard guard(*this);
  if (!ReadDiscInformation(DiscInformation.data(), DiscInformation.size())) return 0;
  if ((DiscInformation[2] & 0x03) == 0) return 0;
  uint8_t sessions = DiscInformation[4];
  bool lastSessionEmpty = ((DiscInformation[2] >> 2) & 0x03) == 0;
  if (lastSessionEmpty && sessions != 0) --sessions;
  return sessions;
}

// The drive's erasable bit wins. Only when the disc information cannot be read does the type
// family decide, through DiscType, which sends commands of its own.
bool TSCSIDevice::IsErasable() {
  TDeviceGuard guard(*this);
  if (ReadDiscInformation(DiscInformation.data(), DiscInformation.size())) return DiscInformation[2] & 0x10;
  return isRewritableDvd(DiscType());
}

// Fills TrackInfo from the big-endian fields at offsets 8 to 28 of the READ TRACK INFORMATION
// answer. TrackInfo is cleared before either path, so a failure leaves no stale figures.
bool TSCSIDevice::ReadTrackInfo(uint8_t Track) {
  TDeviceGuard guard(*this);
  uint8_t t[40] = {};
  bool ok = ReadTrackInformation(Track, t);
  TrackInfo = TTrackInfo{};
  if (!ok) {
    const SenseCodes sense = LastSenseCodes();
    // The flag is set only for sense key 5 with code 0x20, where the drive rejects the command.
    // The TOC then fills TrackInfo, and the result is TocTrackInfo's. Any other failure returns
    // false with the flag clear. UsedBlocks and TotalBlocks read the flag right after this call.
    trackInfoUnsupported_ = sense.key == 0x05 && sense.asc == 0x20;
    return trackInfoUnsupported_ && TocTrackInfo(Track);
  }
  trackInfoUnsupported_ = false;
  TrackInfo.TrackStart = platform::getBE32(t + 8);
  TrackInfo.NextWritable = platform::getBE32(t + 12);
  TrackInfo.FreeBlocks = platform::getBE32(t + 16);
  TrackInfo.FixedPacketSize = platform::getBE32(t + 20);
  TrackInfo.TrackSize = platform::getBE32(t + 24);
  TrackInfo.LastRecorded = platform::getBE32(t + 28);
  return true;
}

// Scans blocks 16 to 32 for an ISO 9660 volume descriptor of type 1 or 2, skipping blocks that
// fail to read. It returns the little-endian volume space size at byte 80, or 0 when no descriptor
// is found.
uint32_t TSCSIDevice::VolumeSpaceSize() {
  uint8_t block[2048];
  for (uint32_t lba = 16; lba <= 32; ++lba) {
    if (!Read10(lba, 1, sizeof block, block)) continue;
    if ((block[0] == 1 || block[0] == 2) && std::memcmp(block + 1, "CD001", 5) == 0)
      return platform::getLE32(block + 80);
  }
  return 0;
}

// BlockSize is set to 2048 even when the command fails, and Blocks is written only on success. The
// pattern is checked at offsets 8, 16 and 24 in turn, and the count comes from the four bytes
// before the first match. A match at 16 takes bytes 12-15; with no match, offset 4 is used.
bool TSCSIDevice::FormatCapacity(uint32_t& Blocks, uint32_t& BlockSize) {
  uint8_t a[248] = {};
  BlockSize = 2048;
  if (!ReadFormatCapacities(a)) return false;
  auto typeIs = [&](int at, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return a[at] == b0 && a[at + 1] == b1 && a[at + 2] == b2 && a[at + 3] == b3;
  };
  if (typeIs(8, 0x00, 0x00, 0x08, 0x00))
    Blocks = platform::getBE32(a + 4);
  else if (typeIs(16, 0x00, 0x00, 0x08, 0x00) || typeIs(16, 0x98, 0x00, 0x00, 0x00))
    Blocks = platform::getBE32(a + 12);
  else if (typeIs(24, 0x00, 0x00, 0x08, 0x00))
    Blocks = platform::getBE32(a + 20);
  else
    Blocks = platform::getBE32(a + 4);
  return true;
}

namespace {
// Measurements first set the write parameters as for a closing write, as a burn would,
// and hold the device lock until they are done.
struct MeasureScope {
  TSCSIDevice& d;
  TDeviceGuard guard;
  // The lock is taken before the write parameters are set. lastTrack and closed read the shared
  // DiscInformation member, so a later call that re-reads it, such as SessionCount or DiscStatus,
  // changes what they return.
  explicit MeasureScope(TSCSIDevice& dev, TDiscType type) : d(dev), guard(dev) {
    d.SetWriteParametersClosingDisc(true, false, d.UnderrunProtection, type, true);
    d.ReadDiscInformation(d.DiscInformation.data(), d.DiscInformation.size());
  }
  // The last track number of the last session; only its low byte, byte 6, is read.
  uint8_t lastTrack() const { return d.DiscInformation[6]; }
  // A closed disc has no next writable address: what it holds ends with its last track.
  bool closed() const { return (d.DiscInformation[2] & 0x03) == 2; }
};

// A track starting at 1,000 with 4,000 blocks ends at 5,000.
uint32_t trackEnd(const TTrackInfo& t) { return t.TrackStart + t.TrackSize; }
} // namespace

uint32_t TSCSIDevice::UsedBlocks() {
  TDeviceGuard guard(*this);
  const TDiscType type = DiscType();
  MeasureScope m(*this, type);
  if (isDvd(type)) {
    const bool known = ReadTrackInfo(m.lastTrack());
    // When the drive rejected READ TRACK INFORMATION, the TOC's lead-out is the answer, or 0 when
    // that cannot be read either.
    if (uint32_t leadOut = 0; trackInfoUnsupported_) return TocLeadOut(leadOut) ? leadOut : 0;
    if (!known || TrackInfo.Missing()) return 0;
    // These kinds have no track of their own, so the used space is the ISO 9660 volume size, or 0
    // without a volume.
    if (isRandomWritable(type)) return VolumeSpaceSize();
    if (type == TDiscType::DvdRwRestricted || type == TDiscType::DvdRwSequential) {
      const TTrackInfo track = TrackInfo;
      uint32_t blocks, size;
      // With a readable format capacity, a track whose size equals its free blocks is unused (0);
      // otherwise its full size counts. Without one, a closed disc ends with its last track and an
      // open one at its next writable address.
      if (FormatCapacity(blocks, size)) return track.TrackSize == track.FreeBlocks ? 0 : track.TrackSize;
      return m.closed() ? trackEnd(track) : track.NextWritable;
    }
    return m.closed() ? trackEnd(TrackInfo) : TrackInfo.NextWritable;
  }
  // A closed CD whose last track reads with a nonzero size ends where that track ends.
  if (m.closed() && ReadTrackInfo(m.lastTrack()) && !TrackInfo.Missing() && TrackInfo.TrackSize != 0)
    return trackEnd(TrackInfo);
  const uint8_t n = SessionCount();
  // Reads the track numbered one past the session count. Its next writable address is the used
  // size, or its track size when that address is all ones. A 0 is accepted only when there are no
  // sessions; otherwise the later sources are tried.
  if (ReadTrackInfo(static_cast<uint8_t>(n + 1))) {
    uint32_t answer = TrackInfo.NextWritable == 0xFFFFFFFF ? TrackInfo.TrackSize : TrackInfo.NextWritable;
    if (n == 0 || answer != 0) return answer;
  }
  // A read-only drive's disc is all complete sessions: used up to the last lead-out.
  if (uint32_t leadOut = 0; trackInfoUnsupported_ && TocLeadOut(leadOut)) return leadOut;
  uint8_t cap[8] = {};
  // The first four bytes give the last block address. A value above 0x7F000000 is not taken; the
  // formatted capacity, or 0, answers instead.
  if (ReadCapacity(cap)) {
    uint32_t last = platform::getBE32(cap);
    if (last <= 0x7F000000) return last;
    uint32_t blocks, size;
    return FormatCapacity(blocks, size) ? blocks : 0;
  }
  // Last resort: the free blocks of the track one past the sessions, or 0 when even that fails.
  if (ReadTrackInfo(static_cast<uint8_t>(SessionCount() + 1))) return TrackInfo.FreeBlocks;
  return 0;
}

uint32_t TSCSIDevice::FreeBlocks() {
  TDeviceGuard guard(*this);
  const TDiscType type = DiscType();
  MeasureScope m(*this, type);
  if (isDvd(type)) {
    if (!ReadTrackInfo(m.lastTrack())) return 0;
    const TTrackInfo track = TrackInfo;
    // The track size less the volume size. For example, a 2,295,104-block track holding a
    // 100,000-block volume has 2,195,104 free.
    if (isRandomWritable(type)) return track.TrackSize - VolumeSpaceSize();
    if (type == TDiscType::DvdRwRestricted) {
      // A nonzero next writable address means the track's free count holds. Otherwise the format
      // capacity gives what lies past the track, unless the track is wholly free. With no format
      // capacity, the general rule below applies.
      if (track.NextWritable != 0) return track.FreeBlocks;
      uint32_t blocks, size;
      if (FormatCapacity(blocks, size))
        return track.FreeBlocks == track.TrackSize ? track.FreeBlocks : blocks - track.TrackSize;
    }
    if (track.Missing() || m.closed()) return 0;
    // A track with nothing recorded (last recorded 0) is free in full.
    return track.LastRecorded != 0 ? track.FreeBlocks : track.TrackSize;
  }
  // A CD with status 2 has nothing free. Otherwise the last track's information is read, with one
  // retry, and the larger of its free count and size is taken.
  if (DiscStatus() == 2) return 0;
  if (!ReadTrackInfo(m.lastTrack()) && !ReadTrackInfo(m.lastTrack())) return 0;
  return std::max(TrackInfo.FreeBlocks, TrackInfo.TrackSize);
}

uint32_t TSCSIDevice::TotalBlocks() {
  TDeviceGuard guard(*this);
  const TDiscType type = DiscType();
  MeasureScope m(*this, type);
  uint32_t total = 0, leadOut = 0;
  if (isDvd(type)) {
    const bool known = ReadTrackInfo(m.lastTrack());
    // A read-only drive's disc ends with its TOC, as on CDs below.
    if (trackInfoUnsupported_) return TocLeadOut(leadOut) ? leadOut : 0;
    if (!known) return 0;
    const TTrackInfo track = TrackInfo;
    // Overwritable kinds take the formatted capacity when there is one; otherwise they fall
    // through to the track rules.
    if (isOverwritable(type)) {
      uint32_t blocks, size;
      if (FormatCapacity(blocks, size)) return blocks;
    }
    if (m.closed()) return trackEnd(track);
    // An open disc is what is written plus what is free. For example, next writable 1,000 with
    // 2,000,000 free makes 2,001,000.
    return track.FreeBlocks + track.NextWritable;
  }
  // A closed CD ends with its last session, whatever its ATIP says the blank disc held.
  if (m.closed()) return UsedBlocks();
  const uint8_t n = SessionCount();
  Atip.fill(0);
  // Bytes 12-14 are read as a minutes:seconds:frames address at 4,500 blocks a minute (60 × 75).
  // For example, 79:59:74 gives 79 × 4,500 + 59 × 75 + 74 = 359,999.
  if (ReadTocPmaAtip(4, Atip.data(), 0, true, 0, Atip.size()) && isAtip(Atip)) {
    total = Atip[12] * 4500u + Atip[13] * 75u + Atip[14];
    uint8_t cap[8] = {};
    // A total under 20,000 is replaced by READ CAPACITY's last address when that is smaller.
    if (total < 20000 && ReadCapacity(cap) && platform::getBE32(cap) < total) total = platform::getBE32(cap);
  } else {
    uint32_t blocks, size;
    if (FormatCapacity(blocks, size)) {
      total = blocks;
      // For this one capacity value, start plus free blocks is used instead: from the track one
      // past the sessions, or else from track n.
      if (total == 0xFFFD0001) {
        if (ReadTrackInfo(static_cast<uint8_t>(n + 1)) || ReadTrackInfo(n))
          total = TrackInfo.FreeBlocks + TrackInfo.TrackStart;
      }
    } else if (ReadTrackInfo(n) && !trackInfoUnsupported_) {
      // Track n's start plus free blocks, taken only when the drive itself answered and not
      // through the TOC fallback.
      total = TrackInfo.FreeBlocks + TrackInfo.TrackStart;
    } else if (trackInfoUnsupported_ && TocLeadOut(leadOut)) {
      // A read-only drive has neither ATIP nor track information: the disc ends with its TOC.
      total = leadOut;
    } else if (FormatCapacity(blocks, size)) {
      total = blocks;
    }
  }
  // An all-ones total is replaced by the used count.
  if (total == 0xFFFFFFFF) total = UsedBlocks();
  return total;
}

// Runs each measurement in turn under one lock, and each re-reads the drive, so DiscType is
// queried again by the block counts. The total is taken before an incomplete track replaces used
// and free, so the override leaves it as it is.
TDiscFigures TSCSIDevice::ReadDiscFigures() {
  TDeviceGuard guard(*this);
  TDiscFigures f;
  f.Type = DiscType();
  f.Status = DiscStatus();
  f.Sessions = SessionCount();
  f.Erasable = IsErasable();
  f.UsedBlocks = UsedBlocks();
  f.FreeBlocks = FreeBlocks();
  f.TotalBlocks = TotalBlocks();
  // An open track left by a cut-short write counts the whole rest of the disc as its size:
  // what it holds is used, and only what follows its next writable address is free.
  f.Incomplete = FindIncompleteTrack(*this);
  if (f.Incomplete.found()) {
    f.UsedBlocks = f.Incomplete.UsedBlocks;
    f.FreeBlocks = f.Incomplete.FreeBlocks;
  }
  return f;
}

void TSCSIDevice::GetDiscInfo(TDisc& Disc) {
  TDeviceGuard guard(*this);
  Disc = TDisc{};
  // Disc starts from defaults, and DiscPresent stays false when the drive is still not ready after
  // one wait.
  if (!TestUnitReady(5000)) {
    WaitReady(3000, 5000);
    if (!TestUnitReady(5000)) return;
  }
  Disc.DiscPresent = true;
  uint8_t toc[114] = {};
  if (ReadTocPmaAtip(0, toc, 0, false, 0, sizeof toc)) {
    // Reads the TOC again, starting at the track that byte 3 of the first answer names as the
    // last.
    ReadTocPmaAtip(0, toc, 0, false, toc[3], sizeof toc);
    uint8_t sessions[4] = {};
    if (ReadTocPmaAtip(1, sessions, 0, false, 0, sizeof sessions)) {
      // Bytes 2 and 3 of the session-format answer are the first and last session numbers.
      Disc.FirstSession = sessions[2];
      Disc.LastSession = sessions[3];
    }
    // A readable TOC names the disc CD-ROM; a profile read below overrides that name.
    Disc.MediaName = "CD-ROM";
  }
  uint8_t conf[114] = {};
  if (GetConfiguration(2, 0, sizeof conf, conf)) {
    Disc.Profile = platform::getBE16(conf + 6);
    Disc.MediaName = ProfileNames(Disc.Profile);
    Disc.Erasable = ProfileErasable(Disc.Profile);
  }
  // Readable disc information overrides the profile's erasable flag. When it cannot be read but
  // track 0's information can, the name goes back to CD-ROM.
  if (ReadDiscInformation(DiscInformation.data(), DiscInformation.size()))
    Disc.Erasable = DiscInformation[2] & 0x10;
  else if (ReadTrackInfo(0))
    Disc.MediaName = "CD-ROM";
}

// On failure only DeviceFreeBufferSize is cleared; Size, Free and DeviceBufferSize keep their
// values. A free count of all ones is stored as the full size.
bool TSCSIDevice::BufferCapacity(uint32_t& Size, uint32_t& Free) {
  TDeviceGuard guard(*this);
  uint8_t a[32] = {};
  if (!ReadBufferCapacity(a)) {
    DeviceFreeBufferSize = 0;
    return false;
  }
  Size = platform::getBE32(a + 4);
  Free = platform::getBE32(a + 8);
  DeviceBufferSize = Size;
  DeviceFreeBufferSize = Free == 0xFFFFFFFF ? Size : Free;
  return true;
}

} // namespace vantor::drive
