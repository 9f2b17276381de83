/*
 * Serves ASPI request blocks from a table of optical drives, and carries SCSI commands other than
 * INQUIRY to their drive through the platform's pass-through. The table is built once by probing
 * each drive the platform lists, and buildDriveTable must run before send can find any drive.
 * shutdown empties the table and may run while commands are still under way. The table mutex
 * guards drives_, adapterCount_ and built_, and is held only to look a drive up. Each drive's
 * channel mutex then orders that drive's commands, so a slow drive does not hold up the others.
 */
#include "drive/builtin_transport.h"

#include "aspi/aspi.h"

#include <algorithm>
#include <cstring>

namespace vantor::drive {

namespace {
constexpr char kManagerId[] = "VANTOR KSASPI32 "; // 16 characters
constexpr uint8_t kInquiryCdb[6] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};
constexpr uint8_t kProbeSenseLength = 24;

// Linux host statuses (DID_*) that the adapter status can name.
uint8_t adapterStatus(uint16_t hostStatus) {
  switch (hostStatus) {
  case 0x00:
    return HASTAT_OK;
  case 0x01: // DID_NO_CONNECT
  case 0x04: // DID_BAD_TARGET
    return HASTAT_SEL_TO;
  case 0x02:
    return HASTAT_BUS_FREE; // DID_BUS_BUSY
  case 0x03:
    return HASTAT_TIMEOUT; // DID_TIME_OUT
  case 0x06:
    return HASTAT_PARITY_ERROR;
  case 0x08:
    return HASTAT_BUS_RESET;
  default:
    return HASTAT_PHASE_ERR;
  }
}
} // namespace

// Falls back to read-only when the read-write open fails; a negative result means neither open
// worked.
int BuiltinTransport::openDrive(const std::string& name) {
  int h = platform_.open(name, OpenMode::ReadWrite);
  if (h < 0) h = platform_.open(name, OpenMode::ReadOnly);
  return h;
}

int BuiltinTransport::buildDriveTable() {
  std::lock_guard lock(mutex_);
  // A second call leaves the table as it is and returns 0, not the drive count; shutdown clears
  // built_, so the next call scans again.
  if (built_) return 0;
  unaddressed_ = 0;
  drives_.clear();
  bool anyUnaddressed = false;
  for (const std::string& name : platform_.opticalDrives()) {
    int h = openDrive(name);
    if (h < 0) continue;
    uint8_t data[96] = {};
    uint8_t sense[32] = {};
    PassThroughRequest r;
    r.cdb = kInquiryCdb;
    r.direction = DataDirection::In;
    r.data = data;
    r.length = sizeof data;
    r.sense = sense;
    r.senseLength = kProbeSenseLength;
    r.timeoutMs = kPassThroughTimeoutMs;
    // Only drives whose probe succeeds with good SCSI and host status enter the table. The
    // descriptor is closed below either way, so the table holds no open handle until execute opens
    // one.
    if (platform_.execute(h, r) && r.scsiStatus == 0 && r.hostStatus == 0) {
      TSptiDrive d;
      std::memcpy(d.Identity.data(), data, d.Identity.size());
      if (auto a = platform_.address(h)) {
        d.HostAdapter = static_cast<uint8_t>(a->host);
        d.TargetId = static_cast<uint8_t>(a->id);
        d.Lun = static_cast<uint8_t>(a->lun);
      } else {
        d.HostAdapter = 0;
        d.TargetId = unaddressed_++;
        d.Lun = kUnaddressedLun;
        anyUnaddressed = true;
      }
      // Expects a name of the form srN: "sr12" gives 12.
      d.DriveIndex = static_cast<uint8_t>(std::stoi(name.substr(2)));
      d.Name = name;
      d.Used = true;
      drives_.push_back(d);
    }
    platform_.close(h);
  }
  recountAdapters();
  // Drives without an address go on one virtual adapter after the real ones.
  if (anyUnaddressed) {
    // Example: sr0 at 1:0:0 and one drive without an address. The first recount gives 2 adapters,
    // the unaddressed drive becomes 2:0:0, and the second recount gives 3.
    for (auto& d : drives_)
      if (d.Lun == kUnaddressedLun) {
        d.Lun = 0;
        d.HostAdapter = adapterCount_;
      }
    recountAdapters();
  }
  built_ = true;
  return static_cast<int>(drives_.size());
}

