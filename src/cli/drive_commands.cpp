// vantor-cli drives: the CD and DVD drives the transport reaches.

#include "cli/command.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"

#include <iostream>

using vantor::drive::TSCSIDevice;

namespace vantor::cli {
namespace {

const char* kDrivesUsage =
    "Usage: vantor-cli drives [--debug]\n"
    "\n"
    "Lists the CD and DVD drives, one line each: adapter:target:lun,name: followed by the\n"
    "vendor (8 characters), product (16) and revision (4) of the drive.\n"
    "Real drives are reached through /dev/srN (SG_IO); without one, the virtual SCSI bus.\n"
    "\n"
    "  --debug   also prints the transport and adapter lines of the scan\n";

int drives(Args& args) {
  bool debug = args.flag("--debug");
  args.done();
  TSCSIDevice device;
  device.DoDebug = debug;
  device.OnDebugMessage = [](TSCSIDevice*, const std::string& text, uint8_t type) {
    (type == vantor::drive::kDebugError ? std::cerr : std::cout) << text << "\n";
  };
  if (!device.InitializeASPI(true, ""))
    throw Failure("no drive transport: no optical drive can be opened and the ASPI library (" +
                  std::string(ASPI_LIBRARY_NAME) + ") cannot be loaded");
  for (const auto& line : device.DeviceList) std::cout << line << "\n";
  if (device.DeviceList.empty()) std::cerr << "no CD or DVD drive found\n";
  return 0;
}

const Registration drivesCommand{{"drives", "lists the CD and DVD drives", kDrivesUsage, drives}};

} // namespace
} // namespace vantor::cli
