#pragma once
// The bus folder: bus.conf lists the devices, one section per address, each with its kind
// and options; a device keeps the state of its medium in a folder of its own beside it.
//
//   [0:0:0]
//   kind = writer
//   vendor = VANTOR
//   product = VIRTUAL WRITER
//   revision = 1.00
//
// Several processes may use one folder: changes are made under an exclusive lock on
// bus.lock and written with a rename, so a reader sees either the old or the new file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantor::vbus {

struct Address {
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  auto operator<=>(const Address&) const = default;
  std::string text() const; // "H:T:L"
  static std::optional<Address> parse(const std::string& text);
};

enum class DeviceKind { Writer, Tape };
std::string kindName(DeviceKind kind);
std::optional<DeviceKind> parseKind(const std::string& name);

struct DeviceConfig {
  Address address;
  DeviceKind kind = DeviceKind::Writer;
  std::map<std::string, std::string> options; // vendor, product, revision and per-kind settings

  std::string get(const std::string& key, const std::string& fallback = "") const;
  long long getInt(const std::string& key, long long fallback) const;
  void set(const std::string& key, const std::string& value) { options[key] = value; }
};

struct BusConfig {
  std::vector<DeviceConfig> devices; // in address order

  DeviceConfig* find(Address a);
  const DeviceConfig* find(Address a) const;
  // The first free address on adapter 0 (then 1, ...), target by target.
  std::optional<Address> freeAddress() const;
};

// The folder of the bus: $VANTOR_VBUS_DIR, else $XDG_DATA_HOME/vantor/vbus, else
// ~/.local/share/vantor/vbus.
std::filesystem::path defaultBusDir();

// The folder for one device's own state files (its medium, its tape).
std::filesystem::path deviceStateDir(const std::filesystem::path& busDir, Address a);

// The writer a new bus starts with.
DeviceConfig defaultWriter();
DeviceConfig defaultTape();

// Reads bus.conf; a missing folder or file gives a bus with the default writer, which is
// saved at once so that later processes see the same bus. Throws std::runtime_error with
// a readable message on a malformed file.
BusConfig loadBusConfig(const std::filesystem::path& dir);
void saveBusConfig(const std::filesystem::path& dir, const BusConfig& config);

// Holds the folder's lock for a load-change-save cycle.
class BusLock {
public:
  explicit BusLock(const std::filesystem::path& dir);
  ~BusLock();
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

private:
  int fd_ = -1;
};

} // namespace vantor::vbus
