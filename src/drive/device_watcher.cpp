#include "drive/device_watcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits> // linux/cdrom.h uses INT_MAX
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/cdrom.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <libudev.h>

namespace vantor::drive {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") + 1 - first);
}

bool isOpticalName(const char* name) { return name && name[0] == 's' && name[1] == 'r'; }

// Whether the drive holds a disc: udev's cdrom_id says so. Without udevd nobody has asked,
// and the disk's size in sysfs is stale (an empty drive shows 2,097,151 blocks, an ejected
// disc keeps its size): the kernel's CD-ROM driver is asked for the drive's status, as
// cdrom_id would. Unknown when the device cannot be opened (no access).
std::optional<bool> mediaPresent(udev_device* dev, bool askDrive) {
  if (const char* media = udev_device_get_property_value(dev, "ID_CDROM_MEDIA"))
    return std::string(media) == "1";
  const char* node = askDrive ? udev_device_get_devnode(dev) : nullptr;
  const int fd = node ? open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) return std::nullopt;
  const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
  close(fd);
  if (status < 0 || status == CDS_NO_INFO) return std::nullopt;
  return status == CDS_DISC_OK;
}

std::string readLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return trimmed(line);
}

void append(std::vector<DeviceEvent>& to, std::vector<DeviceEvent>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

const char* DeviceEventText(DeviceEventKind kind) {
  switch (kind) {
  case DeviceEventKind::DiscInserted:
    return "disc inserted";
  case DeviceEventKind::DiscEjected:
    return "disc ejected";
  case DeviceEventKind::DiscChanged:
    return "disc changed";
  case DeviceEventKind::DriveAdded:
    return "drive added";
  case DeviceEventKind::DriveRemoved:
    return "drive removed";
  }
  return "";
}

std::string VirtualBusFolder() {
  if (const char* dir = std::getenv("VANTOR_VBUS_DIR"); dir && *dir) return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::string(data) + "/vantor/vbus";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/vantor/vbus";
}

DeviceWatcher::DeviceWatcher(std::string busFolder, bool askDrives)
    : askDrives_(askDrives), busFolder_(std::move(busFolder)) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watchFolders();
  busDevices_ = readBus(busOrder_);
  startUdev();
}

DeviceWatcher::~DeviceWatcher() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  if (inotify_ >= 0) close(inotify_);
}

int DeviceWatcher::UdevFd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

bool UdevdRuns(const std::string& controlSocket) { return access(controlSocket.c_str(), F_OK) == 0; }

void DeviceWatcher::startUdev() {
  udev_ = udev_new();
  if (!udev_) return;
  // Without udevd (a minimal system, a container, a virtual machine's init) nothing passes
  // the kernel's events on as udev events: the kernel's own are read instead.
  kernelSource_ = !UdevdRuns();
  monitor_ = udev_monitor_new_from_netlink(udev_, kernelSource_ ? "kernel" : "udev");
  if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    return; // no udev: the desktop program's poll and the virtual bus still find changes
  }
  // Which drives hold a disc now, so that a change can be told as an insertion or an ejection.
  if (udev_enumerate* list = udev_enumerate_new(udev_)) {
    udev_enumerate_add_match_subsystem(list, "block");
    udev_enumerate_add_match_sysname(list, "sr*");
    udev_enumerate_scan_devices(list);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
      if (udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry))) {
        udevMedia_[udev_device_get_sysname(dev)] = mediaPresent(dev, askDrives_).value_or(false);
        udev_device_unref(dev);
      }
    }
    udev_enumerate_unref(list);
  }
}

std::vector<DeviceEvent> DeviceWatcher::ReadUdev() {
  std::vector<DeviceEvent> events;
  if (!monitor_) return events;
  while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
    const char* name = udev_device_get_sysname(dev);
    const char* action = udev_device_get_action(dev);
    if (isOpticalName(name) && action) {
      const std::string act = action, drive = name;
      const char* ejectRequest = udev_device_get_property_value(dev, "DISK_EJECT_REQUEST");
      if (act == "add") {
        udevMedia_[drive] = mediaPresent(dev, askDrives_).value_or(false);
        events.push_back({DeviceEventKind::DriveAdded, drive});
      } else if (act == "remove") {
        udevMedia_.erase(drive);
        events.push_back({DeviceEventKind::DriveRemoved, drive});
      } else if (act == "change" && !(ejectRequest && std::string(ejectRequest) == "1")) {
        // The button pressed is a request, not a change; the medium's coming or going follows.
        const std::optional<bool> known = mediaPresent(dev, askDrives_);
        const bool present = known.value_or(false);
        const auto last = udevMedia_.find(drive);
        const bool before = last != udevMedia_.end() && last->second;
        udevMedia_[drive] = present;
        if (!known || (present && before))
          events.push_back({DeviceEventKind::DiscChanged, drive}); // one disc for another, or not known
        else if (present != before)
          events.push_back({present ? DeviceEventKind::DiscInserted : DeviceEventKind::DiscEjected, drive});
        // No disc before and none now: the check of an empty drive, nothing to tell.
      }
    }
    udev_device_unref(dev);
  }
  return events;
}

