/*
 * Answers ASPI requests on the devices bus.conf lists. Requests other than execute run whole under
 * mutex_. An execute takes mutex_ only to reap finished workers, reread bus.conf and look up its
 * unit; it then waits on the unit's busy flag and runs the device without mutex_. A stall fault
 * hands the request to a worker thread that keeps the unit busy until its deadline or an abort.
 * The destructor aborts held-back requests, interrupts running commands and waits for both.
 */
#include "vbus/bus.h"

#include "aspi/aspi.h"
#include "vbus/tape.h"
#include "vbus/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
constexpr char kManagerId[] = "VANTOR VBUS     "; // 16 characters
constexpr uint32_t kMaxTransfer = 0x00FF0000;
} // namespace

// Writer is the fall-through for every kind other than Tape; each device gets a state folder
// derived from its address.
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

// The config and its stamp are read under the folder lock so they describe the same file; the
// devices are built after the lock is dropped.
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
    std::unique_lock lock(mutex_);
    // closing_ makes every held-back worker stop waiting and end its request as aborted; running_
    // reaching zero means no execute() is still inside a device.
    closing_ = true;
    wake_.notify_all();
    for (const auto& u : units_) u->device->interrupt();
    wake_.wait(lock, [this] { return running_ == 0; });
    // Workers are joined outside mutex_ because each one locks it once more to set exited.
    pending.swap(pending_);
  }
  for (auto& p : pending)
    if (p->worker.joinable()) p->worker.join();
}

// Blocks until the previous command on this device, possibly run by a held-back worker, has called
// release().
void Bus::Unit::acquire() {
  std::unique_lock lock(mutex);
  idle.wait(lock, [this] { return !busy; });
  busy = true;
}

void Bus::Unit::release() {
  {
    std::lock_guard lock(mutex);
    busy = false;
  }
  idle.notify_one();
}

void Bus::build(const BusConfig& config) {
  units_.clear();
  for (const auto& d : config.devices) units_.push_back(std::make_shared<Unit>(makeDevice(d, dir_)));
}

// A file that cannot be stat'ed yields the default stamp with size -1, which refresh treats as no
// change.
Bus::FileStamp Bus::stampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return FileStamp{};
  return FileStamp{static_cast<uint64_t>(st.st_ino),
                   int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_size)};
}

