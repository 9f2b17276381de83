// Tape drives: finding one, carrying one command to it, and the tape operations with their
// CDBs (SSC) in one place each.

#include "drive/scsi_tape.h"

#include "aspi/aspi.h"
#include "drive/completion_event.h"
#include "drive/sg_platform.h"
#include "drive/transport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantor::drive {

namespace {
// Both paths use one sense buffer of this size. The library path decodes all of it; the system
// path decodes only the bytes the driver wrote.
constexpr uint8_t kSenseLength = ASPI_SENSE_LEN;
// The status Execute returns when a command failed without a CHECK CONDITION. fail() reads this
// status together with an all-zero sense as "no answer".
constexpr int kOtherFailure = 9;
// Targets 0 to 7 are probed on each host adapter by FindTape and TapeDrives.
constexpr int kMaxTargets = 8;

// Time-outs: moving the tape can take minutes on a real drive.
constexpr uint32_t kShortMs = 60'000;
// Used for READ, WRITE and WRITE FILEMARKS, which move one block or mark.
constexpr uint32_t kTransferMs = 300'000;
// Used for rewind, space, load/unload and flush, which may cross the whole tape.
constexpr uint32_t kMoveMs = 3'600'000;

// A WaitReady gives a drive this long to become ready, and passes this many unit attentions.
constexpr auto kReadyWait = std::chrono::seconds(60);
// A not-ready drive is probed every 250 ms until 60 s after WaitReady began, which is at most
// about 240 probes.
constexpr auto kReadyPoll = std::chrono::milliseconds(250);
// Detect and WaitReady each pass at most this many UNIT ATTENTIONs before treating the status as
// final.
constexpr int kMaxUnitAttentions = 4;

// Reads four big-endian bytes as a signed value. For example, 00 00 01 2C gives 300; a set top bit
// gives a negative value, which SpaceFilemarks counts as no residue.
int32_t be32s(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
}

// An empty string is not a number, so a bare "st" fails Detect's name check.
bool isNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "/dev/nst0", "/dev/st0", "nst0", "st0" all name the system's drive st0.
std::string systemName(std::string device) {
  // Example: "/dev/nst0l" becomes "nst0l", then "st0l", and loses trailing l/m/a letters to give
  // "st0".
  if (device.rfind("/dev/", 0) == 0) device = device.substr(5);
  if (device.rfind("nst", 0) == 0) device = device.substr(1);
  while (!device.empty() && (device.back() == 'l' || device.back() == 'm' || device.back() == 'a'))
    device.pop_back();
  return device;
}
} // namespace

// Input shorter than 3 bytes yields the all-zero sense, whose key 0 with no flags reads as "no
// sense".
TTapeSense DecodeTapeSense(const uint8_t* s, size_t length) {
  TTapeSense t;
  if (length < 3) return t;
  // The valid bit is masked off here. 0x72/0x73 are the descriptor formats and 0x70/0x71 the fixed
  // formats.
  uint8_t code = s[0] & 0x7F;
  if (code == 0x72 || code == 0x73) {
    t.key = s[1] & 0x0F;
    t.asc = length > 2 ? s[2] : 0;
    t.ascq = length > 3 ? s[3] : 0;
    // Byte 7 is the additional length, so it bounds the descriptors. Example: 32 bytes received
    // with s[7]=14 gives total 22.
    size_t total = length > 7 ? std::min<size_t>(length, size_t{8} + s[7]) : length;
    // Each descriptor is a type byte, a length byte and that many bytes after them, so the next
    // one starts 2+len further on.
    for (size_t at = 8; at + 2 <= total; at += size_t{2} + s[at + 1]) {
      uint8_t type = s[at], len = s[at + 1];
      // A descriptor that runs past the end stops the walk, so no byte beyond total is read.
      if (at + 2 + len > total) break;
      // The information field is 8 bytes starting at at+4; only its low four bytes (at+8 to at+11)
      // are kept.
      if (type == 0x00 && len >= 0x0A) { // information
        t.infoValid = s[at + 2] & 0x80;
        t.information = be32s(s + at + 8);
      } else if (type == 0x04 && len >= 2) { // stream commands
        t.filemark = s[at + 3] & 0x80;
        t.endOfMedium = s[at + 3] & 0x40;
        t.incorrectLength = s[at + 3] & 0x20;
      }
    }
    return t;
  }
  // Any other response code returns the zero sense unchanged.
  if (code != 0x70 && code != 0x71) return t;
  // Fixed format packs the key in the low nibble of byte 2 and the FILEMARK/EOM/ILI flags in its
  // top three bits.
  t.key = s[2] & 0x0F;
  t.filemark = s[2] & 0x80;
  t.endOfMedium = s[2] & 0x40;
  t.incorrectLength = s[2] & 0x20;
  // The information field occupies bytes 3 to 6; its validity is the top bit of byte 0.
  if (length >= 7) {
    t.infoValid = s[0] & 0x80;
    t.information = be32s(s + 3);
  }
  // ASC and ASCQ are taken only when the buffer reaches them; otherwise they stay 0.
  if (length > 12) t.asc = s[12];
  if (length > 13) t.ascq = s[13];
  return t;
}

