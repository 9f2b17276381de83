#include "vbus/bus.h"

#include "aspi/aspi.h"
#include "vbus/tape.h"
#include "vbus/writer.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
constexpr char kManagerId[] = "VANTOR VBUS     "; // 16 characters
constexpr uint32_t kMaxTransfer = 0x00FF0000;
} // namespace

std::unique_ptr<Device> makeDevice(const DeviceConfig& config, const fs::path& busDir) {
  fs::path state = deviceStateDir(busDir, config.address);
  switch (config.kind) {
  case DeviceKind::Tape:
    return std::make_unique<Tape>(config, state);
  case DeviceKind::Writer:
    break;
  }
  return std::make_unique<Writer>(config, state);
}

Bus::Bus(fs::path dir) : dir_(std::move(dir)) {
  BusConfig config;
  {
    BusLock lock(dir_);
    config = loadBusConfig(dir_);
    stamp_ = stampOf(dir_ / "bus.conf");
  }
  build(config);
}

Bus::~Bus() {
  std::list<std::unique_ptr<Pending>> pending;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    wake_.notify_all();
    pending.swap(pending_);
  }
  for (auto& p : pending)
    if (p->worker.joinable()) p->worker.join();
}

void Bus::build(const BusConfig& config) {
  devices_.clear();
  for (const auto& d : config.devices) devices_.push_back(makeDevice(d, dir_));
}

Bus::FileStamp Bus::stampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return FileStamp{};
  return FileStamp{static_cast<uint64_t>(st.st_ino), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_size)};
}

void Bus::refresh() {
  auto now = stampOf(dir_ / "bus.conf");
  if (now.size < 0 || now == stamp_) return;
  try {
    BusLock lock(dir_);
    now = stampOf(dir_ / "bus.conf");
    build(loadBusConfig(dir_));
    stamp_ = now;
  } catch (const std::exception&) {
    // A malformed file from another process: keep the devices we have.
    stamp_ = now;
  }
}

uint8_t Bus::adapterCount() const {
  uint8_t count = 1;
  for (const auto& d : devices_) count = std::max<uint8_t>(count, d->address().adapter + 1);
  return count;
}

Device* Bus::find(Address a) const {
  for (const auto& d : devices_)
    if (d->address() == a) return d.get();
  return nullptr;
}

uint32_t Bus::supportInfo() {
  std::lock_guard lock(mutex_);
  refresh();
  return static_cast<uint32_t>(SS_COMP) << 8 | adapterCount();
}

uint32_t Bus::send(void* srb) {
  if (!srb) return SS_INVALID_SRB;
  std::lock_guard lock(mutex_);
  auto* header = static_cast<SRB_Header*>(srb);
  switch (header->SRB_Cmd) {
  case SC_HA_INQUIRY:
    return haInquiry(srb);
  case SC_GET_DEV_TYPE:
    return deviceType(srb);
  case SC_EXEC_SCSI_CMD:
    reapPending();
    refresh();
    return execute(srb);
  case SC_ABORT_SRB:
    return abort(srb);
  case SC_GET_DISK_INFO:
    return diskInfo(srb);
  default:
    header->SRB_Status = SS_INVALID_CMD;
    return SS_INVALID_CMD;
  }
}

uint32_t Bus::haInquiry(void* srb) {
  auto* r = static_cast<SRB_HAInquiry*>(srb);
  uint8_t count = adapterCount();
  if (r->SRB_HaId >= count) return r->SRB_Status = SS_INVALID_HA;
  r->HA_Count = count;
  r->HA_SCSI_ID = 7;
  std::memcpy(r->HA_ManagerId, kManagerId, 16);
  std::memset(r->HA_Identifier, 0, 16);
  std::string ident = "VBUS " + std::to_string(r->SRB_HaId);
  std::memcpy(r->HA_Identifier, ident.data(), ident.size());
  std::memset(r->HA_Unique, 0, 16);
  r->HA_Unique[0] = 0x07; // buffer alignment mask 0007h, little-endian
  r->HA_Unique[3] = 8;    // maximum targets
  for (int i = 0; i < 4; ++i) r->HA_Unique[4 + i] = static_cast<uint8_t>(kMaxTransfer >> (8 * i));
  return r->SRB_Status = SS_COMP;
}

uint32_t Bus::deviceType(void* srb) {
  auto* r = static_cast<SRB_GDEVBlock*>(srb);
  if (r->SRB_HaId >= adapterCount()) return r->SRB_Status = SS_INVALID_HA;
  Device* d = find(Address{r->SRB_HaId, r->SRB_Target, r->SRB_Lun});
  if (!d) {
    r->SRB_DeviceType = DTYPE_UNKNOWN;
    return r->SRB_Status = SS_NO_DEVICE;
  }
  r->SRB_DeviceType = d->peripheralType();
  return r->SRB_Status = SS_COMP;
}

namespace {
void signal(SRB_ExecSCSICmd* r) {
  if ((r->SRB_Flags & SRB_EVENT_NOTIFY) && r->SRB_PostProc) r->SRB_PostProc->Set(r->SRB_PostProc);
}
} // namespace

