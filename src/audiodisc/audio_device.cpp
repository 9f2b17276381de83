// The audio writer's device context: drive list, selection, and one operation per command
// it sends, each from a constant CDB template with its own time-out.

#include "audiodisc/audio_device.h"

#include "drive/drive_choice.h"
#include "drive/error_text.h"
#include "drive/mmc_opcodes.h"
#include "drive/transport.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantor::audiodisc {

namespace op = drive::opcode;

namespace {

// Bytes of sense data the transport is asked to return with each request.
constexpr uint8_t kSenseLength = 24;

// Time-outs in milliseconds. A command that needs longer than these is reported as failed
// ("COMMAND TIMEOUT"); the long operations run with the immediate bit and are waited for
// by polling.
constexpr uint32_t kShortMs = 10'000;
constexpr uint32_t kUnitReadyMs = 5'000;
constexpr uint32_t kSeekMs = 30'000;
constexpr uint32_t kLoadMs = 60'000;
constexpr uint32_t kWriteMs = 120'000;
// SYNCHRONIZE CACHE gets the longest wait because it can only complete once the drive has written
// all the data buffered so far.
constexpr uint32_t kFlushMs = 300'000;
constexpr uint32_t kTrackInfoMs = 60'000;
constexpr uint32_t kConfigurationMs = 30'000;
constexpr uint32_t kModeSenseMs = 20'000;
constexpr uint32_t kCloseMs = 180'000;
constexpr uint32_t kImmediateMs = 60'000;

// The byte of v that starts at bit shift, used to lay out big-endian CDB fields: hi(0x00012345, 8)
// is 0x23 and hi(0x00012345, 0) is 0x45.
uint8_t hi(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift); }

// "%d:%d:%d,%s: %s %s %s " from a drive list line "H:T:L,name: " + vendor (8) + product
// (16) + revision (4) of the drive layer's scan.
bool parseLine(const std::string& line, TAudioDrive& d) {
  unsigned h = 0, t = 0, l = 0;
  int used = 0;
  // %n is not counted in sscanf's return value, so used == 0 catches a line that has no comma
  // after the three numbers. For "1:0:0,sr0: ..." used is 6.
  if (std::sscanf(line.c_str(), "%u:%u:%u,%n", &h, &t, &l, &used) != 3 || used == 0) return false;
  const auto colon = line.find(": ", static_cast<size_t>(used));
  if (colon == std::string::npos || h > 255 || t > 255 || l > 255) return false;
  // Lines the scan marks this way are left out of the list altogether.
  if (line.find(" (not supported)") != std::string::npos) return false; // not an MMC drive
  std::string ident = line.substr(colon + 2);
  // Padding to 28 characters keeps the three substr calls below inside the string when the
  // identification is short; a longer one is cut at 28.
  ident.resize(28, ' ');
  d.HostAdapter = static_cast<uint8_t>(h);
  d.Target = static_cast<uint8_t>(t);
  d.Lun = static_cast<uint8_t>(l);
  // For "1:0:0,sr0: ..." the colon is found at 9, so Name is the 3 characters from 6: "sr0".
  d.Name = line.substr(static_cast<size_t>(used), colon - static_cast<size_t>(used));
  d.Description = std::to_string(h) + ":" + std::to_string(t) + ":" + std::to_string(l) + "," + d.Name +
                  ": " + ident.substr(0, 8) + " " + ident.substr(8, 16) + " " + ident.substr(24, 4) + " ";
  return true;
}

} // namespace

// Holds up to 12 CDB bytes; length is the number of values in the initializer list, for example 6
// for TEST UNIT READY and 10 for WRITE(10).
struct TAudioDevice::Cdb {
  std::array<uint8_t, 12> bytes{};
  uint8_t length = 0;
  Cdb(std::initializer_list<uint8_t> b) : length(static_cast<uint8_t>(b.size())) {
    std::copy(b.begin(), b.end(), bytes.begin());
  }
};