// ---- TASPI32 ----------------------------------------------------------------------

TASPI32::TASPI32() : platform_(CurrentSgPlatform()) {}

// Only a system drive holds a handle; library drives leave it at -1.
TASPI32::~TASPI32() {
  if (handle_ >= 0) platform_.close(handle_);
}

// Already loaded returns true without querying again. A file that loads but lacks an entry point
// ends the search with false instead of trying later files.
bool TASPI32::LoadLibrary() {
  if (library_.loaded()) return true;
  for (const auto& file : LibrarySearchOrder("")) {
    auto result = library_.load(file);
    if (result == LibraryTransport::LoadResult::Loaded) break;
    if (result == LibraryTransport::LoadResult::MissingEntryPoint) return false;
  }
  if (!library_.loaded()) return false;
  // The low byte is the adapter count and the next byte a status. Example: 0x0102 gives status
  // 0x01 and, unless that equals SS_FAILED_INIT, two adapters.
  uint32_t info = library_.supportInfo();
  usable_ = ((info >> 8) & 0xFF) != SS_FAILED_INIT;
  adapterCount_ = usable_ ? static_cast<int>(info & 0xFF) : 0;
  // Returns true even when the library is not usable; callers check Usable() separately.
  return true;
}

// Temporarily swaps in a probe address and forces the library path so Execute reaches that target,
// then restores the chosen drive. Any failure, including a library that is not loaded, gives -1.
int TASPI32::DeviceType(int target) {
  uint8_t data[36] = {};
  TTapeDrive probe{"", "", static_cast<uint8_t>(hostAdapter_), static_cast<uint8_t>(target), 0};
  TTapeDrive saved = drive_;
  bool savedSystem = systemDrive_;
  drive_ = probe;
  systemDrive_ = false;
  // INQUIRY with an allocation length of 32; the low five bits of the returned byte 0 are the
  // peripheral device type.
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 32, 0};
  int status = Execute(cdb, TTapeDirection::In, data, 32, kShortMs);
  drive_ = saved;
  systemDrive_ = savedSystem;
  return status == 0 ? data[0] & 0x1F : -1;
}

// On a hit the scanned adapter stays current. Each adapter without a tape restores the previous
// value, so a miss leaves hostAdapter_ unchanged.
int TASPI32::FindTape() {
  for (int ha = 0; ha < adapterCount_; ++ha) {
    int previous = hostAdapter_;
    hostAdapter_ = ha;
    for (int target = 0; target < kMaxTargets; ++target)
      if (DeviceType(target) == DTYPE_SEQD) return target;
    hostAdapter_ = previous;
  }
  return -1;
}

