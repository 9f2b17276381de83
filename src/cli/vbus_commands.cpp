// vantor-cli vbus: manage the devices of the virtual SCSI bus folder.

#include "cli/command.h"
#include "vbus/bus_config.h"

#include <filesystem>
#include <iomanip>
#include <iostream>

namespace fs = std::filesystem;
using namespace vantor::vbus;

namespace vantor::cli {
namespace {

const char* kUsage =
    "Usage: vantor-cli vbus ACTION [OPTIONS]\n"
    "\n"
    "Manages the virtual SCSI bus in $VANTOR_VBUS_DIR (default ~/.local/share/vantor/vbus).\n"
    "\n"
    "Actions:\n"
    "  list                         the devices, one line each: address, kind, identity\n"
    "  add-writer [IDENTITY]        adds a CD/DVD writer\n"
    "  add-tape [IDENTITY]          adds a tape drive\n"
    "  remove ADDRESS               removes a device and its medium\n"
    "\n"
    "IDENTITY options:\n"
    "  --address H:T:L    adapter 0-9, target 0-7, LUN 0-7 (default: the first free target)\n"
    "  --vendor TEXT      up to 8 characters\n"
    "  --product TEXT     up to 16 characters\n"
    "  --revision TEXT    up to 4 characters\n"
    "  --set KEY=VALUE    any other device option (repeatable)\n";

Address parseAddressArg(const std::string& text) {
  auto a = Address::parse(text);
  if (!a) throw UsageError("bad address \"" + text + "\": expected H:T:L with H 0-9, T and L 0-7");
  return *a;
}

void setIdentityText(DeviceConfig& d, const char* key, const std::optional<std::string>& value,
                     size_t width) {
  if (!value) return;
  if (value->size() > width)
    throw UsageError(std::string("--") + key + " takes at most " + std::to_string(width) + " characters");
  for (char c : *value)
    if (c < 0x20 || c > 0x7E) throw UsageError(std::string("--") + key + " takes printable ASCII only");
  d.set(key, *value);
}

int addDevice(Args& args, DeviceConfig device) {
  auto address = args.option("--address");
  setIdentityText(device, "vendor", args.option("--vendor"), 8);
  setIdentityText(device, "product", args.option("--product"), 16);
  setIdentityText(device, "revision", args.option("--revision"), 4);
  for (const auto& kv : args.options("--set")) {
    auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--set takes KEY=VALUE, got \"" + kv + "\"");
    std::string key = kv.substr(0, eq);
    if (key == "kind") throw UsageError("the kind is given by the action");
    device.set(key, kv.substr(eq + 1));
  }
  args.done();

  fs::path dir = defaultBusDir();
  BusLock lock(dir);
  BusConfig bus = loadBusConfig(dir);
  if (address) {
    device.address = parseAddressArg(*address);
    if (bus.find(device.address)) throw Failure("address " + device.address.text() + " is already in use");
  } else {
    auto free = bus.freeAddress();
    if (!free) throw Failure("the bus is full");
    device.address = *free;
  }
  // A new device starts without a medium, whatever an earlier device at this address left.
  std::error_code ec;
  fs::remove_all(deviceStateDir(dir, device.address), ec);
  bus.devices.push_back(device);
  std::sort(bus.devices.begin(), bus.devices.end(),
            [](const DeviceConfig& a, const DeviceConfig& b) { return a.address < b.address; });
  saveBusConfig(dir, bus);
  std::cout << "added " << kindName(device.kind) << " " << device.address.text() << "\n";
  return 0;
}

int list(Args& args) {
  args.done();
  fs::path dir = defaultBusDir();
  BusConfig bus;
  {
    BusLock lock(dir);
    bus = loadBusConfig(dir);
  }
  for (const auto& d : bus.devices) {
    std::cout << d.address.text() << "  " << std::left << std::setw(7) << kindName(d.kind) << std::setw(9)
              << d.get("vendor") << std::setw(17) << d.get("product") << d.get("revision") << "\n";
  }
  return 0;
}

int remove(Args& args) {
  auto text = args.next();
  if (!text) throw UsageError("remove needs the ADDRESS of a device");
  args.done();
  Address a = parseAddressArg(*text);
  fs::path dir = defaultBusDir();
  BusLock lock(dir);
  BusConfig bus = loadBusConfig(dir);
  auto it = std::find_if(bus.devices.begin(), bus.devices.end(),
                         [&](const DeviceConfig& d) { return d.address == a; });
  if (it == bus.devices.end()) throw Failure("no device at " + a.text());
  bus.devices.erase(it);
  saveBusConfig(dir, bus);
  std::error_code ec;
  fs::remove_all(deviceStateDir(dir, a), ec);
  std::cout << "removed " << a.text() << "\n";
  return 0;
}

int run(Args& args) {
  auto action = args.next();
  if (!action) throw UsageError("an action is needed");
  if (*action == "list") return list(args);
  if (*action == "add-writer") return addDevice(args, defaultWriter());
  if (*action == "add-tape") return addDevice(args, defaultTape());
  if (*action == "remove") return remove(args);
  throw UsageError("unknown action \"" + *action + "\"");
}

const Registration registration{{"vbus", "manages the virtual SCSI bus (devices, media, faults)", kUsage, run}};

} // namespace
} // namespace vantor::cli
