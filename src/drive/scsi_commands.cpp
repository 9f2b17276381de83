// The command layer: ExecuteCommand and one operation per MMC command, each building its
// CDB from fixed values in one place.

#include "drive/completion_event.h"
#include "drive/error_text.h"
#include "drive/mmc_opcodes.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace vantor::drive {

namespace {

// The sense length for every command; ExecuteCommand sets it again, so a caller's own value never
// stays.
constexpr uint8_t kSenseLength = 24;
// The floor for the wait on a pending request: a TEST UNIT READY given 5000 ms still waits up to
// 10 s for its completion.
constexpr uint32_t kMinimumWaitMs = 10000;

// Reads the status once more under the event's lock: a library may still be writing it
// from its own thread.
uint8_t statusOf(TCommandRequest& r, CompletionEvent& e) {
  std::lock_guard lock(e.mutex);
  return r.SRB_Status;
}

// A zero-filled request for one CDB.
TCommandRequest request(std::initializer_list<uint8_t> cdb, uint8_t flags, uint8_t* buf, uint32_t len) {
  TCommandRequest r{};
  r.SRB_Flags = static_cast<uint8_t>(flags | SRB_EVENT_NOTIFY);
  r.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
  std::copy(cdb.begin(), cdb.end(), r.CDBByte);
  r.SRB_BufPointer = buf;
  r.SRB_BufLen = len;
  r.SRB_SenseLen = kSenseLength;
  return r;
}

// Returns one byte of v; for example b(0x12345678, 8) is 0x56. The builders use it for big-endian
// CDB fields.
uint8_t b(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift); }

} // namespace

// Results come back in Request itself, above all in SRB_Status, and in LastErrorText and
// LastSense, which are cleared first and set only on a failure or a timeout.
void TSCSIDevice::ExecuteCommand(TCommandRequest& Request, uint32_t TimeoutMs) {
  // One command at a time per device, with its sense data kept until the next.
  std::lock_guard device(criticalSection_);
  LastErrorText.clear();
  LastSense.fill(0);
  // Without ASPI or an address the request is not sent and keeps the status the caller built: 00h
  // (SS_PENDING) for a zero-filled one.
  if (!drive::ASPIInitialized() || HostAdapter == kNoAddress) return;

  CompletionEvent event;
  // The event is handed to the library as its post-processing target only when notification was
  // asked for.
  if (Request.SRB_Flags & SRB_EVENT_NOTIFY) Request.SRB_PostProc = &event;
  Request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  Request.SRB_HaId = HostAdapter;
  Request.SRB_Target = TargetId;
  Request.SRB_Lun = Lun;
  Request.SRB_SenseLen = kSenseLength;
  // CDB byte 1 keeps its low five bits and takes the LUN in bits 7-5, so every builder must keep
  // its byte-1 fields in bits 4-0.
  Request.CDBByte[1] = static_cast<uint8_t>((Request.CDBByte[1] & 0x1F) | (Lun << 5));

  // The returned status is final unless it is SS_PENDING; then the library finishes the
  // request on a thread of its own and sets the event.
  uint8_t status = static_cast<uint8_t>(SendASPI32Command(&Request));
  if (status == SS_PENDING && (Request.SRB_Flags & SRB_EVENT_NOTIFY)) {
    event.wait(std::max(TimeoutMs, kMinimumWaitMs));
    status = statusOf(Request, event);
  }
  if (status != SS_COMP && status != SS_PENDING) {
    LastErrorText = CommandErrorText(Request);
    std::memcpy(LastSense.data(), Request.SenseArea, ASPI_SENSE_LEN);
    LastSense[ASPI_SENSE_LEN] = Request.SenseSpare;
  }
  // A request still pending after the wait is aborted. It is then marked SS_ERR with
  // HASTAT_TIMEOUT under the event lock, so callers see a failure with the text "COMMAND TIMEOUT",
  // followed by sense codes if any were returned.
  if (status == SS_PENDING) {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = HostAdapter;
    abort.SRB_ToAbort = &Request;
    SendASPI32Command(&abort);
    {
      std::lock_guard lock(event.mutex);
      Request.SRB_Status = SS_ERR;
      Request.SRB_HaStat = HASTAT_TIMEOUT;
    }
    LastErrorText = CommandErrorText(Request);
  }
  // The event lives on this stack frame: the library must not see it after we return.
  Request.SRB_PostProc = nullptr;
}

