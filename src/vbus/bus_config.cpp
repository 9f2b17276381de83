/*
 * Parses, writes and locks the bus folder's configuration: loadBusConfig reads bus.conf into
 * per-address device sections sorted by address, saveBusConfig writes a temporary file and renames
 * it over bus.conf, and BusLock holds an exclusive flock on bus.lock for its lifetime.
 */
#include "vbus/bus_config.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantor::vbus {

namespace {
std::string trim(const std::string& s) {
  // Only spaces, tabs and carriage returns are stripped, so files with CRLF line ends parse like
  // LF ones.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
} // namespace

std::string Address::text() const {
  return std::to_string(adapter) + ":" + std::to_string(target) + ":" + std::to_string(lun);
}

std::optional<Address> Address::parse(const std::string& text) {
  unsigned h = 0, t = 0, l = 0;
  char c1 = 0, c2 = 0;
  std::istringstream in(text);
  // Example: 1:2:3 parses, while 1-2-3 fails on the separators and 1:2 on the missing field.
  if (!(in >> h >> c1 >> t >> c2 >> l) || c1 != ':' || c2 != ':') return std::nullopt;
  char extra;
  // Any character left over, as in 1:2:3x, rejects the text; trailing spaces are skipped by the
  // extraction and pass.
  if (in >> extra) return std::nullopt;
  // Addresses are single digits, targets and LUNs below 8, as the drive list shows them.
  if (h > 9 || t > 7 || l > 7) return std::nullopt;
  return Address{static_cast<uint8_t>(h), static_cast<uint8_t>(t), static_cast<uint8_t>(l)};
}

std::string kindName(DeviceKind kind) { return kind == DeviceKind::Tape ? "tape" : "writer"; }

std::optional<DeviceKind> parseKind(const std::string& name) {
  if (name == "writer") return DeviceKind::Writer;
  if (name == "tape") return DeviceKind::Tape;
  return std::nullopt;
}

std::string DeviceConfig::get(const std::string& key, const std::string& fallback) const {
  auto it = options.find(key);
  return it == options.end() ? fallback : it->second;
}

long long DeviceConfig::getInt(const std::string& key, long long fallback) const {
  auto it = options.find(key);
  if (it == options.end()) return fallback;
  try {
    size_t used = 0;
    // Base 0 accepts decimal, 0x hex and leading-zero octal; a partly numeric value such as 12k
    // gives the fallback.
    long long v = std::stoll(it->second, &used, 0);
    return used == it->second.size() ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

DeviceConfig* BusConfig::find(Address a) {
  for (auto& d : devices)
    if (d.address == a) return &d;
  return nullptr;
}

const DeviceConfig* BusConfig::find(Address a) const { return const_cast<BusConfig*>(this)->find(a); }

std::optional<Address> BusConfig::freeAddress() const {
  // Only LUN 0 is tried: with 0:0:0 and 0:1:0 taken the answer is 0:2:0; nullopt when all 80
  // adapter and target pairs are used.
  for (uint8_t h = 0; h <= 9; ++h)
    for (uint8_t t = 0; t <= 7; ++t)
      if (!find(Address{h, t, 0})) return Address{h, t, 0};
  return std::nullopt;
}

fs::path defaultBusDir() {
  if (const char* d = std::getenv("VANTOR_VBUS_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "vantor" / "vbus";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "vantor" / "vbus";
}

fs::path deviceStateDir(const fs::path& busDir, Address a) {
  return busDir /
         ("dev-" + std::to_string(a.adapter) + "-" + std::to_string(a.target) + "-" + std::to_string(a.lun));
}

DeviceConfig defaultWriter() {
  DeviceConfig d;
  d.kind = DeviceKind::Writer;
  d.set("vendor", "VANTOR");
  d.set("product", "VIRTUAL WRITER");
  d.set("revision", "1.00");
  return d;
}

DeviceConfig defaultTape() {
  DeviceConfig d;
  d.kind = DeviceKind::Tape;
  d.set("vendor", "VANTOR");
  d.set("product", "VIRTUAL TAPE");
  d.set("revision", "1.00");
  return d;
}

BusConfig loadBusConfig(const fs::path& dir) {
  fs::path file = dir / "bus.conf";
  BusConfig config;
  std::ifstream in(file);
  // An existing but unreadable file is an error rather than a reason to overwrite it with the
  // default.
  if (!in) {
    std::error_code ec;
    if (fs::exists(file, ec)) throw std::runtime_error("cannot read " + file.string());
    config.devices.push_back(defaultWriter());
    saveBusConfig(dir, config);
    return config;
  }
  std::string line;
  int lineNo = 0;
  DeviceConfig* current = nullptr;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[') {
      // The brackets are cut off before parsing, so [0:1:0] yields address 0:1:0.
      if (t.back() != ']') fail("unterminated section header");
      auto a = Address::parse(t.substr(1, t.size() - 2));
      if (!a) fail("bad device address \"" + t + "\"");
      if (config.find(*a)) fail("device " + a->text() + " is listed twice");
      // A new section starts as a writer with no options until a kind line says otherwise.
      config.devices.push_back(DeviceConfig{*a, DeviceKind::Writer, {}});
      current = &config.devices.back();
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) fail("expected key = value");
    if (!current) fail("setting outside a device section");
    // Only the first '=' splits, so a value may itself contain '='; a repeated key keeps its last
    // value.
    std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    if (key == "kind") {
      auto k = parseKind(value);
      if (!k) fail("unknown device kind \"" + value + "\"");
      current->kind = *k;
    } else {
      current->options[key] = value;
    }
  }
  // Sorting puts the devices in address order whatever the order of the sections in the file.
  std::sort(config.devices.begin(), config.devices.end(),
            [](const DeviceConfig& a, const DeviceConfig& b) { return a.address < b.address; });
  return config;
}

void saveBusConfig(const fs::path& dir, const BusConfig& config) {
  fs::create_directories(dir);
  fs::path file = dir / "bus.conf";
  // The pid in the temporary name keeps two processes saving at once from writing the same file.
  fs::path tmp = dir / ("bus.conf.tmp" + std::to_string(getpid()));
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    out << "# Vantor virtual SCSI bus: one section per device (adapter:target:lun)\n";
    for (const auto& d : config.devices) {
      out << "\n[" << d.address.text() << "]\nkind = " << kindName(d.kind) << "\n";
      for (const auto& [k, v] : d.options) out << k << " = " << v << "\n";
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  // The stream is closed at the end of the block above, so all data is in the file before it takes
  // bus.conf's name.
  fs::rename(tmp, file);
}

BusLock::BusLock(const fs::path& dir) {
  fs::create_directories(dir);
  // O_CLOEXEC keeps child processes from inheriting the descriptor and with it the lock.
  fd_ = ::open((dir / "bus.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open the lock of " + dir.string());
  // flock is retried when a signal interrupts the wait.
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

BusLock::~BusLock() {
  if (fd_ >= 0) ::close(fd_);
}

} // namespace vantor::vbus
