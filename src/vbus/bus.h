#pragma once
// The virtual SCSI bus as an ASPI manager sees it: adapters numbered from 0, each with
// targets 0-7 and LUNs 0-7, and the devices that bus.conf places there. It answers the
// ASPI requests (adapter inquiry, device type, execute, abort, disk information).

#include "vbus/bus_config.h"
#include "vbus/device.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::vbus {

class Bus {
public:
  explicit Bus(std::filesystem::path dir);
  // Requests still held back by a stall fault end as aborted; commands still running are
  // cut short (see Device::interrupt) and waited for.
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // GetASPI32SupportInfo: adapter count in the low byte, status in the second.
  uint32_t supportInfo();
  // SendASPI32Command for one SRB of any kind. Commands to different devices run side by
  // side; each device runs one command at a time.
  uint32_t send(void* srb);

private:
  // One device and its command slot. The slot is a flag rather than a mutex because a
  // command held back by a stall keeps the device busy and is finished by another thread.
  struct Unit {
    explicit Unit(std::unique_ptr<Device> d) : device(std::move(d)) {}
    void acquire();
    void release();

    std::unique_ptr<Device> device;
    std::mutex mutex;
    std::condition_variable idle;
    bool busy = false;
  };

  // The rest runs under mutex_, which guards the device list, bus.conf's stamp and the
  // held-back requests, never a command's run.
  // Rereads bus.conf when another process changed it. Devices still running a command
  // finish it; later commands go to the new ones.
  void refresh();
  void build(const BusConfig& config);
  // Number of adapters: one more than the highest adapter holding a device, at least 1.
  uint8_t adapterCount() const;
  std::shared_ptr<Unit> find(Address a) const;

  uint32_t haInquiry(void* srb);
  uint32_t deviceType(void* srb);
  uint32_t abort(void* srb);
  uint32_t diskInfo(void* srb);
  // SC_EXEC_SCSI_CMD: checks the request, waits for its device and runs it there (or holds
  // it back). Called without mutex_.
  uint32_t execute(void* srb);
  // Runs a request on a device whose slot the caller holds.
  static uint32_t run(void* srb, Device& device);

  // A request that a stall fault holds at SS_PENDING until it is aborted or its time passes;
  // then it runs as if just sent, and its completion event is signalled. Its device stays
  // busy meanwhile, as a drive working on a command is.
  struct Pending {
    void* srb = nullptr;
    std::shared_ptr<Unit> unit;
    std::chrono::steady_clock::time_point deadline;
    bool forever = false;
    bool done = false;   // the request's outcome is decided (aborted, or about to run)
    bool exited = false; // the worker touches nothing of the bus any more
    std::thread worker;
  };
  void holdBack(void* srb, std::shared_ptr<Unit> unit, uint32_t ms);
  void holdBackWorker(Pending* p);
  void reapPending(std::unique_lock<std::mutex>& lock);

  std::filesystem::path dir_;
  // bus.conf as last read: a rename by another process gives a new inode even within one
  // tick of the file clock.
  struct FileStamp {
    uint64_t inode = 0;
    int64_t mtimeNs = 0;
    int64_t size = -1;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const std::filesystem::path& file);
  FileStamp stamp_{};
  std::vector<std::shared_ptr<Unit>> units_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<std::unique_ptr<Pending>> pending_;
  int running_ = 0; // execute() calls under way
  bool closing_ = false;
};

std::unique_ptr<Device> makeDevice(const DeviceConfig& config, const std::filesystem::path& busDir);

} // namespace vantor::vbus