// System drives come first with a zero address. Library drives follow, numbered by one counter
// across adapters, so adapter 1 target 2 may be vst3. Each listing sends up to eight INQUIRYs per
// adapter.
std::vector<TTapeDrive> TASPI32::TapeDrives() {
  std::vector<TTapeDrive> drives;
  for (const auto& node : platform_.tapeDrives()) drives.push_back({node.name, node.generic, 0, 0, 0});
  if (library_.loaded() && usable_) {
    int n = 0;
    int previous = hostAdapter_;
    for (int ha = 0; ha < adapterCount_; ++ha) {
      hostAdapter_ = ha;
      for (int target = 0; target < kMaxTargets; ++target)
        if (DeviceType(target) == DTYPE_SEQD)
          drives.push_back(
              {"vst" + std::to_string(n++), "", static_cast<uint8_t>(ha), static_cast<uint8_t>(target), 0});
    }
    hostAdapter_ = previous;
  }
  return drives;
}

// A nonempty generic node selects the system path. If both read-write and read-only opens fail,
// handle_ stays -1 and every later command returns 9.
void TASPI32::Select(const TTapeDrive& drive) {
  if (handle_ >= 0) platform_.close(handle_);
  handle_ = -1;
  drive_ = drive;
  systemDrive_ = !drive.Generic.empty();
  if (systemDrive_) {
    handle_ = platform_.open(drive.Generic, OpenMode::ReadWrite);
    if (handle_ < 0) handle_ = platform_.open(drive.Generic, OpenMode::ReadOnly);
  } else {
    hostAdapter_ = drive.HostAdapter;
  }
}

int TASPI32::Execute(std::span<const uint8_t> cdb, TTapeDirection direction, uint8_t* data, uint32_t length,
                     uint32_t timeoutMs) {
  // Cleared first, so LastSense always describes this command; after a failure without CHECK
  // CONDITION it stays zero.
  sense_ = TTapeSense{};
  return systemDrive_ ? executeSystem(cdb, direction, data, length, timeoutMs)
                      : executeLibrary(cdb, direction, data, length, timeoutMs);
}

// Rebuilds the fixed-format byte 2 from the decoded fields, so descriptor sense gives the same
// status. Example: key 0 with filemark gives 0x80; key 3 gives 3.
int TASPI32::fromSense(const uint8_t* sense, size_t length) {
  sense_ = DecodeTapeSense(sense, length);
  return (sense_.key & 0x0F) | (sense_.filemark ? 0x80 : 0) | (sense_.endOfMedium ? 0x40 : 0) |
         (sense_.incorrectLength ? 0x20 : 0);
}

int TASPI32::executeLibrary(std::span<const uint8_t> cdb, TTapeDirection direction, uint8_t* data,
                            uint32_t length, uint32_t timeoutMs) {
  if (!library_.loaded()) return kOtherFailure;
  SRB_ExecSCSICmd r{};
  CompletionEvent event;
  r.SRB_Cmd = SC_EXEC_SCSI_CMD;
  r.SRB_HaId = static_cast<uint8_t>(hostAdapter_);
  // Data-less commands go as "in", as the ASPI manager expects a direction.
  r.SRB_Flags =
      static_cast<uint8_t>((direction == TTapeDirection::Out ? SRB_DIR_OUT : SRB_DIR_IN) | SRB_EVENT_NOTIFY);
  r.SRB_Target = drive_.TargetId;
  r.SRB_Lun = drive_.Lun;
  r.SRB_BufLen = length;
  r.SRB_BufPointer = data;
  r.SRB_SenseLen = kSenseLength;
  r.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
  r.SRB_PostProc = &event;
  std::copy(cdb.begin(), cdb.end(), r.CDBByte);
  uint8_t status = static_cast<uint8_t>(library_.send(&r));
  // A pending request must finish before r and event go out of scope, so a time-out sends an abort
  // and waits up to a further minute.
  if (status == SS_PENDING) {
    if (!event.wait(timeoutMs)) {
      // No answer in time: take the request back before it leaves this frame.
      SRB_Abort a{};
      a.SRB_Cmd = SC_ABORT_SRB;
      a.SRB_HaId = r.SRB_HaId;
      a.SRB_ToAbort = &r;
      library_.send(&a);
      event.wait(kShortMs);
    }
    // The status is read under the event's mutex, the same one the completion side holds.
    std::lock_guard lock(event.mutex);
    status = r.SRB_Status;
  }
  if (status == SS_COMP) return 0;
  // Sense is decoded only for a CHECK CONDITION with a clean adapter status; every other outcome
  // is 9.
  if (status == SS_ERR && r.SRB_HaStat == HASTAT_OK && r.SRB_TargStat == STATUS_CHKCOND)
    return fromSense(r.SenseArea, kSenseLength);
  return kOtherFailure;
}