bool TSCSIDevice::TestUnitReady(uint32_t TimeoutMs) {
  auto r = request({opcode::TestUnitReady, 0, 0, 0, 0, 0}, 0, nullptr, 0);
  ExecuteCommand(r, TimeoutMs);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::RezeroUnit() {
  auto r = request({opcode::RezeroUnit, 0, 0, 0, 0, 0}, 0, nullptr, 0);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::RequestSense(uint8_t* Buf, uint8_t Len) {
  // The allocation length sits in byte 4, so at most 255 bytes come back.
  auto r = request({opcode::RequestSense, 0, 0, 0, Len, 0}, SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::FormatUnit(uint8_t Byte1, const uint8_t* Buf, uint32_t Len) {
  // Byte1 goes out as CDB byte 1, and ExecuteCommand keeps only its low five bits.
  auto r = request({opcode::FormatUnit, Byte1, 0, 0, 0, 0}, SRB_DIR_OUT, const_cast<uint8_t*>(Buf), Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::Inquiry() {
  InquiryData.fill(0);
  auto r = request({opcode::Inquiry, 0, 0, 0, 0x80, 0}, SRB_DIR_IN, InquiryData.data(), 128);
  ExecuteCommand(r, 10000);
  // Identity texts are shown as they stand: control characters become blanks.
  for (size_t i = 8; i <= 55; ++i)
    if (InquiryData[i] < 0x20) InquiryData[i] = ' ';
  // On a failed command, the zeroed bytes 8-55 have become blanks as well, so only the status
  // tells success.
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadFormatCapacities(uint8_t* Buf) {
  // The allocation length is F8h (248 bytes), so Buf must hold that many.
  auto r = request({opcode::ReadFormatCapacities, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0}, SRB_DIR_IN, Buf, 248);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadCapacity(uint8_t* Buf) {
  auto r = request({opcode::ReadCapacity, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SRB_DIR_IN, Buf, 8);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::Read10(uint32_t Lba, uint16_t Blocks, uint32_t Len, uint8_t* Buf) {
  // The LBA goes in bytes 2-5 and the block count in bytes 7-8, both big-endian; Len is the byte
  // size of Buf and is chosen by the caller.
  auto r = request({opcode::Read10, 0, b(Lba, 24), b(Lba, 16), b(Lba, 8), b(Lba, 0), 0, b(Blocks, 8),
                    b(Blocks, 0), 0},
                   SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::Write10(uint32_t Lba, uint16_t Blocks, uint8_t Flags, uint32_t Len, const uint8_t* Buf) {
  auto r = request({opcode::Write10, 0, b(Lba, 24), b(Lba, 16), b(Lba, 8), b(Lba, 0), 0, b(Blocks, 8),
                    b(Blocks, 0), 0},
                   0, const_cast<uint8_t*>(Buf), Len);
  // This replaces the flags request() set, SRB_EVENT_NOTIFY included, so Flags alone decides the
  // direction and the notification.
  r.SRB_Flags = Flags;
  ExecuteCommand(r, 120000);
  // A request never sent (no transport, no drive) stays at 00h and is not a failure here.
  return r.SRB_Status == SS_COMP || r.SRB_Status == SS_PENDING;
}

bool TSCSIDevice::SynchronizeCache(uint32_t TimeoutMs, bool Immed) {
  // Byte 1 bit 1 is IMMED: with it set, the drive may answer before the cache is written.
  auto r = request({opcode::SynchronizeCache, static_cast<uint8_t>(Immed ? 0x02 : 0), 0, 0, 0, 0, 0, 0, 0, 0},
                   0, nullptr, 0);
  ExecuteCommand(r, TimeoutMs);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::StartStopUnit(bool Eject) {
  auto r =
      request({opcode::StartStopUnit, 0, 0, 0, static_cast<uint8_t>(Eject ? 0x02 : 0x03), 0}, 0, nullptr, 0);
  // The tray moves: the next command must open the drive afresh.
  SetCloseAfterCommand(true);
  ExecuteCommand(r, 20000);
  SetCloseAfterCommand(false);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::PreventAllowRemoval(bool Prevent) {
  auto r =
      request({opcode::PreventAllowMediumRemoval, 0, 0, 0, static_cast<uint8_t>(Prevent ? 0x01 : 0x00), 0}, 0,
              nullptr, 0);
  // Only locking the tray makes the next command open the drive afresh; unlocking does not.
  if (Prevent) SetCloseAfterCommand(true);
  ExecuteCommand(r, 10000);
  if (Prevent) SetCloseAfterCommand(false);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadTocPmaAtip(uint8_t Format, uint8_t* Buf, uint8_t Control, bool Msf, uint8_t Track,
                                 uint32_t Len) {
  if (Len > 0xFFFF) return false; // the allocation length is two bytes wide
  // Formats 0 to 2 go in byte 9 bits 7-6 as well: older ATAPI drives read them only there.
  const auto control = static_cast<uint8_t>(Format <= 2 ? (Control & 0x3F) | (Format << 6) : Control);
  auto r = request({opcode::ReadTocPmaAtip, static_cast<uint8_t>(Msf ? 0x02 : 0), Format, 0, 0, 0, Track,
                    b(Len, 8), b(Len, 0), control},
                   SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadSubChannel(uint8_t Format, uint8_t Track, uint8_t* Buf, uint16_t Len) {
  // Byte 2 = 40h asks for sub-channel Q data, and Format in byte 3 selects the data page.
  auto r = request({opcode::ReadSubChannel, 0, 0x40, Format, 0, 0, Track, b(Len, 8), b(Len, 0), 0},
                   SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadCd(uint32_t Lba, uint32_t Blocks, uint8_t SectorType, uint8_t Fields, uint8_t* Buf,
                         uint32_t Len, uint32_t TimeoutMs) {
  // The sector type in byte 1 bits 4-2, a three-byte block count in bytes 6-8 and Fields in byte 9
  // decide which parts of each sector arrive.
  auto r = request({opcode::ReadCd, static_cast<uint8_t>((SectorType & 0x07) << 2), b(Lba, 24), b(Lba, 16),
                    b(Lba, 8), b(Lba, 0), b(Blocks, 16), b(Blocks, 8), b(Blocks, 0), Fields, 0, 0},
                   SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, TimeoutMs);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::GetConfiguration(uint8_t Rt, uint8_t Feature, uint8_t Len, uint8_t* Buf) {
  // Only the low byte of the starting feature and a one-byte allocation length are sent, so at
  // most 255 bytes come back.
  auto r = request({opcode::GetConfiguration, Rt, 0, Feature, 0, 0, 0, 0, Len, 0}, SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, 30000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadDiscInformation(uint8_t* Buf, uint8_t Len) {
  auto r = request({opcode::ReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, Len, 0}, SRB_DIR_IN, Buf, Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadTrackInformation(uint8_t Track, uint8_t* Buf) {
  // Byte 1 = 01h addresses by track number, and only byte 5 carries that number, so tracks above
  // 255 cannot be asked for. The answer is 40 bytes (28h).
  auto r = request({opcode::ReadTrackInformation, 0x01, 0, 0, 0, Track, 0, 0, 0x28, 0}, SRB_DIR_IN, Buf, 40);
  ExecuteCommand(r, 60000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReserveTrack(uint32_t Blocks) {
  auto r = request({opcode::ReserveTrack, 0, 0, 0, 0, b(Blocks, 24), b(Blocks, 16), b(Blocks, 8),
                    b(Blocks, 0), 0, 0, 0},
                   0, nullptr, 0);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::SendOpcInformation() {
  // Byte 1 bit 0 (DoOpc) has the drive run its power calibration, which is given up to 150 s.
  auto r = request({opcode::SendOpcInformation, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0);
  ExecuteCommand(r, 150000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ModeSelect10(const uint8_t* Buf, uint8_t Len) {
  // The guard keeps the shared transfer buffer to this call while the page is copied in and sent.
  TDeviceGuard guard(*this);
  std::memcpy(transferBuffer_.data(), Buf, Len);
  auto r = request({opcode::ModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, Len, 0}, SRB_DIR_OUT,
                   transferBuffer_.data(), Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ModeSense10(uint8_t Page, uint8_t* Buf, bool Defaults, uint16_t Len, uint16_t ClearLen) {
  // Buf is cleared for ClearLen + 1 bytes before anything else, so a failed sense leaves zeros
  // there. Len is capped at the transfer buffer's size, and only that much is copied back.
  std::memset(Buf, 0, static_cast<size_t>(ClearLen) + 1);
  Len = std::min<uint16_t>(Len, kTransferBufferSize);
  TDeviceGuard guard(*this);
  // Defaults sets page control 10b, which asks for default values instead of current ones.
  auto r = request({opcode::ModeSense10, 0, static_cast<uint8_t>(Page | (Defaults ? 0x80 : 0)), 0, 0, 0, 0,
                    b(Len, 8), b(Len, 0), 0},
                   SRB_DIR_IN, transferBuffer_.data(), Len);
  ExecuteCommand(r, 20000);
  if (r.SRB_Status != SS_COMP) return false;
  std::memcpy(Buf, transferBuffer_.data(), Len);
  return true;
}

bool TSCSIDevice::CloseLastTrackOrSession(bool Track, bool Immed, bool Finalize) {
  // Finalize takes precedence over Track and always uses the DVD+R close function.
  const auto function = Finalize ? CloseFunction::FinalizeDvdPlusR
                        : Track  ? CloseFunction::Track
                                 : CloseFunction::Session;
  // The track number field is FFh when a track is closed and 0 for a session.
  auto r = request({opcode::CloseTrackSession, static_cast<uint8_t>(Immed ? 0x01 : 0),
                    static_cast<uint8_t>(function), 0, 0, static_cast<uint8_t>(Track ? 0xFF : 0), 0, 0, 0, 0},
                   0, nullptr, 0);
  ExecuteCommand(r, 180000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::CloseByFunction(bool Immed, CloseFunction Function, uint16_t Number) {
  // Number goes big-endian into bytes 4-5. CloseIncompleteTrack passes the track number for a
  // track and 0 for a session.
  auto r = request({opcode::CloseTrackSession, static_cast<uint8_t>(Immed ? 0x01 : 0),
                    static_cast<uint8_t>(Function), 0, b(Number, 8), b(Number, 0), 0, 0, 0, 0},
                   0, nullptr, 0);
  ExecuteCommand(r, 180000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::ReadBufferCapacity(uint8_t* Buf) {
  auto r = request({opcode::ReadBufferCapacity, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, SRB_DIR_IN, Buf, 32);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::SendCueSheet(const uint8_t* Buf, uint32_t Len) {
  auto r = request({opcode::SendCueSheet, 0, 0, 0, 0, 0, 0, b(Len, 8), b(Len, 0), 0}, SRB_DIR_OUT,
                   const_cast<uint8_t*>(Buf), Len);
  ExecuteCommand(r, 30000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::Blank(uint8_t BlankType) {
  // Byte 1 bit 4 (IMMED) is always set, so the drive may answer before the blanking ends.
  // BlankType fills the low bits: 0 for the whole disc, 1 for a quick erase.
  auto r = request({opcode::Blank, static_cast<uint8_t>(BlankType | 0x10), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0,
                   nullptr, 0);
  ExecuteCommand(r, 4800000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::SetStreaming(const uint8_t* Buf, uint16_t Len) {
  auto r = request({opcode::SetStreaming, 0, 0, 0, 0, 0, 0, 0, 0, b(Len, 8), b(Len, 0), 0}, SRB_DIR_OUT,
                   const_cast<uint8_t*>(Buf), Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::SetStreamingPerformance(uint32_t StartLba, uint32_t EndLba, uint32_t ReadKB,
                                          uint32_t WriteKB, uint32_t TimeMs) {
  // Flags, three reserved bytes, start LBA, end LBA, read size, read time, write size,
  // write time, each 32-bit big-endian.
  uint8_t d[28] = {};
  // The flags stay zero, and the same TimeMs serves as both read time and write time. For example,
  // ReadKB 4000 with TimeMs 1000 asks for 4000 KB of reading per second.
  platform::putBE32(d + 4, StartLba);
  platform::putBE32(d + 8, EndLba);
  platform::putBE32(d + 12, ReadKB);
  platform::putBE32(d + 16, TimeMs);
  platform::putBE32(d + 20, WriteKB);
  platform::putBE32(d + 24, TimeMs);
  return SetStreaming(d, sizeof d);
}

bool TSCSIDevice::SetCdSpeed(uint16_t ReadKBs, uint16_t WriteKBs) {
  // 0 asks for the drive's maximum.
  uint16_t rd = ReadKBs == 0 ? 0xFFFF : ReadKBs, wr = WriteKBs == 0 ? 0xFFFF : WriteKBs;
  // For example, ReadKBs 0 with WriteKBs 700 sends FFFFh and 700.
  auto r = request({opcode::SetCdSpeed, 0, b(rd, 8), b(rd, 0), b(wr, 8), b(wr, 0), 0, 0, 0, 0, 0, 0}, 0,
                   nullptr, 0);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::GetPerformance(uint8_t Type, bool Write, uint16_t Descriptors, uint8_t* Buf) {
  // The answer is an 8-byte header plus 16 bytes per descriptor, so 4 descriptors need 72 bytes of
  // Buf.
  const uint32_t len = 8u + 16u * Descriptors;
  // Byte 1 = 04h asks for write performance; the descriptor count goes in bytes 8-9 and Type in
  // byte 10.
  auto r = request({opcode::GetPerformance, static_cast<uint8_t>(Write ? 0x04 : 0x00), 0, 0, 0, 0, 0, 0,
                    b(Descriptors, 8), b(Descriptors, 0), Type, 0},
                   SRB_DIR_IN, Buf, len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::SendDvdStructure(uint8_t Format, const uint8_t* Buf, uint16_t Len) {
  auto r = request({opcode::SendDvdStructure, 0, 0, 0, 0, 0, 0, Format, b(Len, 8), b(Len, 0), 0, 0},
                   SRB_DIR_OUT, const_cast<uint8_t*>(Buf), Len);
  ExecuteCommand(r, 10000);
  return r.SRB_Status == SS_COMP;
}

bool TSCSIDevice::WriteTimeStamp(std::time_t When) {
  // The first two header bytes give the data length that follows them (14h = 22 - 2); the time
  // text starts at byte 8.
  uint8_t d[22] = {0x00, 0x14};
  std::tm tm{};
  localtime_r(&When, &tm);
  char text[64];
  // The text is fourteen digits, from year to second in local time. Only those 14 are copied, not
  // the terminator.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::memcpy(d + 8, text, 14);
  return SendDvdStructure(0x0F, d, sizeof d);
}

// Waits up to about TotalMs for the drive to become ready, in steps of StepMs. Each stage takes
// its step from the budget and returns false once the budget goes below zero; for example, 240000
// and 1000 allow roughly 240 rounds.
bool TSCSIDevice::WaitReady(int TotalMs, int StepMs) {
  // Each wait decides on the sense data of the command before it: the device lock keeps
  // another thread's command from coming between them.
  TDeviceGuard guard(*this);
  uint8_t buf[40] = {};
  auto notReady = [this] { return LastNotReady(); };
  auto sleep = [this](int ms) { Sleep(ms); };
  // Drives with these quirks are first polled with TEST UNIT READY every 1.5 s while notReady()
  // holds.
  if (QuirkNoSpinWait || QuirkSlowReady) {
    while (notReady()) {
      sleep(1500);
      TotalMs -= 1500;
      if (TotalMs < 0) break;
      TestUnitReady(5000);
    }
  }
  bool skipToUnitReady = false;
  uint8_t bufAsc = 0; // the ASC of buf
  // A DVD-RAM skips the READ DISC INFORMATION polling and goes straight to TEST UNIT READY.
  if (LastDiscType == TDiscType::DvdRam) {
    bufAsc = asc::NotReady;
    skipToUnitReady = true;
  } else {
    // Other media are polled with READ DISC INFORMATION every StepMs; running out of budget here
    // returns false.
    while (notReady()) {
      sleep(StepMs);
      uint8_t info[56];
      ReadDiscInformation(info, sizeof info);
      TotalMs -= StepMs;
      if (TotalMs < 0) return false;
    }
  }
  if (!skipToUnitReady && TestUnitReady(5000) && bufAsc == 0) return true;
  // A DVD-RAM is always given at least one round of TEST UNIT READY.
  bool once = skipToUnitReady;
  while (once || notReady()) {
    once = false;
    sleep(StepMs);
    TotalMs -= StepMs;
    if (TotalMs < 0) return false;
    TestUnitReady(5000);
  }
  // Finally, REQUEST SENSE is repeated until its ASC is 0, pausing for a step whenever it reads
  // LOGICAL UNIT NOT READY.
  do {
    std::memset(buf, 0, sizeof buf);
    RequestSense(buf, sizeof buf);
    TotalMs -= StepMs;
    if (TotalMs < 0) return false;
    // Some drives answer a valid fixed-format sense of F0h while still busy.
    bufAsc = buf[0] == 0xF0 ? asc::NotReady : DecodeSense(buf, sizeof buf).asc;
    if (bufAsc == asc::NotReady) sleep(StepMs);
  } while (bufAsc != 0);
  return true;
}

} // namespace vantor::drive
