#pragma once
// Notices of discs and drives coming and going, from two sources: the kernel's udev events
// for optical drives (a drive added or removed, a media change), and the virtual bus's
// folders (bus.conf lists its devices in drive-number order; each medium change raises the
// `generation` in a device's state.txt, which is replaced by a rename). Nothing here talks to
// a drive. The desktop program reads the two descriptors through its event loop; vantor-cli
// watch blocks in Wait.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace vantor::drive {

enum class DeviceEventKind : uint8_t { DiscInserted, DiscEjected, DiscChanged, DriveAdded, DriveRemoved };

struct DeviceEvent {
  DeviceEventKind Kind;
  std::string Drive; // the kernel name ("sr0") or the virtual bus's ("vsr0")
  bool operator==(const DeviceEvent&) const = default;
};

// "disc inserted", "disc ejected", "disc changed", "drive added", "drive removed".
const char* DeviceEventText(DeviceEventKind kind);

// Whether udevd runs (its control socket is there); without it the watcher reads the
// kernel's own events.
bool UdevdRuns(const std::string& controlSocket = "/run/udev/control");

// The virtual bus's folder: $VANTOR_VBUS_DIR, else $XDG_DATA_HOME/vantor/vbus, else
// ~/.local/share/vantor/vbus.
std::string VirtualBusFolder();

class DeviceWatcher {
public:
  // Takes the current state of both sources as the starting point: only changes after this
  // are events. Without udevd, whether a drive holds a disc is asked of the kernel's CD-ROM
  // driver, which sends the drive a command: a window thread passes askDrives = false and
  // gets "disc changed" for every medium change instead.
  explicit DeviceWatcher(std::string busFolder = VirtualBusFolder(), bool askDrives = true);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // The udev monitor's socket (non-blocking); -1 without udev (a container, a test machine).
  int UdevFd() const;
  // The monitor reads the kernel's events, as no udevd runs.
  bool KernelEvents() const { return monitor_ && kernelSource_; }
  // The optical drives whose medium changes the kernel does not look for by itself (its
  // event polling is off), by name ("sr0").
  std::vector<std::string> QuietDrives() const;
  // Opens each quiet drive at most once a second, which makes the kernel check its medium
  // and report a change; Wait does it, a program with its own loop calls it from a timer.
  void CheckQuietDrives();
  // The inotify descriptor on the bus folders (non-blocking); -1 when inotify is not there.
  int FolderFd() const { return inotify_; }
  const std::string& BusFolder() const { return busFolder_; }

  // What udev has queued for optical drives.
  std::vector<DeviceEvent> ReadUdev();
  // Drains the folder notices, watches folders made since, and compares the bus with the
  // last look.
  std::vector<DeviceEvent> ScanVirtualBus();
  // Blocks until either source has something, at most timeoutMs (-1: no limit); the events,
  // none after a time-out. The bus is looked at every second as well, for a bus folder that
  // did not exist yet.
  std::vector<DeviceEvent> Wait(int timeoutMs);

private:
  struct BusDevice {
    std::string generation; // the generation line of state.txt, "" without one (a tape)
    bool medium = false;
  };
  void startUdev();
  void watchFolders();
  std::map<std::string, BusDevice> readBus(std::vector<std::string>& order) const;

  struct udev* udev_ = nullptr;
  bool kernelSource_ = false;
  bool askDrives_ = true;
  std::chrono::steady_clock::time_point nextQuietCheck_{};
  struct udev_monitor* monitor_ = nullptr;
  std::map<std::string, bool> udevMedia_; // sr* -> a disc is in it, as udev last said
  int inotify_ = -1;
  std::map<std::string, int> watched_; // folder -> watch descriptor
  std::string busFolder_;
  std::vector<std::string> busOrder_;           // addresses "a:t:l" in drive-number order
  std::map<std::string, BusDevice> busDevices_; // address -> its last look
};

} // namespace vantor::drive
