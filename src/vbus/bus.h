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
  // Requests still held back by a stall fault end as aborted.
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // GetASPI32SupportInfo: adapter count in the low byte, status in the second.
  uint32_t supportInfo();
  // SendASPI32Command for one SRB of any kind.
  uint32_t send(void* srb);

  // Number of adapters: one more than the highest adapter holding a device, at least 1.
  uint8_t adapterCount() const;
  Device* find(Address a) const;

private:
  // Rereads bus.conf when another process changed it.
  void refresh();
  void build(const BusConfig& config);

  uint32_t haInquiry(void* srb);
  uint32_t deviceType(void* srb);
  enum class Stall { Allowed, Skip };
  uint32_t execute(void* srb, Stall stall = Stall::Allowed);
  uint32_t abort(void* srb);
  uint32_t diskInfo(void* srb);

  // A request that a stall fault holds at SS_PENDING until it is aborted or its time passes;
  // then it runs as if just sent, and its completion event is signalled.
  struct Pending {
    void* srb = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool forever = false;
    bool done = false;
    std::thread worker;
  };
  void holdBack(void* srb, uint32_t ms);
  void reapPending();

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
  std::vector<std::unique_ptr<Device>> devices_;
  std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  std::list<std::unique_ptr<Pending>> pending_;
  bool closing_ = false;
};

std::unique_ptr<Device> makeDevice(const DeviceConfig& config, const std::filesystem::path& busDir);

} // namespace vantor::vbus
