#pragma once
// The virtual SCSI bus as an ASPI manager sees it: adapters numbered from 0, each with
// targets 0-7 and LUNs 0-7, and the devices that bus.conf places there. It answers the
// ASPI requests (adapter inquiry, device type, execute, abort, disk information).

#include "vbus/bus_config.h"
#include "vbus/device.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace vantor::vbus {

class Bus {
public:
  explicit Bus(std::filesystem::path dir);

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
  uint32_t execute(void* srb);
  uint32_t diskInfo(void* srb);

  std::filesystem::path dir_;
  std::filesystem::file_time_type stamp_{};
  std::vector<std::unique_ptr<Device>> devices_;
  std::recursive_mutex mutex_;
};

std::unique_ptr<Device> makeDevice(const DeviceConfig& config, const std::filesystem::path& busDir);

} // namespace vantor::vbus