// The count is the highest HostAdapter among used drives plus one, so gaps count: adapters 0 and 2
// give 3, and an empty table gives 0.
void BuiltinTransport::recountAdapters() {
  int highest = -1;
  for (const auto& d : drives_)
    if (d.Used) highest = std::max<int>(highest, d.HostAdapter);
  adapterCount_ = static_cast<uint8_t>(highest + 1);
}

void BuiltinTransport::shutdown() {
  std::vector<TSptiDrive> gone;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the table lock makes new lookups fail at once, while any execute that already
    // copied a channel's shared_ptr keeps that channel alive.
    gone.swap(drives_);
    adapterCount_ = 0;
    unaddressed_ = 0;
    built_ = false;
  }
  // A command under way keeps its channel: its descriptor is closed once it has ended.
  for (auto& d : gone) {
    // The io lock waits for the command under way on this drive, and closed stops an execute that
    // copied the channel before the swap from opening the drive again.
    std::lock_guard io(d.Channel->io);
    d.Channel->closed = true;
    if (d.Channel->handle >= 0) {
      platform_.close(d.Channel->handle);
      d.Channel->handle = -1;
    }
  }
}

uint32_t BuiltinTransport::supportInfo() const {
  std::lock_guard lock(mutex_);
  // The ASPI status sits above the low byte, which holds the adapter count: 3 adapters give
  // SS_COMP << 8 | 3.
  if (adapterCount_ != 0) return static_cast<uint32_t>(SS_COMP) << 8 | adapterCount_;
  return static_cast<uint32_t>(SS_NO_ADAPTERS) << 8;
}

// The caller must hold mutex_; the pointer points into drives_ and is only good while that lock is
// held.
TSptiDrive* BuiltinTransport::find(uint8_t adapter, uint8_t target, uint8_t lun) {
  for (auto& d : drives_)
    if (d.Used && d.HostAdapter == adapter && d.TargetId == target && d.Lun == lun) return &d;
  return nullptr;
}

std::string BuiltinTransport::driveName(uint8_t adapter, uint8_t target, uint8_t lun) const {
  std::lock_guard lock(mutex_);
  auto* d = const_cast<BuiltinTransport*>(this)->find(adapter, target, lun);
  return d ? d->Name : std::string();
}

uint32_t BuiltinTransport::send(void* srb) {
  // Each handler takes the locks it needs. SC_GET_DISK_INFO reports success without filling
  // anything, and unknown commands set and return SS_ERR.
  if (!srb) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(srb);
  switch (header->SRB_Cmd) {
  case SC_HA_INQUIRY:
    return haInquiry(srb);
  case SC_GET_DEV_TYPE:
    return deviceType(srb);
  case SC_EXEC_SCSI_CMD:
    return execute(srb);
  case SC_GET_DISK_INFO:
    header->SRB_Status = 0;
    return 0;
  default:
    header->SRB_Status = SS_ERR;
    return SS_ERR;
  }
}

uint32_t BuiltinTransport::haInquiry(void* srb) const {
  std::lock_guard lock(mutex_);
  auto* r = static_cast<SRB_HAInquiry*>(srb);
  if (r->SRB_HaId >= adapterCount_) return r->SRB_Status = SS_INVALID_HA;
  r->HA_Count = adapterCount_;
  r->HA_SCSI_ID = 7;
  std::memcpy(r->HA_ManagerId, kManagerId, 16);
  std::memset(r->HA_Identifier, 0, 16);
  std::memcpy(r->HA_Identifier, "SPTI ", 5);
  // Only the last decimal digit of the adapter id goes in: adapter 12 gives "SPTI 2".
  r->HA_Identifier[5] = static_cast<uint8_t>('0' + r->SRB_HaId % 10);
  std::memset(r->HA_Unique, 0, 16);
  r->HA_Unique[0] = 0x07; // buffer alignment mask 0007h
  r->HA_Unique[3] = 8;    // maximum targets
  constexpr uint32_t maxTransfer = 0x00FF0000;
  // Stored low byte first: 0x00FF0000 fills bytes 4 to 7 with 00 00 FF 00.
  for (int i = 0; i < 4; ++i) r->HA_Unique[4 + i] = static_cast<uint8_t>(maxTransfer >> (8 * i));
  return r->SRB_Status = SS_COMP;
}