// Any profile missing from the table, including 0 (no current profile), gives amtNone.
TAudioMediaType MediaTypeOfProfile(uint16_t profile) {
  switch (profile) {
  case 0x08:
    return amtCdRom;
  case 0x09:
    return amtCdR;
  case 0x0A:
    return amtCdRw;
  case 0x10:
    return amtDvdRom;
  case 0x11:
    return amtDvdR;
  case 0x12:
    return amtDvdRam;
  case 0x13:
    return amtDvdRwRestricted;
  case 0x14:
    return amtDvdRwSequential;
  case 0x1A:
    return amtDvdPlusRw;
  case 0x1B:
    return amtDvdPlusR;
  case 0x20:
    return amtDdcdRom;
  case 0x21:
    return amtDdcdR;
  case 0x22:
    return amtDdcdRw;
  default:
    return amtNone;
  }
}

TAudioDevice::TAudioDevice() {
  // Nothing is selected until SelectDeviceIndex: the carrier sends nowhere.
  scsi_.HostAdapter = scsi_.TargetId = scsi_.Lun = drive::kNoAddress;
}

bool TAudioDevice::InitializeDevices() {
  // The list, the selection and the address are reset before the scan, so a failed scan leaves no
  // stale drive selected.
  drives_.clear();
  selected_ = -1;
  scsi_.HostAdapter = scsi_.TargetId = scsi_.Lun = drive::kNoAddress;
  std::string error;
  // When a transport is already running, host adapter 0 and its devices are scanned again instead
  // of starting a second transport.
  if (scsi_.ASPIInitialized()) {
    scsi_.HostAdapterInquiry(0);
    scsi_.ScanDevices();
  } else if (!drive::StartTransport(scsi_, error)) {
    return false;
  }
  for (const auto& line : scsi_.DeviceList) {
    TAudioDrive d;
    if (parseLine(line, d)) drives_.push_back(std::move(d));
  }
  return !drives_.empty();
}

std::string TAudioDevice::DeviceDescription(int index) const {
  const TAudioDrive* d = Drive(index);
  return d ? d->Description : std::string();
}

const TAudioDrive* TAudioDevice::Drive(int index) const {
  if (index < 0 || index >= DeviceCount()) return nullptr;
  return &drives_[static_cast<size_t>(index)];
}

std::string TAudioDevice::SelectedName() const {
  const TAudioDrive* d = Drive(selected_);
  return d ? d->Name : std::string();
}

bool TAudioDevice::SelectDeviceIndex(int index) {
  const TAudioDrive* d = Drive(index);
  if (!d) return false;
  // The guard keeps other threads from sending commands while the address is half changed and
  // while INQUIRY probes the new drive.
  TAudioDeviceGuard guard(*this);
  const uint8_t keep[3] = {scsi_.HostAdapter, scsi_.TargetId, scsi_.Lun};
  scsi_.HostAdapter = d->HostAdapter;
  scsi_.TargetId = d->Target;
  scsi_.Lun = d->Lun;
  if (!Inquiry()) {
    scsi_.HostAdapter = keep[0];
    scsi_.TargetId = keep[1];
    scsi_.Lun = keep[2];
    return false;
  }
  selected_ = index;
  // Inquiry has already replaced control characters in bytes 8-35 with spaces, so vendor and
  // product are printable and of fixed width.
  Vendor.assign(reinterpret_cast<const char*>(InquiryData.data()) + 8, 8);
  Product.assign(reinterpret_cast<const char*>(InquiryData.data()) + 16, 16);
  readCapabilities();
  return true;
}

