#pragma once
// One emulated SCSI logical unit. A device answers CDBs the way the SPC standard asks of
// every unit (INQUIRY, REQUEST SENSE, unknown operation codes) and leaves the rest to the
// handlers its kind registers: a writer adds the MMC commands, a tape the SSC commands.

#include "vbus/bus_config.h"
#include "vbus/sense.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor::vbus {

enum class DataDirection { None, In, Out };

struct Command {
  std::span<const uint8_t> cdb;
  std::span<uint8_t> data; // the request's buffer: filled for In, read for Out
  DataDirection direction = DataDirection::None;

  uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
};

// SCSI status bytes
inline constexpr uint8_t kGood = 0x00;
inline constexpr uint8_t kCheckCondition = 0x02;

struct Reply {
  uint8_t status = kGood;
  Sense sense;              // meaningful with CHECK CONDITION
  uint32_t transferred = 0; // bytes moved

  static Reply good(uint32_t transferred = 0) { return Reply{kGood, {}, transferred}; }
  static Reply check(const Sense& s) { return Reply{kCheckCondition, s, 0}; }
};

class Device {
public:
  Device(DeviceConfig config, std::filesystem::path stateDir);
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceConfig& config() const { return config_; }
  Address address() const { return config_.address; }
  virtual uint8_t peripheralType() const = 0;

  // Runs one command. A CHECK CONDITION leaves its sense for the next REQUEST SENSE.
  Reply execute(const Command& command);

  // A command that a fault holds back: the bus keeps its request pending for this long
  // (0: until the request is aborted), then runs it. Asked once per command, before it runs.
  virtual std::optional<uint32_t> takeStall(const Command&) { return std::nullopt; }

  // The bus is going away: a command waiting out a drive's time (a BLANK without the
  // immediate bit) stops waiting, and later ones do not wait at all.
  void interrupt();

protected:
  // Takes the time a drive takes for something, unless interrupted.
  void pause(std::chrono::milliseconds time);

  using Handler = std::function<Reply(const Command&)>;
  // Runs the handler of a command; kinds wrap it with their own checks (readiness, unit
  // attention, state kept between processes). The default just calls it.
  virtual Reply dispatch(const Command& command, const Handler& handler) { return handler(command); }
  // What REQUEST SENSE reports when no failed command left sense data: a condition that
  // lasts, such as a long operation in progress. The default is NO SENSE.
  virtual Sense currentCondition() { return Sense{}; }
  // Registers the handler of an operation code; kinds call this from their constructors.
  void on(uint8_t opcode, Handler handler);

  // Copies the answer of a data-in command: as much as both the allocation length and the
  // buffer allow.
  static Reply dataIn(const Command& c, std::span<const uint8_t> bytes, size_t allocationLength);

  // The standard INQUIRY data of this unit (96 bytes); kinds may add to it.
  virtual std::vector<uint8_t> inquiryData() const;
  // Byte 1 of INQUIRY: 80h for removable media.
  virtual bool removableMedium() const { return true; }

  const std::filesystem::path& stateDir() const { return stateDir_; }

private:
  Reply inquiry(const Command& c);
  Reply requestSense(const Command& c);

  DeviceConfig config_;
  std::filesystem::path stateDir_;
  std::map<uint8_t, Handler> handlers_;
  Sense pendingSense_;
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  bool interrupted_ = false;
};

// Big-endian field helpers for CDBs and parameter data.
inline uint16_t be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
inline uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
inline void putBe16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void putBe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

} // namespace vantor::vbus