uint32_t Bus::abort(void* srb) {
  auto* a = static_cast<SRB_Abort*>(srb);
  reapPending();
  for (auto& p : pending_) {
    if (p->srb != a->SRB_ToAbort || p->done) continue;
    // Finished here, under the caller's eyes: once abort returns, the request is the caller's again.
    p->done = true;
    auto* r = static_cast<SRB_ExecSCSICmd*>(p->srb);
    r->SRB_Status = SS_ABORTED;
    signal(r);
    wake_.notify_all();
  }
  // A request that already finished needs no abort.
  a->SRB_Status = SS_COMP;
  return SS_COMP;
}

void Bus::holdBack(void* srb, uint32_t ms) {
  auto p = std::make_unique<Pending>();
  p->srb = srb;
  p->forever = ms == 0;
  p->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  Pending* raw = p.get();
  static_cast<SRB_ExecSCSICmd*>(srb)->SRB_Status = SS_PENDING;
  p->worker = std::thread([this, raw] {
    std::unique_lock lock(mutex_);
    auto over = [&] { return raw->done || closing_; };
    if (raw->forever) wake_.wait(lock, over);
    else wake_.wait_until(lock, raw->deadline, over);
    if (raw->done) return;
    raw->done = true;
    if (closing_) {
      auto* r = static_cast<SRB_ExecSCSICmd*>(raw->srb);
      r->SRB_Status = SS_ABORTED;
      signal(r);
      return;
    }
    execute(raw->srb, Stall::Skip);
  });
  pending_.push_back(std::move(p));
}

void Bus::reapPending() {
  for (bool again = true; again;) {
    again = false;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!(*it)->done || (*it)->worker.get_id() == std::this_thread::get_id()) continue;
      // The worker is past its last use of the request; let it leave the lock, then drop it.
      std::unique_ptr<Pending> p = std::move(*it);
      pending_.erase(it);
      mutex_.unlock();
      if (p->worker.joinable()) p->worker.join();
      mutex_.lock();
      again = true; // the list may have changed while unlocked
      break;
    }
  }
}

uint32_t Bus::execute(void* srb, Stall stall) {
  auto* r = static_cast<SRB_ExecSCSICmd*>(srb);
  auto finish = [r](uint8_t status) {
    r->SRB_Status = status;
    signal(r);
    return static_cast<uint32_t>(status);
  };
  if (r->SRB_HaId >= adapterCount()) return finish(SS_INVALID_HA);
  Device* d = find(Address{r->SRB_HaId, r->SRB_Target, r->SRB_Lun});
  if (!d) {
    r->SRB_HaStat = HASTAT_SEL_TO;
    return finish(SS_NO_DEVICE);
  }
  if (r->SRB_CDBLen == 0 || r->SRB_CDBLen > 16 || (r->SRB_BufLen && !r->SRB_BufPointer))
    return finish(SS_INVALID_SRB);

  Command c;
  c.cdb = std::span<const uint8_t>(r->CDBByte, r->SRB_CDBLen);
  c.data = std::span<uint8_t>(r->SRB_BufPointer, r->SRB_BufLen);
  c.direction = (r->SRB_Flags & SRB_DIR_IN)    ? DataDirection::In
                : (r->SRB_Flags & SRB_DIR_OUT) ? DataDirection::Out
                                               : DataDirection::None;
  if (stall == Stall::Allowed) {
    if (auto ms = d->takeStall(c)) {
      holdBack(srb, *ms);
      return SS_PENDING;
    }
  }
  Reply reply = d->execute(c);
  r->SRB_HaStat = HASTAT_OK;
  r->SRB_TargStat = reply.status;
  if (reply.status == kGood) return finish(SS_COMP);
  // Auto-sense: the sense data of a CHECK CONDITION goes into the request's sense area.
  std::memset(r->SenseArea, 0, sizeof r->SenseArea);
  size_t senseLen = std::min<size_t>(r->SRB_SenseLen, sizeof r->SenseArea);
  reply.sense.write(std::span<uint8_t>(r->SenseArea, senseLen));
  return finish(SS_ERR);
}

uint32_t Bus::diskInfo(void* srb) {
  auto* r = static_cast<SRB_GetDiskInfo*>(srb);
  if (r->SRB_HaId >= adapterCount()) return r->SRB_Status = SS_INVALID_HA;
  Device* d = find(Address{r->SRB_HaId, r->SRB_Target, r->SRB_Lun});
  if (!d) return r->SRB_Status = SS_NO_DEVICE;
  // The drive number names the device: the n-th device of the bus is "vsr<n>".
  uint8_t index = 0;
  for (const auto& other : devices_) {
    if (other.get() == d) break;
    ++index;
  }
  r->SRB_DriveFlags = 0;
  r->SRB_Int13HDriveInfo = index;
  return r->SRB_Status = SS_COMP;
}

} // namespace vantor::vbus