void TAudioDevice::readCapabilities() {
  uint8_t page[128] = {};
  // The MODE SENSE(10) header is 8 bytes long; the page follows at 8, or at 16 when an 8-byte
  // block descriptor comes first. The page code is checked at each of these places.
  auto take = [&](bool defaults) {
    if (!ModeSense10(0x2A, defaults, page, sizeof page)) return;
    const int at = (page[8] & 0x3F) == 0x2A ? 8 : 16;
    const uint8_t* p = page + at;
    if ((p[0] & 0x3F) != 0x2A) return;
    // Speeds in kB/s as speed factors, rounded up.
    MaxReadFactor = static_cast<uint16_t>(std::ceil(platform::getBE16(p + 8) / 176.46));
    MaxWriteFactor = static_cast<uint16_t>(std::ceil(platform::getBE16(p + 18) / 176.46));
    ReadCapabilityBits = p[2];
    WriteCapabilityBits = p[3];
  };
  // Default values are read first and current values second, so the current ones replace them
  // whenever the drive answers for both.
  take(true);
  take(false);
  uint8_t feature[114] = {};
  // With RT = 2 only the named feature is returned, and its code sits at bytes 8-9 behind the
  // 8-byte header. A drive that lacks the feature, or a failed command, leaves the flag false.
  WritesDvdPlusRw = GetConfiguration(0x2A, feature, 112) && platform::getBE16(feature + 8) == 0x2A;
  WritesDvdMinus = GetConfiguration(0x2F, feature, 112) && platform::getBE16(feature + 8) == 0x2F;
}

// A copy is returned under textMutex_ because execute rewrites the text from whichever thread
// sends a command.
std::string TAudioDevice::LastCommandError() {
  std::lock_guard lock(textMutex_);
  return lastCommandError_;
}

// Sends one request under the device lock and records its outcome. Sense is decoded only on
// failure. lastAsc_ is rewritten after every command, while lastSenseCode_ changes only when a
// failure carries an ASC. A later failure without one therefore keeps the earlier code until
// TakeLastSenseCode clears it.
bool TAudioDevice::execute(const Cdb& cdb, uint8_t direction, uint8_t* buf, uint32_t length,
                           uint32_t timeoutMs) {
  drive::TCommandRequest r{};
  r.SRB_Flags = static_cast<uint8_t>(direction | SRB_EVENT_NOTIFY);
  r.SRB_CDBLen = cdb.length;
  std::copy_n(cdb.bytes.begin(), cdb.length, r.CDBByte);
  r.SRB_BufPointer = buf;
  r.SRB_BufLen = length;
  r.SRB_SenseLen = kSenseLength;
  bool ok;
  {
    TAudioDeviceGuard guard(*this);
    // Only the built-in transport holds drive handles.
    const bool closeAfter = closeAfterCommand_ && drive::BuiltinTransportActive();
    // Switched on and back off around this single command; the guard keeps any other command from
    // running with the setting.
    if (closeAfter) drive::SetCloseAfterCommand(true);
    scsi_.ExecuteCommand(r, timeoutMs);
    if (closeAfter) drive::SetCloseAfterCommand(false);
    ok = r.SRB_Status == SS_COMP;
    {
      std::lock_guard lock(textMutex_);
      lastCommandError_ = ok ? std::string() : scsi_.LastErrorText;
    }
  }
  busy_ = !ok && r.SRB_TargStat == STATUS_BUSY;
  const drive::SenseCodes s = ok ? drive::SenseCodes{} : drive::DecodeSense(r.SenseArea, ASPI_SENSE_LEN);
  lastAsc_ = s.asc;
  // For example, ASC 04h with ASCQ 08h is stored as 0x0408.
  if (s.asc != 0) lastSenseCode_ = static_cast<uint32_t>(s.asc) << 8 | s.ascq;
  return ok;
}

bool TAudioDevice::TestUnitReady() {
  return execute({op::TestUnitReady, 0, 0, 0, 0, 0}, 0, nullptr, 0, kUnitReadyMs);
}

bool TAudioDevice::RezeroUnit() { return execute({op::RezeroUnit, 0, 0, 0, 0, 0}, 0, nullptr, 0, kSeekMs); }

bool TAudioDevice::Inquiry() {
  InquiryData.fill(0);
  const bool ok = execute({op::Inquiry, 0, 0, 0, 64, 0}, SRB_DIR_IN, InquiryData.data(), 64, kShortMs);
  // Runs even when the command fails, so a failed INQUIRY leaves bytes 8-35 as spaces rather than
  // zeros.
  for (size_t i = 8; i < 36; ++i)
    if (InquiryData[i] < 0x20) InquiryData[i] = ' ';
  return ok;
}