int TASPI32::executeSystem(std::span<const uint8_t> cdb, TTapeDirection direction, uint8_t* data,
                           uint32_t length, uint32_t timeoutMs) {
  if (handle_ < 0) return kOtherFailure;
  uint8_t sense[kSenseLength] = {};
  PassThroughRequest r;
  r.cdb = cdb;
  r.direction = direction == TTapeDirection::In    ? DataDirection::In
                : direction == TTapeDirection::Out ? DataDirection::Out
                                                   : DataDirection::None;
  r.data = data;
  r.length = length;
  r.sense = sense;
  r.senseLength = kSenseLength;
  r.timeoutMs = timeoutMs;
  // An ioctl failure or any nonzero host status gives 9. Only the sense bytes actually written are
  // decoded below.
  if (!platform_.execute(handle_, r) || r.hostStatus != 0) return kOtherFailure;
  if (r.scsiStatus == STATUS_GOOD) return 0;
  if (r.scsiStatus == STATUS_CHKCOND && r.senseWritten > 0) return fromSense(sense, r.senseWritten);
  return kOtherFailure;
}

// ---- TSCSITape --------------------------------------------------------------------

TSCSITape::TSCSITape() = default;

// Sends REWIND with the immediate bit set and ignores the result, since a destructor cannot report
// it.
TSCSITape::~TSCSITape() {
  if (!found_) return;
  // Leaves the tape at its beginning, without waiting for it to get there.
  const uint8_t cdb[6] = {0x01, 0x01, 0, 0, 0, 0};
  aspi_.Execute(cdb, TTapeDirection::None, nullptr, 0, kShortMs);
}

// The brace list is copied into a vector so it can be passed as a span.
int TSCSITape::run(std::initializer_list<uint8_t> cdb, TTapeDirection direction, uint8_t* data,
                   uint32_t length, uint32_t timeoutMs) {
  std::vector<uint8_t> bytes(cdb);
  return aspi_.Execute(bytes, direction, data, length, timeoutMs);
}

