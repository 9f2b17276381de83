#pragma once
// The built-in transport "KSASPI32": it answers the ASPI requests itself and carries each
// command to its drive with SG_IO. Its drive table is built once, from the optical drives
// the system lists, and numbers them by their SCSI address.

#include "drive/sg_platform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::drive {

// The descriptor of one drive and the lock its commands take: SG_IO on one descriptor runs one
// command at a time, and the descriptor is opened and closed only under that lock, so no
// command closes a descriptor another one is using.
struct TSptiChannel {
  std::mutex io;
  int handle = -1;     // open between commands unless CloseAfterCommand is set
  bool closed = false; // the table was shut down: no command opens the drive again
};

// One optical drive of the built-in table.
struct TSptiDrive {
  uint8_t HostAdapter = 0;
  uint8_t TargetId = 0;
  uint8_t Lun = 0;
  uint8_t DriveIndex = 0; // the N of srN
  bool Used = false;
  std::shared_ptr<TSptiChannel> Channel = std::make_shared<TSptiChannel>();
  std::array<uint8_t, 40> Identity{}; // the first 40 bytes of the drive's INQUIRY data
  std::string Name;                   // kernel name, "sr0"
};

class BuiltinTransport {
public:
  explicit BuiltinTransport(SgPlatform& platform) : platform_(platform) {}
  ~BuiltinTransport() { shutdown(); }

  // Builds the drive table once; returns the number of optical drives found, or 0 when the
  // table was already built.
  int buildDriveTable();
  // Closes every open handle and forgets the table.
  void shutdown();

  uint32_t supportInfo() const;
  uint32_t send(void* srb);

  void setCloseAfterCommand(bool on) { closeAfterCommand_ = on; }
  bool closeAfterCommand() const { return closeAfterCommand_; }

  // The kernel name of the drive at an address, or "" when none is there.
  std::string driveName(uint8_t adapter, uint8_t target, uint8_t lun) const;
  const std::vector<TSptiDrive>& drives() const { return drives_; }
  uint8_t adapterCount() const { return adapterCount_; }

  static constexpr uint32_t kPassThroughTimeoutMs = 120000;
  static constexpr uint8_t kUnaddressedLun = 0xFA;

private:
  int openDrive(const std::string& name);
  TSptiDrive* find(uint8_t adapter, uint8_t target, uint8_t lun);
  uint32_t haInquiry(void* srb) const;
  uint32_t deviceType(void* srb);
  uint32_t execute(void* srb);
  void recountAdapters();

  SgPlatform& platform_;
  std::vector<TSptiDrive> drives_;
  uint8_t adapterCount_ = 0;
  uint8_t unaddressed_ = 0;
  bool built_ = false;
  std::atomic<bool> closeAfterCommand_{false};
  mutable std::mutex mutex_; // guards the table; each drive's channel guards its descriptor
};

} // namespace vantor::drive