bool TAudioDevice::StartStopUnit(bool Eject, bool Immediate) {
  // Byte 1 bit 0 is the immediate bit. Byte 4 value 02h (LoEj without Start) ejects the disc; 03h
  // (LoEj and Start) loads it.
  return execute({op::StartStopUnit, static_cast<uint8_t>(Immediate ? 1 : 0), 0, 0,
                  static_cast<uint8_t>(Eject ? 0x02 : 0x03), 0},
                 0, nullptr, 0, kLoadMs);
}

bool TAudioDevice::AllowMediumRemoval() {
  // A zero in byte 4 allows the disc to be removed.
  return execute({op::PreventAllowMediumRemoval, 0, 0, 0, 0, 0}, 0, nullptr, 0, kShortMs);
}

bool TAudioDevice::Write10(uint32_t Lba, uint16_t Sectors, const uint8_t* Data, uint32_t Bytes) {
  // The LBA fills bytes 2-5 and the sector count bytes 7-8, both big-endian. Bytes goes to the
  // transport unchanged; nothing here checks it against Sectors.
  return execute({op::Write10, 0, hi(Lba, 24), hi(Lba, 16), hi(Lba, 8), hi(Lba, 0), 0, hi(Sectors, 8),
                  hi(Sectors, 0), 0},
                 SRB_DIR_OUT, const_cast<uint8_t*>(Data), Bytes, kWriteMs);
}