uint32_t BuiltinTransport::deviceType(void* srb) {
  std::lock_guard lock(mutex_);
  auto* r = static_cast<SRB_GDEVBlock*>(srb);
  if (find(r->SRB_HaId, r->SRB_Target, r->SRB_Lun)) {
    // Every drive in the table is reported as a CD-ROM device.
    r->SRB_DeviceType = DTYPE_CDROM;
    return r->SRB_Status = SS_COMP;
  }
  r->SRB_DeviceType = DTYPE_UNKNOWN;
  return r->SRB_Status = SS_NO_DEVICE;
}

uint32_t BuiltinTransport::execute(void* srb) {
  auto* r = static_cast<SRB_ExecSCSICmd*>(srb);
  std::shared_ptr<TSptiChannel> channel;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    TSptiDrive* d = find(r->SRB_HaId, r->SRB_Target, r->SRB_Lun);
    if (!d) return r->SRB_Status = SS_NO_DEVICE;
    // INQUIRY is answered from the identity kept at scan time; the drive is not asked.
    if (r->CDBByte[0] == 0x12) {
      if (r->SRB_HaId >= adapterCount_) return r->SRB_Status = SS_INVALID_HA;
      if (r->SRB_BufPointer)
        std::memcpy(r->SRB_BufPointer, d->Identity.data(), std::min<uint32_t>(36, r->SRB_BufLen));
      return r->SRB_Status = SS_COMP;
    }
    // The channel and name are copied so that the table lock can be released before the I/O
    // starts.
    channel = d->Channel;
    name = d->Name;
  }

  // One command at a time per descriptor; other drives go on meanwhile.
  std::lock_guard io(channel->io);
  if (channel->closed) return r->SRB_Status = SS_NO_DEVICE;
  // The descriptor is opened on the drive's first command after the scan, or after a
  // close-after-command.
  if (channel->handle < 0) channel->handle = openDrive(name);
  if (channel->handle < 0) {
    r->SRB_HaStat = HASTAT_SEL_TO;
    return r->SRB_Status = SS_ERR;
  }

  uint8_t sense[ASPI_SENSE_LEN] = {};
  PassThroughRequest p;
  p.cdb = std::span<const uint8_t>(r->CDBByte, std::min<uint8_t>(r->SRB_CDBLen, 16));
  // When both direction flags are set, SRB_DIR_IN wins; neither flag means no data phase.
  p.direction = (r->SRB_Flags & SRB_DIR_IN)    ? DataDirection::In
                : (r->SRB_Flags & SRB_DIR_OUT) ? DataDirection::Out
                                               : DataDirection::None;
  p.data = r->SRB_BufPointer;
  p.length = r->SRB_BufLen;
  p.sense = sense;
  p.senseLength = std::min<uint8_t>(r->SRB_SenseLen, ASPI_SENSE_LEN);
  // Whatever the caller asked, the pass-through time-out is fixed.
  p.timeoutMs = kPassThroughTimeoutMs;

  bool called = platform_.execute(channel->handle, p);
  uint32_t status;
  if (called && p.scsiStatus == 0 && p.hostStatus == 0) {
    status = SS_COMP;
  } else {
    status = SS_ERR;
    // Sense, target and adapter status are written back only on failure. When the pass-through
    // call itself failed, the adapter status stays HASTAT_OK and only SS_ERR reports it.
    std::memcpy(r->SenseArea, sense, p.senseLength);
    r->SRB_TargStat = p.scsiStatus;
    r->SRB_HaStat = called ? adapterStatus(p.hostStatus) : static_cast<uint8_t>(HASTAT_OK);
  }
  // With close-after-command set, the next command on this drive opens it again.
  if (closeAfterCommand_) {
    platform_.close(channel->handle);
    channel->handle = -1;
  }
  return r->SRB_Status = static_cast<uint8_t>(status);
}

} // namespace vantor::drive
