#include "cli/drive_choice.h"

#include "drive/transport.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vantor::cli {

namespace {
// "H:T:L,NAME: ..." -> its address part and its name.
std::string addressOf(const std::string& line) { return line.substr(0, line.find(',')); }
std::string nameOf(const std::string& line) {
  auto comma = line.find(',');
  auto colon = line.find(':', comma);
  return comma == std::string::npos || colon == std::string::npos ? "" : line.substr(comma + 1, colon - comma - 1);
}
} // namespace

void startTransport(drive::TSCSIDevice& device) {
  if (device.ASPIInitialized()) return;
  const char* choice = std::getenv("VANTOR_TRANSPORT");
  const bool preferDrives = !(choice && std::string(choice) == "library");
  if (!device.InitializeASPI(preferDrives, ""))
    throw Failure("no drive transport: no optical drive can be opened and the ASPI library (" +
                  std::string(ASPI_LIBRARY_NAME) + ") cannot be loaded");
}

void chooseDrive(Args& args, drive::TSCSIDevice& device) {
  auto wanted = args.option("-d");
  device.OnDebugMessage = [](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    if (type == drive::kDebugError) std::cerr << text << "\n";
  };
  startTransport(device);
  if (device.DeviceList.empty()) throw Failure("no CD or DVD drive found");
  std::string line;
  if (!wanted) {
    line = device.DeviceList.front();
  } else {
    for (const auto& l : device.DeviceList)
      if (l == *wanted || addressOf(l) == *wanted || nameOf(l) == *wanted) {
        line = l;
        break;
      }
    if (line.empty()) {
      std::string list;
      for (const auto& l : device.DeviceList) list += "\n  " + l;
      throw Failure("no drive \"" + *wanted + "\"; the drives are:" + list);
    }
  }
  // A drive that stops answering would make every command of the selection wait for its
  // time-out: find out with one command first.
  auto address = addressOf(line);
  unsigned h = 0, t = 0, l = 0;
  if (std::sscanf(address.c_str(), "%u:%u:%u", &h, &t, &l) == 3) {
    device.HostAdapter = static_cast<uint8_t>(h);
    device.TargetId = static_cast<uint8_t>(t);
    device.Lun = static_cast<uint8_t>(l);
    if (!device.TestUnitReady(5000) && device.LastErrorText == "COMMAND TIMEOUT")
      throw Failure("the drive " + line + " does not answer (COMMAND TIMEOUT)");
  }
  device.SelectDevice(line);
  if (device.HostAdapter == drive::kNoAddress) throw Failure("cannot select " + line);
}

} // namespace vantor::cli
