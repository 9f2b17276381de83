// vantor-cli watch and wait-disc: following discs and drives as they come and go, from the
// same watcher the desktop program uses (drive/device_watcher.h).

#include "cli/command.h"
#include "cli/drive_choice.h"
#include "drive/device_watcher.h"
#include "drive/disc_type.h"
#include "drive/drive_choice.h"
#include "drive/scsi_device.h"

#include <chrono>
#include <iostream>

namespace vantor::cli {
namespace {

const char* kWatchUsage =
    "Usage: vantor-cli watch [-d DRIVE]\n"
    "\n"
    "Prints one line for each disc or drive event until it is stopped (Ctrl+C):\n"
    "  NAME: disc inserted | disc ejected | disc changed | drive added | drive removed\n"
    "NAME is the drive's name (sr0, vsr0). Real drives' events come from the kernel, through\n"
    "udevd or, where none runs, directly. The kernel reports a medium change when it polls the\n"
    "drive (/sys/block/srN/events_poll_msecs, set by udisks); where it does not, watch opens\n"
    "the drive once a second so that it looks. The virtual bus's events come from its folder.\n"
    "\n"
    "  -d DRIVE   only the events of this drive: its line from `vantor-cli drives`, its\n"
    "             address H:T:L or its name\n";

const char* kWaitDiscUsage =
    "Usage: vantor-cli wait-disc [-d DRIVE] [--blank] [--timeout SECONDS]\n"
    "\n"
    "Waits until the drive holds a disc, then prints NAME: TYPE, STATE (blank, open or\n"
    "closed) and exits with 0; for scripts that burn disc after disc. Exits with 1 when\n"
    "SECONDS pass without one (0 looks once); without --timeout it waits as long as it takes.\n"
    "\n"
    "  --blank    waits for a blank disc; a disc with data on it is reported and waited past\n";

// "0:0:0,vsr0: VANTOR ..." -> "vsr0".
std::string driveName(const std::string& line) {
  const auto comma = line.find(',');
  if (comma == std::string::npos) return {};
  const auto colon = line.find(':', comma);
  return line.substr(comma + 1, colon == std::string::npos ? std::string::npos : colon - comma - 1);
}

int watch(Args& args) {
  std::string only;
  if (auto wanted = args.option("-d")) {
    drive::TSCSIDevice device;
    startTransport(device);
    const std::string line = drive::FindDriveLine(device.DeviceList, *wanted);
    if (line.empty()) throw Failure("no drive \"" + *wanted + "\"");
    only = driveName(line);
  }
  args.done();
  drive::DeviceWatcher watcher;
  // On standard error, so that standard output holds events alone; said once all is set up.
  std::cerr << "vantor-cli watch: "
            << (watcher.KernelEvents()  ? "watching the system's drives (the kernel's events, no udevd) and "
                : watcher.UdevFd() >= 0 ? "watching the system's drives (udev) and "
                                        : "no udev here; watching only ")
            << "the virtual bus in " << watcher.BusFolder() << std::endl;
  for (;;) {
    for (const auto& e : watcher.Wait(-1)) {
      if (!only.empty() && e.Drive != only) continue;
      // One line at a time, so a script reading a pipe sees each event when it happens.
      std::cout << e.Drive << ": " << drive::DeviceEventText(e.Kind) << std::endl;
    }
  }
}

const char* stateWord(int16_t status) {
  switch (status) {
  case 0:
    return "blank";
  case 1:
    return "open";
  case 2:
    return "closed";
  default:
    return "unknown state";
  }
}

int waitDisc(Args& args) {
  const bool blank = args.flag("--blank");
  const auto timeout = args.integer("--timeout", 0, 24 * 3600 * 365);
  drive::TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  const std::string name = driveName(device.DeviceLine);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeout.value_or(0));
  drive::DeviceWatcher watcher;
  std::string reported; // the last disc waited past, said once
  for (;;) {
    // The drive itself is asked each time: an event only says when to ask again.
    const bool present = device.DiscType() != drive::TDiscType::Unknown || device.TestUnitReady(2000);
    if (present) {
      const drive::TDiscFigures figures = device.ReadDiscFigures();
      const std::string text =
          name + ": " + drive::DiscTypeName(figures.Type) + ", " + stateWord(figures.Status);
      if (!blank || figures.Status == 0) {
        std::cout << text << std::endl;
        return 0;
      }
      if (text != reported) std::cerr << text << ": not blank, waiting for a blank disc\n";
      reported = text;
    }
    // Real drives without udev's notices are asked again every two seconds.
    int step = 2000;
    if (timeout) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        throw Failure("no " + std::string(blank ? "blank " : "") + "disc in " + name + " after " +
                      std::to_string(*timeout) + " s");
      step = static_cast<int>(std::min<long long>(left, step));
    }
    watcher.Wait(step);
  }
}

const Registration watchCommand{{"watch", "prints a line for each disc or drive event", kWatchUsage, watch}};
const Registration waitDiscCommand{{"wait-disc", "waits for a disc (or a blank one) in the drive",
                                    std::string(kWaitDiscUsage) + kDriveOption, waitDisc}};

} // namespace
} // namespace vantor::cli