void Bus::refresh() {
  auto now = stampOf(dir_ / "bus.conf");
  // A missing bus.conf keeps the current devices; this unlocked stat check avoids taking the
  // folder lock when nothing changed.
  if (now.size < 0 || now == stamp_) return;
  // Storing the stamp even when parsing fails stops the same malformed file from being parsed
  // again on every call.
  try {
    BusLock lock(dir_);
    // Stamped again under the lock, since another process may have replaced the file between the
    // first stat and the lock.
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
  // Example: devices on adapters 0 and 2 give 3; an empty bus still reports 1.
  for (const auto& u : units_) count = std::max<uint8_t>(count, u->device->address().adapter + 1);
  return count;
}

std::shared_ptr<Bus::Unit> Bus::find(Address a) const {
  for (const auto& u : units_)
    if (u->device->address() == a) return u;
  return nullptr;
}

uint32_t Bus::supportInfo() {
  std::lock_guard lock(mutex_);
  refresh();
  return static_cast<uint32_t>(SS_COMP) << 8 | adapterCount();
}

uint32_t Bus::send(void* srb) {
  if (!srb) return SS_INVALID_SRB;
  auto* header = static_cast<SRB_Header*>(srb);
  // A command waits for its own device only: the bus stays free for the others.
  if (header->SRB_Cmd == SC_EXEC_SCSI_CMD) return execute(srb);
  std::unique_lock lock(mutex_);
  switch (header->SRB_Cmd) {
  case SC_HA_INQUIRY:
    return haInquiry(srb);
  case SC_GET_DEV_TYPE:
    return deviceType(srb);
  case SC_ABORT_SRB:
    reapPending(lock);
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
  // The identifier is zero-filled first, so for adapter 1 the six characters VBUS 1 are followed
  // by zeros.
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
  auto u = find(Address{r->SRB_HaId, r->SRB_Target, r->SRB_Lun});
  if (!u) {
    r->SRB_DeviceType = DTYPE_UNKNOWN;
    return r->SRB_Status = SS_NO_DEVICE;
  }
  r->SRB_DeviceType = u->device->peripheralType();
  return r->SRB_Status = SS_COMP;
}

namespace {
void signal(SRB_ExecSCSICmd* r) {
  // Only requests that asked for event notification and supplied an event get it set.
  if ((r->SRB_Flags & SRB_EVENT_NOTIFY) && r->SRB_PostProc) r->SRB_PostProc->Set(r->SRB_PostProc);
}
} // namespace

uint32_t Bus::abort(void* srb) {
  auto* a = static_cast<SRB_Abort*>(srb);
  for (auto& p : pending_) {
    // done is set under mutex_ both here and in the worker, so only one of them decides a
    // request's outcome.
    if (p->srb != a->SRB_ToAbort || p->done) continue;
    // Finished here, under the caller's eyes: once abort returns, the request is the caller's again.
    p->done = true;
    auto* r = static_cast<SRB_ExecSCSICmd*>(p->srb);
    r->SRB_Status = SS_ABORTED;
    signal(r);
    // Wakes the worker, which sees done, skips the run and only releases the device slot.
    wake_.notify_all();
  }
  // A request that already finished needs no abort.
  a->SRB_Status = SS_COMP;
  return SS_COMP;
}

void Bus::holdBack(void* srb, std::shared_ptr<Unit> unit, uint32_t ms) {
  auto p = std::make_unique<Pending>();
  p->srb = srb;
  p->unit = std::move(unit);
  // A zero delay means waiting until an abort or the bus closes; any other value is a deadline
  // that many milliseconds from now.
  p->forever = ms == 0;
  p->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  static_cast<SRB_ExecSCSICmd*>(srb)->SRB_Status = SS_PENDING;
  std::lock_guard lock(mutex_);
  Pending* raw = p.get();
  // The raw pointer stays valid because an entry is only freed after its worker has set exited and
  // been joined.
  p->worker = std::thread([this, raw] { holdBackWorker(raw); });
  pending_.push_back(std::move(p));
}

void Bus::holdBackWorker(Pending* p) {
  std::unique_lock lock(mutex_);
  auto over = [&] { return p->done || closing_; };
  if (p->forever)
    wake_.wait(lock, over);
  else
    wake_.wait_until(lock, p->deadline, over);
  bool runIt = false;
  if (!p->done) {
    p->done = true;
    if (closing_) {
      auto* r = static_cast<SRB_ExecSCSICmd*>(p->srb);
      r->SRB_Status = SS_ABORTED;
      signal(r);
    } else {
      runIt = true;
    }
  }
  // The run happens outside mutex_ so other bus requests, including aborts, are not held up by it.
  lock.unlock();
  if (runIt) run(p->srb, *p->unit->device);
  // Releases the slot that execute took, whether the request ran or was aborted.
  p->unit->release();
  lock.lock();
  p->exited = true;
}

void Bus::reapPending(std::unique_lock<std::mutex>& lock) {
  for (bool again = true; again;) {
    again = false;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!(*it)->exited) continue;
      // The worker only has to leave the lock: drop it without holding anyone up.
      std::unique_ptr<Pending> p = std::move(*it);
      pending_.erase(it);
      lock.unlock();
      // Joining here is quick because an exited worker only has to return.
      if (p->worker.joinable()) p->worker.join();
      lock.lock();
      again = true; // the list may have changed while unlocked
      break;
    }
  }
}

uint32_t Bus::execute(void* srb) {
  auto* r = static_cast<SRB_ExecSCSICmd*>(srb);
  auto finish = [r](uint8_t status) {
    r->SRB_Status = status;
    signal(r);
    return static_cast<uint32_t>(status);
  };
  std::shared_ptr<Unit> unit;
  {
    std::unique_lock lock(mutex_);
    // Reaping and rereading bus.conf happen under the lock, before the address is resolved against
    // the current device list.
    reapPending(lock);
    refresh();
    if (r->SRB_HaId >= adapterCount()) return finish(SS_INVALID_HA);
    // The shared_ptr keeps the unit alive even if a later refresh replaces units_ while the
    // command runs.
    unit = find(Address{r->SRB_HaId, r->SRB_Target, r->SRB_Lun});
    ++running_;
  }
  // Counted while it runs, so that the bus outlives it.
  struct Running {
    Bus* bus;
    ~Running() {
      std::lock_guard lock(bus->mutex_);
      // The last call to finish wakes the destructor waiting for running_ to reach zero.
      if (--bus->running_ == 0) bus->wake_.notify_all();
    }
  } running{this};
  if (!unit) {
    r->SRB_HaStat = HASTAT_SEL_TO;
    return finish(SS_NO_DEVICE);
  }
  // A CDB must be 1 to 16 bytes long, and a nonzero buffer length needs a buffer.
  if (r->SRB_CDBLen == 0 || r->SRB_CDBLen > 16 || (r->SRB_BufLen && !r->SRB_BufPointer))
    return finish(SS_INVALID_SRB);

  unit->acquire();
  // Given back when the command is over, or by the worker of a held-back one.
  struct Slot {
    Unit* unit;
    ~Slot() {
      if (unit) unit->release();
    }
  } slot{unit.get()};
  Command c;
  c.cdb = std::span<const uint8_t>(r->CDBByte, r->SRB_CDBLen);
  c.data = std::span<uint8_t>(r->SRB_BufPointer, r->SRB_BufLen);
  // A value from takeStall holds the command back for that many milliseconds instead of running it
  // now.
  if (auto ms = unit->device->takeStall(c)) {
    // Clearing the guard hands the slot to the held-back worker, which releases it after the run
    // or the abort.
    slot.unit = nullptr;
    holdBack(srb, unit, *ms);
    return SS_PENDING;
  }
  return run(srb, *unit->device);
}