// The library path is taken for an empty name or a vst name. System drives are listed first, and
// the library is loaded only for a vst name or when the system lists no tape drive.
int TSCSITape::Detect(const std::string& device) {
  found_ = false;
  std::vector<TTapeDrive> drives;
  bool library = device.empty() || device.rfind("vst", 0) == 0;
  if (library) {
    // The system's drives first; the library is needed only without one.
    drives = aspi_.TapeDrives();
    if (!device.empty() || drives.empty()) {
      if (!aspi_.LoadLibrary())
        throw EASPILibraryNotFound(std::string("ASPI library (") + ASPI_LIBRARY_NAME + ") not found");
      if (!aspi_.Usable()) return -1;
      if (aspi_.HostAdapterCount() == 0) return -2;
      drives = aspi_.TapeDrives();
    }
  } else {
    drives = aspi_.TapeDrives();
  }
  // Example: "/dev/nst1" becomes "st1"; "vst2" is compared as it stands.
  std::string wanted = device.rfind("vst", 0) == 0 ? device : systemName(device);
  // A non-vst name must be two letters followed by digits. "tape" fails ("pe" is not a number);
  // "sg0" passes this check but then matches no drive and also gives -3.
  if (!device.empty() && wanted.rfind("vst", 0) != 0 && (wanted.size() < 3 || !isNumber(wanted.substr(2))))
    return -3;
  // With no name the first listed drive is taken, and system drives are listed first.
  auto it = std::find_if(drives.begin(), drives.end(),
                         [&](const TTapeDrive& d) { return device.empty() || d.Name == wanted; });
  if (it == drives.end()) return -3;
  aspi_.Select(*it);
  found_ = true;
  // A cartridge changed since this process last spoke to the drive is announced first.
  int status = 0;
  // TEST UNIT READY is repeated only while the drive answers UNIT ATTENTION, at most four times.
  for (int i = 0; i < kMaxUnitAttentions; ++i)
    if ((status = run({0x00, 0, 0, 0, 0, 0}, TTapeDirection::None, nullptr, 0, kShortMs)) == 0 ||
        aspi_.LastSense().key != 0x6)
      break;
  // A drive that is not ready yet takes its block length once it is (WaitReady comes next).
  if (status == 0)
    SetBlockLength(8192);
  else
    blockLength_ = 8192;
  return 0;
}

// Not ready with ASC 3A returns false. ASC 04/02 loads the tape once. Other not-ready answers are
// polled until the deadline; everything else throws. Unit attentions have their own count of four.
bool TSCSITape::WaitReady(TTapeLoad load) {
  auto until = std::chrono::steady_clock::now() + kReadyWait;
  int attentions = 0;
  bool loaded = false;
  while (true) {
    int status = run({0x00, 0, 0, 0, 0, 0}, TTapeDirection::None, nullptr, 0, kShortMs);
    if (status == 0) return true;
    const TTapeSense& s = aspi_.LastSense();
    // A fifth UNIT ATTENTION is neither retried nor key 2, so it reaches fail() and throws
    // TPT_UnitAttention.
    if (s.key == 0x6 && ++attentions <= kMaxUnitAttentions) continue;
    if (s.key == 0x2) {
      if (s.asc == 0x3A) return false; // no tape in the drive
      if (s.asc == 0x04 && s.ascq == 0x02) {
        // In the drive but unloaded: loading it once is what the drive asks for.
        if (loaded || load == TTapeLoad::Keep) return false;
        loaded = true;
        // LOAD UNLOAD with the load bit set. Its time counts against the deadline set on entry, so
        // a load that takes over 60 s throws on the next not-ready answer.
        check(run({0x1B, 0, 0, 0, 0x01, 0}, TTapeDirection::None, nullptr, 0, kMoveMs), "during tape rewind");
        continue;
      }
      if (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kReadyPoll);
        continue;
      }
    }
    fail(status, "during tape rewind");
  }
}

// Byte 1 bit 0 is the immediate bit: when set, the drive answers before the tape reaches its
// beginning. The long time-out applies either way.
void TSCSITape::Rewind(bool wait) {
  check(run({0x01, static_cast<uint8_t>(wait ? 0x00 : 0x01), 0, 0, 0, 0}, TTapeDirection::None, nullptr, 0,
            kMoveMs),
        "during tape rewind");
}

// The length is recorded even before a drive is found. The block descriptor holds it in three
// bytes, so only the low 24 bits are sent; 8192 goes as 00 20 00.
void TSCSITape::SetBlockLength(uint32_t n) {
  blockLength_ = n;
  if (!found_) return;
  // Header: mode data length 0, medium type 0, buffered mode 1, one 8-byte block descriptor.
  uint8_t list[12] = {0x00,
                      0x00,
                      0x10,
                      0x08,
                      0,
                      0,
                      0,
                      0,
                      0,
                      static_cast<uint8_t>(n >> 16),
                      static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n)};
  // MODE SELECT(6) with a parameter list of 12 bytes: the 4-byte header plus the descriptor.
  check(run({0x15, 0x00, 0, 0, 12, 0}, TTapeDirection::Out, list, sizeof list, kShortMs),
        "during set block size");
}

