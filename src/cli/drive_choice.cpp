/*
 * Turns the -d option into a selected drive. startTransport turns a failed start into Failure.
 * chooseDrive starts the transport, matches the wanted text against the drive list and selects the
 * line it finds.
 */
#include "cli/drive_choice.h"

#include "drive/drive_choice.h"

#include <iostream>

namespace vantor::cli {

void startTransport(drive::TSCSIDevice& device) {
  std::string error;
  if (!drive::StartTransport(device, error)) throw Failure(error);
}

void chooseDrive(Args& args, drive::TSCSIDevice& device) {
  auto wanted = args.option("-d");
  device.OnDebugMessage = [](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    if (type == drive::kDebugError) std::cerr << text << "\n";
  };
  startTransport(device);
  if (device.DeviceList.empty()) throw Failure("no CD or DVD drive found");
  // An absent -d is passed as the empty string; a miss lists every drive in the error.
  const std::string line = drive::FindDriveLine(device.DeviceList, wanted.value_or(""));
  if (line.empty()) {
    std::string list;
    for (const auto& l : device.DeviceList) list += "\n  " + l;
    throw Failure("no drive \"" + wanted.value_or("") + "\"; the drives are:" + list);
  }
  std::string error;
  if (!drive::SelectDriveLine(device, line, error)) throw Failure(error);
}

} // namespace vantor::cli