void DeviceWatcher::watchFolders() {
  if (inotify_ < 0) return;
  std::error_code ec;
  std::vector<std::string> wanted;
  if (fs::is_directory(busFolder_, ec)) {
    wanted.push_back(busFolder_);
    for (const auto& entry : fs::directory_iterator(busFolder_, ec))
      if (entry.path().filename().string().starts_with("dev-") && entry.is_directory(ec))
        wanted.push_back(entry.path().string());
  }
  constexpr uint32_t kMask =
      IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE_SELF;
  for (const auto& dir : wanted) {
    if (watched_.contains(dir)) continue;
    const int wd = inotify_add_watch(inotify_, dir.c_str(), kMask);
    if (wd >= 0) watched_[dir] = wd;
  }
  // Folders that went away lose their watch by themselves; forget them so a new one is watched.
  for (auto it = watched_.begin(); it != watched_.end();)
    it = fs::is_directory(it->first, ec) ? std::next(it) : watched_.erase(it);
}

std::map<std::string, DeviceWatcher::BusDevice>
DeviceWatcher::readBus(std::vector<std::string>& order) const {
  std::map<std::string, BusDevice> devices;
  order.clear();
  std::ifstream conf(fs::path(busFolder_) / "bus.conf");
  std::string line;
  while (std::getline(conf, line)) {
    line = trimmed(line);
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      order.push_back(line.substr(1, line.size() - 2));
  }
  for (const auto& address : order) {
    std::string folder = "dev-" + address;
    std::replace(folder.begin(), folder.end(), ':', '-');
    BusDevice d;
    std::ifstream state(fs::path(busFolder_) / folder / "state.txt");
    while (std::getline(state, line)) {
      line = trimmed(line);
      if (line.starts_with("generation")) d.generation = line;
      if (line == "[medium]") d.medium = true;
    }
    devices[address] = d;
  }
  return devices;
}

std::vector<DeviceEvent> DeviceWatcher::ScanVirtualBus() {
  if (inotify_ >= 0) {
    alignas(inotify_event) char buffer[4096];
    while (read(inotify_, buffer, sizeof buffer) > 0) {
    }
  }
  watchFolders();
  std::vector<std::string> order;
  auto now = readBus(order);
  auto nameIn = [](const std::vector<std::string>& list, const std::string& address) {
    return "vsr" + std::to_string(std::find(list.begin(), list.end(), address) - list.begin());
  };
  std::vector<DeviceEvent> events;
  for (const auto& address : busOrder_)
    if (!now.contains(address)) events.push_back({DeviceEventKind::DriveRemoved, nameIn(busOrder_, address)});
  for (const auto& address : order) {
    const std::string name = nameIn(order, address);
    const auto before = busDevices_.find(address);
    if (before == busDevices_.end()) {
      events.push_back({DeviceEventKind::DriveAdded, name});
      continue;
    }
    const BusDevice& was = before->second;
    const BusDevice& is = now[address];
    if (was.generation == is.generation) continue;
    if (was.medium != is.medium)
      events.push_back({is.medium ? DeviceEventKind::DiscInserted : DeviceEventKind::DiscEjected, name});
    else if (is.medium)
      events.push_back({DeviceEventKind::DiscChanged, name});
  }
  busOrder_ = std::move(order);
  busDevices_ = std::move(now);
  return events;
}

std::vector<std::string> DeviceWatcher::QuietDrives() const {
  // The kernel looks for a new medium by itself only when the disk's events_poll_msecs (or,
  // at -1, the block layer's events_dfl_poll_msecs) is above 0; udisks sets it on desktops.
  std::vector<std::string> quiet;
  if (!monitor_) return quiet;
  const std::string defaultPoll = readLine("/sys/module/block/parameters/events_dfl_poll_msecs");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (!isOpticalName(name.c_str())) continue;
    std::string poll = readLine(entry.path() / "events_poll_msecs");
    if (poll == "-1") poll = defaultPoll;
    if (poll.empty() || std::strtol(poll.c_str(), nullptr, 10) <= 0) quiet.push_back(name);
  }
  return quiet;
}

void DeviceWatcher::CheckQuietDrives() {
  using Clock = std::chrono::steady_clock;
  if (!monitor_ || Clock::now() < nextQuietCheck_) return;
  nextQuietCheck_ = Clock::now() + std::chrono::seconds(1);
  // Opening the device makes the kernel check the medium and send its change event. No
  // data is read and nothing waits for the drive: O_NONBLOCK opens a drive without a disc too.
  for (const auto& name : QuietDrives()) {
    const int fd = open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
}

std::vector<DeviceEvent> DeviceWatcher::Wait(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int step = 1000;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      step = static_cast<int>(std::clamp<long long>(left, 0, step));
    }
    CheckQuietDrives();
    pollfd fds[2] = {{UdevFd(), POLLIN, 0}, {inotify_, POLLIN, 0}};
    const int ready = poll(fds, 2, step);
    if (ready < 0 && errno != EINTR) return {};
    std::vector<DeviceEvent> events;
    if (ready > 0 && (fds[0].revents & POLLIN)) append(events, ReadUdev());
    append(events, ScanVirtualBus());
    if (!events.empty()) return events;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return {};
  }
}

} // namespace vantor::drive