// Fixed mode sends one block, the FIXED bit set and a count of 1, so n must match the block
// length. Variable mode puts n in bytes 2 to 4; 70000 goes as 01 11 70.
TTapeWrite TSCSITape::WriteBlock(const uint8_t* buffer, uint32_t n) {
  auto* data = const_cast<uint8_t*>(buffer); // sent, never written to
  int status = blockLength_ ? run({0x0A, 0x01, 0, 0, 1, 0}, TTapeDirection::Out, data, n, kTransferMs)
                            : run({0x0A, 0x00, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                   static_cast<uint8_t>(n), 0},
                                  TTapeDirection::Out, data, n, kTransferMs);
  if (status == 0) return TTapeWrite::Written;
  const TTapeSense& s = aspi_.LastSense();
  // Early warning: the block is on the tape, and the end is near.
  if (s.key == 0x0 && s.endOfMedium && !s.incorrectLength && (!s.infoValid || s.information == 0))
    return TTapeWrite::EarlyWarning;
  // fail never returns, so no value follows.
  fail(status, "during write block");
}

// Only a returned block leaves the loop early, so any two filemarks met in one call are adjacent
// on the tape.
TTapeRead TSCSITape::ReadBlock(uint8_t* buffer, uint32_t n) {
  // A filemark is passed over by reading again; two in a row end the recording.
  for (int filemarks = 0; filemarks < 2;) {
    int status = blockLength_ ? run({0x08, 0x01, 0, 0, 1, 0}, TTapeDirection::In, buffer, n, kTransferMs)
                              : run({0x08, 0x00, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                     static_cast<uint8_t>(n), 0},
                                    TTapeDirection::In, buffer, n, kTransferMs);
    if (status == 0) return TTapeRead::Block;
    const TTapeSense& s = aspi_.LastSense();
    if (s.key == 0x0 && s.filemark && !s.incorrectLength) {
      ++filemarks;
      continue;
    }
    // BLANK CHECK (key 8) or EOM without ILI means nothing more is recorded.
    if (s.key == 0x8 || (s.key == 0x0 && s.endOfMedium && !s.incorrectLength)) return TTapeRead::EndOfData;
    // A recovered error delivered the block whole.
    if (s.key == 0x1 && !s.incorrectLength && !s.filemark) return TTapeRead::Block;
    fail(status, "during read block");
  }
  // Reached only after the second filemark.
  return TTapeRead::EndOfData;
}

// WRITE FILEMARKS for one mark with the immediate bit set. Here EOM is accepted with any residue.
TTapeWrite TSCSITape::WriteFilemark() {
  int status = run({0x10, 0x01, 0, 0, 1, 0}, TTapeDirection::None, nullptr, 0, kTransferMs);
  if (status == 0) return TTapeWrite::Written;
  const TTapeSense& s = aspi_.LastSense();
  if (s.key == 0x0 && s.endOfMedium) return TTapeWrite::EarlyWarning;
  fail(status, "during write file mark");
}

// WRITE FILEMARKS with a count of 0 and no immediate bit writes the drive's buffered data and adds
// no mark. EOM with key 0 still counts as success.
void TSCSITape::Flush() {
  int status = run({0x10, 0x00, 0, 0, 0, 0}, TTapeDirection::None, nullptr, 0, kMoveMs);
  if (status == 0 || (aspi_.LastSense().key == 0x0 && aspi_.LastSense().endOfMedium)) return;
  fail(status, "during flush write");
}