bool TAudioDevice::SynchronizeCache() {
  return execute({op::SynchronizeCache, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0, kFlushMs);
}

bool TAudioDevice::ReadAtip(uint8_t* Buf) {
  // Format 4 (ATIP) with the MSF bit set; the allocation length and the transfer are both 30
  // bytes.
  return execute({op::ReadTocPmaAtip, 0x02, 0x04, 0, 0, 0, 0, 0, 30, 0}, SRB_DIR_IN, Buf, 30, kShortMs);
}

bool TAudioDevice::GetConfiguration(uint16_t Feature, uint8_t* Buf, uint8_t Length) {
  // RT = 2 asks for one feature. The allocation length has only the single byte 8, so Length is a
  // uint8_t.
  return execute({op::GetConfiguration, 0x02, hi(Feature, 8), hi(Feature, 0), 0, 0, 0, 0, Length, 0},
                 SRB_DIR_IN, Buf, Length, kConfigurationMs);
}

bool TAudioDevice::ReadDiscInformation(uint8_t Length) {
  // The length is capped at the 66 bytes of DiscInformation, so a larger request cannot overrun
  // the array.
  Length = std::min<uint8_t>(Length, static_cast<uint8_t>(DiscInformation.size()));
  return execute({op::ReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, Length, 0}, SRB_DIR_IN,
                 DiscInformation.data(), Length, kShortMs);
}

bool TAudioDevice::ReadTrackInformation(uint8_t Track) {
  uint8_t a[38] = {};
  // Byte 1 value 1 means the address field holds a track number, not an LBA.
  if (!execute({op::ReadTrackInformation, 0x01, 0, 0, 0, Track, 0, 0, 38, 0}, SRB_DIR_IN, a, sizeof a,
               kTrackInfoMs))
    return false;
  // The track number is split across byte 32 (high) and byte 2 (low): 0 and 5 give track 5.
  TrackInfo.Number = a[32] << 8 | a[2];
  TrackInfo.TrackStart = platform::getBE32(a + 8);
  TrackInfo.NextWritable = platform::getBE32(a + 12);
  TrackInfo.FreeBlocks = platform::getBE32(a + 16);
  TrackInfo.FixedPacketSize = platform::getBE32(a + 20);
  TrackInfo.TrackSize = platform::getBE32(a + 24);
  TrackInfo.LastRecorded = platform::getBE32(a + 28);
  TrackInfo.NextWritableValid = a[7] & 0x01;
  return true;
}

bool TAudioDevice::ModeSense10(uint8_t Page, bool Defaults, uint8_t* Buf, uint16_t Length) {
  // Zeroing the buffer lets callers test the page code safely when the drive returns fewer bytes
  // than asked.
  std::memset(Buf, 0, Length);
  // Bit 7 of byte 2 (PC = 2) asks for the default values instead of the current ones.
  return execute({op::ModeSense10, 0, static_cast<uint8_t>(Page | (Defaults ? 0x80 : 0)), 0, 0, 0, 0,
                  hi(Length, 8), hi(Length, 0), 0},
                 SRB_DIR_IN, Buf, Length, kModeSenseMs);
}

bool TAudioDevice::ModeSelect10(const uint8_t* Buf, uint16_t Length) {
  // Byte 1 value 10h sets the PF bit: the pages follow the standard page format.
  return execute({op::ModeSelect10, 0x10, 0, 0, 0, 0, 0, hi(Length, 8), hi(Length, 0), 0}, SRB_DIR_OUT,
                 const_cast<uint8_t*>(Buf), Length, kShortMs);
}

bool TAudioDevice::CloseSession(bool Immediate) {
  return execute({op::CloseTrackSession, static_cast<uint8_t>(Immediate ? 1 : 0),
                  static_cast<uint8_t>(drive::CloseFunction::Session), 0, 0, 0, 0, 0, 0, 0},
                 0, nullptr, 0, kCloseMs);
}

bool TAudioDevice::SendCueSheet(const uint8_t* Sheet, uint32_t Bytes) {
  // The cue sheet length fills the three bytes 6-8.
  return execute({op::SendCueSheet, 0, 0, 0, 0, 0, hi(Bytes, 16), hi(Bytes, 8), hi(Bytes, 0), 0}, SRB_DIR_OUT,
                 const_cast<uint8_t*>(Sheet), Bytes, kShortMs);
}

bool TAudioDevice::ReadBufferCapacity(uint32_t& Size, uint32_t& Free) {
  uint8_t a[32] = {};
  if (!execute({op::ReadBufferCapacity, 0, 0, 0, 0, 0, 0, 0, 32, 0}, SRB_DIR_IN, a, sizeof a, kShortMs))
    return false;
  // The buffer's total size is at bytes 4-7 and its free space at 8-11.
  Size = platform::getBE32(a + 4);
  Free = platform::getBE32(a + 8);
  return true;
}

bool TAudioDevice::FormatUnit(const uint8_t* List) {
  // Byte 1 value 11h is FmtData with format code 1, and the parameter list is always 12 bytes. The
  // lists in audio_erase.cpp set the immediate bit in their header, so this time-out covers only
  // the start of formatting.
  return execute({op::FormatUnit, 0x11, 0, 0, 0, 0}, SRB_DIR_OUT, const_cast<uint8_t*>(List), 12,
                 kImmediateMs);
}

bool TAudioDevice::Blank(bool Quick) {
  // Byte 1 value 10h is the immediate bit; blanking type 1 (quick) erases minimally and type 0
  // erases the whole disc.
  return execute({op::Blank, static_cast<uint8_t>(0x10 | (Quick ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
                 nullptr, 0, kImmediateMs);
}

bool TAudioDevice::SetCdSpeedMax() {
  // FFFFh for both the read and the write speed asks the drive for its maximum.
  return execute({op::SetCdSpeed, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0, kShortMs);
}

TAudioMediaType TAudioDevice::MediaType() {
  // The guard holds the device through the whole fallback chain, so no other command comes between
  // these probes.
  TAudioDeviceGuard guard(*this);
  uint8_t config[114] = {};
  // With feature 0 the header alone carries the current profile, at bytes 6-7.
  if (GetConfiguration(0, config, sizeof config)) return MediaTypeOfProfile(platform::getBE16(config + 6));
  uint8_t atip[30] = {};
  if (ReadAtip(atip)) {
    // An ATIP answer without bit 7 of byte 6 is taken as a CD-ROM; with that bit set, bit 6
    // chooses CD-RW over CD-R.
    if (!(atip[6] & 0x80)) return amtCdRom;
    return (atip[6] & 0x40) ? amtCdRw : amtCdR;
  }
  if (ReadDiscInformation()) return (DiscInformation[2] & 0x10) ? amtCdRw : amtCdR; // the Erasable bit
  // A drive that answered none of the probes but is ready is taken to hold a pressed disc;
  // otherwise no disc is assumed.
  return TestUnitReady() ? amtCdRom : amtNone;
}

} // namespace vantor::audiodisc