namespace {
// The command log: with $VANTOR_VBUS_LOG set, every command the bus runs appends a line
// "<thread> <operation code>" (the sending thread's id, hashed; the code in hex), so a test
// can see which thread sent what and in which order. The speed commands add what they ask
// for: SET CD SPEED "read=KB/s write=KB/s", SET STREAMING its performance descriptor
// "start=LBA end=LBA read=KB/ms write=KB/ms".
void logCommand(const SRB_ExecSCSICmd& r) {
  const char* path = std::getenv("VANTOR_VBUS_LOG");
  if (!path || !*path) return;
  const uint8_t* cdb = r.CDBByte;
  const auto be16 = [](const uint8_t* p) { return unsigned{p[0]} << 8 | p[1]; };
  const auto be32 = [](const uint8_t* p) {
    return static_cast<unsigned long>(p[0]) << 24 | static_cast<unsigned long>(p[1]) << 16 |
           static_cast<unsigned long>(p[2]) << 8 | p[3];
  };
  char figures[160] = "";
  if (cdb[0] == 0xBB) {
    std::snprintf(figures, sizeof figures, " read=%u write=%u", be16(cdb + 2), be16(cdb + 4));
  } else if (cdb[0] == 0xB6 && r.SRB_BufPointer && r.SRB_BufLen >= 28) {
    const uint8_t* d = r.SRB_BufPointer;
    std::snprintf(figures, sizeof figures, " start=%lu end=%lu read=%lu/%lu write=%lu/%lu", be32(d + 4),
                  be32(d + 8), be32(d + 12), be32(d + 16), be32(d + 20), be32(d + 24));
  }
  // A function-local mutex keeps lines from concurrent commands whole; the file is reopened for
  // each line.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%zx %02x%s\n", std::hash<std::thread::id>{}(std::this_thread::get_id()), cdb[0],
                 figures);
    std::fclose(f);
  }
}
} // namespace

uint32_t Bus::run(void* srb, Device& device) {
  auto* r = static_cast<SRB_ExecSCSICmd*>(srb);
  logCommand(*r);
  auto finish = [r](uint8_t status) {
    r->SRB_Status = status;
    signal(r);
    return static_cast<uint32_t>(status);
  };
  Command c;
  c.cdb = std::span<const uint8_t>(r->CDBByte, r->SRB_CDBLen);
  c.data = std::span<uint8_t>(r->SRB_BufPointer, r->SRB_BufLen);
  c.direction = (r->SRB_Flags & SRB_DIR_IN)    ? DataDirection::In
                : (r->SRB_Flags & SRB_DIR_OUT) ? DataDirection::Out
                                               : DataDirection::None;
  Reply reply = device.execute(c);
  r->SRB_HaStat = HASTAT_OK;
  r->SRB_TargStat = reply.status;
  if (reply.status == kGood) return finish(SS_COMP);
  // Auto-sense: the sense data of a CHECK CONDITION goes into the request's sense area.
  std::memset(r->SenseArea, 0, sizeof r->SenseArea);
  // Copies at most what the request asked for, capped at the size of SenseArea; the rest stays
  // zero.
  size_t senseLen = std::min<size_t>(r->SRB_SenseLen, sizeof r->SenseArea);
  reply.sense.write(std::span<uint8_t>(r->SenseArea, senseLen));
  return finish(SS_ERR);
}

uint32_t Bus::diskInfo(void* srb) {
  auto* r = static_cast<SRB_GetDiskInfo*>(srb);
  if (r->SRB_HaId >= adapterCount()) return r->SRB_Status = SS_INVALID_HA;
  auto u = find(Address{r->SRB_HaId, r->SRB_Target, r->SRB_Lun});
  if (!u) return r->SRB_Status = SS_NO_DEVICE;
  // The drive number names the device: the n-th device of the bus is "vsr<n>".
  uint8_t index = 0;
  // units_ follows bus.conf's sorted order, so devices at 0:0:0, 0:1:0 and 1:0:0 are numbered 0, 1
  // and 2.
  for (const auto& other : units_) {
    if (other == u) break;
    ++index;
  }
  r->SRB_DriveFlags = 0;
  r->SRB_Int13HDriveInfo = index;
  return r->SRB_Status = SS_COMP;
}

} // namespace vantor::vbus