// SPACE code 1 counts filemarks, and only the low 24 bits of the count fit in the CDB. Example:
// count 5, a stop reported with residue 2, then a retry for 2. BLANK CHECK with residue 3 returns
// 3.
uint32_t TSCSITape::SpaceFilemarks(uint32_t count) {
  if (!found_ || count == 0) return 0;
  uint32_t left = count;
  // A drive that stops at a filemark it reports is asked again for the rest, a bounded
  // number of times.
  for (int attempt = 0; attempt < 4 && left > 0; ++attempt) {
    int status = run({0x11, 0x01, static_cast<uint8_t>(left >> 16), static_cast<uint8_t>(left >> 8),
                      static_cast<uint8_t>(left), 0},
                     TTapeDirection::None, nullptr, 0, kMoveMs);
    if (status == 0) return 0;
    const TTapeSense& s = aspi_.LastSense();
    uint32_t residue = s.infoValid && s.information > 0 ? static_cast<uint32_t>(s.information) : 0;
    // Without a residue it is not known how many marks were passed, so all those still left are
    // reported as not passed.
    if (s.key == 0x8 || (s.key == 0x0 && s.endOfMedium)) return residue ? residue : left;
    // A retry is made only when the residue shrank; a stop with no progress throws instead.
    if (s.key == 0x0 && s.filemark && residue < left) {
      left = residue;
      continue;
    }
    fail(status, "during skip blocks");
  }
  // Four attempts without passing all marks end in an exception carrying the filemark status bit.
  if (left > 0) throw TPT_OtherError("Filemark during skip blocks", 0x80);
  return 0;
}

// SPACE code 3 moves to the end of the recorded data.
void TSCSITape::SpaceToEndOfData() {
  check(run({0x11, 0x03, 0, 0, 0, 0}, TTapeDirection::None, nullptr, 0, kMoveMs), "during skip blocks");
}

// LOAD UNLOAD with the load bit clear.
void TSCSITape::Unload() {
  if (!found_) return;
  check(run({0x1B, 0, 0, 0, 0, 0}, TTapeDirection::None, nullptr, 0, kMoveMs),
        "during unloading a new medium");
}

// Maps the sense key to an exception class. A key 0 with no flag set, or an unlisted key, falls to
// the generic message with the key number.
void TSCSITape::fail(int status, const char* operation) {
  const TTapeSense& s = aspi_.LastSense();
  const std::string op = operation;
  // Status 9 with an empty sense means the command got no CHECK CONDITION at all.
  if (status == kOtherFailure && s.key == 0 && !s.filemark && !s.endOfMedium && !s.incorrectLength)
    throw TPT_OtherError("No answer from the tape drive " + op, status);
  switch (s.key) {
  case 0x3:
    throw TPT_MediumError("Medium error " + op, status);
  case 0x4:
    throw TPT_HardwareError("Hardware error " + op, status);
  case 0x6:
    throw TPT_UnitAttention("Unit needs attention " + op, status);
  case 0x7:
    throw TPT_DataProtection("Write protection " + op, status);
  case 0xD:
    throw TPT_TapeFull("Volume full " + op, status);
  case 0x2:
    if (s.asc == 0x3A) throw TPT_OtherError("No tape in the drive " + op, status);
    throw TPT_OtherError("Not ready " + op, status);
  case 0x5:
    throw TPT_OtherError("Illegal request " + op, status);
  case 0x8:
    throw TPT_OtherError("End of data " + op, status);
  case 0xB:
    throw TPT_OtherError("Command aborted " + op, status);
  case 0x0:
    if (s.incorrectLength) throw TPT_OtherError("Incorrect block length " + op, status);
    if (s.filemark) throw TPT_OtherError("Filemark " + op, status);
    if (s.endOfMedium) throw TPT_OtherError("End of medium " + op, status);
    break;
  default:
    break;
  }
  throw TPT_OtherError("Tape error (sense key " + std::to_string(s.key) + ") " + op, status);
}

} // namespace vantor::drive
