#pragma once
// The operating-system side of the built-in transport, and nothing else: which optical
// drives the kernel has, opening them, asking their SCSI address, and carrying one
// command to a drive with SG_IO. Kept behind an interface so that tests can stand in
// drives of their own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sg_io_hdr;

namespace vantor::drive {

struct ScsiAddress {
  int host = 0; // the adapter ("port") number
  int channel = 0;
  int id = 0;
  int lun = 0;
};

enum class DataDirection { None, In, Out };

// One pass-through request: the CDB, the data buffer and where the sense bytes go.
struct PassThroughRequest {
  std::span<const uint8_t> cdb;
  DataDirection direction = DataDirection::None;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint8_t* sense = nullptr;
  uint8_t senseLength = 0;
  uint32_t timeoutMs = 0;

  // Results
  uint8_t scsiStatus = 0;  // the target's status byte
  uint16_t hostStatus = 0; // the kernel's host status (DID_*)
  uint16_t driverStatus = 0;
  uint8_t senseWritten = 0;
};

// Fills an sg_io_hdr for the request.
void buildSgIoHeader(const PassThroughRequest& request, sg_io_hdr& header);

enum class OpenMode { ReadWrite, ReadOnly };

class SgPlatform {
public:
  virtual ~SgPlatform() = default;
  // Kernel names of the optical drives ("sr0", "sr1", ...) in number order.
  virtual std::vector<std::string> opticalDrives() = 0;
  // An open handle of /dev/NAME, or -1.
  virtual int open(const std::string& name, OpenMode mode) = 0;
  virtual void close(int handle) = 0;
  // The drive's SCSI address, or nullopt when the system knows none.
  virtual std::optional<ScsiAddress> address(int handle) = 0;
  // Issues the request; false when the system call itself failed.
  virtual bool execute(int handle, PassThroughRequest& request) = 0;
  // The tape drives ("st0", ...) in number order, each with its SCSI generic node ("sg2"),
  // through which it is driven. None by default.
  struct TapeNode {
    std::string name;
    std::string generic;
  };
  virtual std::vector<TapeNode> tapeDrives() { return {}; }
};

// The real one: /sys/class/block, /sys/class/scsi_tape, /dev/srN and /dev/sgN,
// SCSI_IOCTL_GET_IDLUN and SG_IO.
SgPlatform& linuxSgPlatform();

} // namespace vantor::drive
