// vantor-cli drives, info, speeds, erase, close, eject and load: the drives the transport
// reaches and the discs in them.

#include "cli/command.h"
#include "cli/drive_choice.h"
#include "cli/job_progress.h"
#include "drive/capabilities.h"
#include "drive/erase_job.h"
#include "drive/incomplete_track.h"
#include "drive/scsi_device.h"
#include "drive/transport.h"
#include "platform/dispatcher.h"
#include "platform/format_number.h"

#include <atomic>
#include <iostream>
#include <unistd.h>

using vantor::drive::TSCSIDevice;

namespace vantor::cli {
namespace {

// Help text for the drives command; the scan it describes happens in startTransport.
const char* kDrivesUsage =
    "Usage: vantor-cli drives [--debug]\n"
    "\n"
    "Lists the CD and DVD drives, one line each: adapter:target:lun,name: followed by the\n"
    "vendor (8 characters), product (16) and revision (4) of the drive.\n"
    "Real drives are reached through /dev/srN (SG_IO); without one, the virtual SCSI bus.\n"
    "VANTOR_TRANSPORT=library in the environment asks for the virtual bus first.\n"
    "\n"
    "  --debug   also prints the transport and adapter lines of the scan\n";

// Unlike chooseDrive, an empty drive list here is printed as a message, and the command still
// exits 0. With --debug the scan's lines go to standard output; only lines of the error type go to
// standard error.
int drives(Args& args) {
  bool debug = args.flag("--debug");
  args.done();
  TSCSIDevice device;
  device.DoDebug = debug;
  device.OnDebugMessage = [](TSCSIDevice*, const std::string& text, uint8_t type) {
    (type == vantor::drive::kDebugError ? std::cerr : std::cout) << text << "\n";
  };
  startTransport(device);
  for (const auto& line : device.DeviceList) std::cout << line << "\n";
  if (device.DeviceList.empty()) std::cerr << "no CD or DVD drive found\n";
  return 0;
}

const Registration drivesCommand{{"drives", "lists the CD and DVD drives", kDrivesUsage, drives}};


using drive::DeviceCapability;
using platform::formatMegabytes;
using platform::formatNumber;

// Puts the shared -d lines between a command's head and its optional tail text.
std::string usageWithDrive(const char* head, const char* tail = "") {
  return std::string(head) + kDriveOption + tail;
}

// Names the set bits in the order given, separated by ", ". With the CD-R and DVD bits set, the
// read list gives "CD-R, DVD". No set bit gives "none".
std::string capabilityList(uint32_t caps, std::initializer_list<std::pair<uint32_t, const char*>> names) {
  std::string out;
  for (const auto& [bit, name] : names)
    if (caps & bit) out += (out.empty() ? "" : ", ") + std::string(name);
  return out.empty() ? "none" : out;
}

// Puts the exact block count next to its size from formatMegabytes.
std::string blocksText(uint32_t blocks) {
  return formatNumber(blocks, 0) + " blocks (" + formatMegabytes(blocks) + ")";
}

// Only -1 (unknown) and 2 (closed) have their own text; every other value, such as 0 or 1, reads
// as open.
std::string stateText(int16_t status) {
  if (status == -1) return "Disc Status unknown";
  if (status == 2) return "Disc Closed/Finalized";
  return "Disc is Open";
}

// The drive's capabilities are printed before the disc is looked at, so info still reports the
// drive when the tray is empty.
int info(Args& args) {
  TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  const uint32_t caps = device.DeviceCapabilities;
  std::cout << "Drive:           " << device.DeviceLine << "\n"
            << "Transport:       " << drive::TransportName() << "\n"
            << "Reads:           "
            << capabilityList(caps, {{drive::capReadCDR, "CD-R"},
                                     {drive::capReadCDRW, "CD-RW"},
                                     {drive::capReadDVD, "DVD"},
                                     {drive::capReadDVDR, "DVD-R"},
                                     {drive::capReadDVDRW, "DVD-RW"},
                                     {drive::capReadDVDRAM, "DVD-RAM"},
                                     {drive::capReadDVDPR, "DVD+R"},
                                     {drive::capReadDVDPRW, "DVD+RW"},
                                     {drive::capReadDVDPRDL, "DVD+R DL"},
                                     {drive::capReadBD, "BD"}})
            << "\nWrites:          "
            << capabilityList(caps, {{drive::capWriteCDR, "CD-R"},
                                     {drive::capWriteCDRW, "CD-RW"},
                                     {drive::capWriteDVDR, "DVD-R"},
                                     {drive::capWriteDVDRW, "DVD-RW"},
                                     {drive::capWriteDVDRAM, "DVD-RAM"},
                                     {drive::capWriteDVDPR, "DVD+R"},
                                     {drive::capWriteDVDPRW, "DVD+RW"},
                                     {drive::capWriteDVDPRDL, "DVD+R DL"},
                                     {drive::capWriteBDR, "BD-R"},
                                     {drive::capWriteBDRE, "BD-RE"}})
            << "\nTest write:      " << ((caps & drive::capWriteTest) ? "yes" : "no")
            << "\nUnderrun protection: " << ((caps & drive::capUnderrunProtection) ? "yes" : "no")
            << "\nMax read speed:  " << formatNumber(device.DeviceMaxReadSpeed, 0) << " KB/s"
            << "\nMax write speed: " << formatNumber(device.DeviceMaxWriteSpeed, 0) << " KB/s\n";
  uint32_t size = 0, free = 0;
  // Printed only when the query succeeds; size is divided by 1024 for KB, so 2,097,152 shows as
  // 2048 KB.
  if (device.BufferCapacity(size, free))
    std::cout << "Buffer:          " << formatNumber(size / 1024.0, 0) << " KB\n";

  const drive::TDiscType code = device.DiscType();
  // "none" is printed only when the disc type is Unknown and TestUnitReady(5000) also fails; a
  // known type skips the test. This returns 0, because an empty drive is not a failure for info.
  if (code == drive::TDiscType::Unknown && !device.TestUnitReady(5000)) {
    std::cout << "Disc:            none";
    if (!device.LastErrorText.empty()) std::cout << " (" << device.LastErrorText << ")";
    std::cout << "\n";
    return 0;
  }
  drive::TDisc disc;
  device.GetDiscInfo(disc);
  const drive::TDiscFigures figures = device.ReadDiscFigures();
  const char* name = drive::DiscTypeName(figures.Type);
  std::cout << "Disc:            " << name;
  if (!disc.MediaName.empty() && disc.MediaName != name && disc.MediaName != "???????")
    std::cout << " (" << disc.MediaName << ")";
  std::cout << "\nState:           " << stateText(figures.Status) << "\n"
            << "Sessions:        " << static_cast<int>(figures.Sessions) << "\n"
            << "Erasable:        " << (figures.Erasable ? "yes" : "no") << "\n"
            << "Used:            " << blocksText(figures.UsedBlocks) << "\n"
            << "Free:            " << blocksText(figures.FreeBlocks) << "\n"
            << "Total:           " << blocksText(figures.TotalBlocks) << "\n";
  // The advice uses the same CanCloseIncompleteTrack check that the close command applies before
  // it closes a track.
  if (figures.Incomplete.found())
    std::cout << "Incomplete:      track " << figures.Incomplete.Number << " of session "
              << figures.Incomplete.Session << ", " << blocksText(figures.Incomplete.Written)
              << " written by a burn that was cut short\n"
              << "                 "
              << (drive::CanCloseIncompleteTrack(figures.Type)
                      ? "nothing can be added until it is closed: vantor-cli close"
                      : "it cannot be closed on this disc: erase it or use another one")
              << "\n";
  return 0;
}

// Prints each entry WriteSpeedList returns and then calls SetWriteSpeed(0); the selected index
// filled in by WriteSpeedList is not printed.
int speeds(Args& args) {
  TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  int selected = 0;
  for (const auto& entry : device.WriteSpeedList(TSCSIDevice::SpeedStep::BoxOpened, selected))
    std::cout << entry << "\n";
  device.SetWriteSpeed(0);
  return 0;
}

// The flags conflict is checked before chooseDrive, so bad usage never starts a transport. --full
// maps to TEraseJob mode 0, and everything else maps to 1, so the quick erase is the default. The
// disc check mirrors info's: only an Unknown type is tested with TestUnitReady.
int erase(Args& args) {
  const bool full = args.flag("--full");
  const bool quick = args.flag("--quick");
  if (full && quick) throw UsageError("--quick and --full exclude each other");
  TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  const drive::TDiscType code = device.DiscType();
  if (code == drive::TDiscType::Unknown && !device.TestUnitReady(5000))
    throw Failure("no disc in " + device.DeviceLine +
                  (device.LastErrorText.empty() ? "" : " (" + device.LastErrorText + ")"));
  if (!device.IsErasable())
    throw Failure(std::string("the ") + drive::DiscTypeName(code) + " disc in the drive is not erasable");

  LoopScope scope;
  drive::TEraseJob job(device, full ? 0 : 1);
  JobView view;
  view.keepLastLine = true;
  // p.done is printed as a percentage, which means this job reports its progress in percent.
  view.format = [](const platform::JobProgress& p) { return "Erasing: " + std::to_string(p.done) + " %"; };
  view.message = [](const platform::JobMessage& m) {
    (m.severity == platform::Severity::Error ? std::cerr : std::cout) << m.text << "\n";
  };
  const platform::JobResult result = runJob(job, scope.loop(), view);
  if (!result.ok()) {
    // rfind with position 0 tests for a prefix. An error starting "the erase did not start" is
    // shown as it is; any other error becomes the generic message.
    if (result.error.rfind("the erase did not start", 0) == 0) throw Failure(result.error);
    throw Failure("ERASE PROCESS DONE WITH ERROR");
  }
  std::cout << "ERASE PROCESS DONE\n";
  return 0;
}

// The checks run in order: a disc is present, it has an incomplete track, its type allows closing,
// and the close succeeds. Each failure throws Failure (exit 1) with its own advice. The track
// found here supplies the numbers in the success line.
int closeIncomplete(Args& args) {
  TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  const drive::TDiscType code = device.DiscType();
  if (code == drive::TDiscType::Unknown && !device.TestUnitReady(5000))
    throw Failure("no disc in " + device.DeviceLine +
                  (device.LastErrorText.empty() ? "" : " (" + device.LastErrorText + ")"));
  const drive::TIncompleteTrack open = drive::FindIncompleteTrack(device);
  if (!open.found())
    throw Failure(std::string("the ") + drive::DiscTypeName(code) + " disc has no incomplete track");
  if (!drive::CanCloseIncompleteTrack(code))
    throw Failure(std::string("the incomplete track of a ") + drive::DiscTypeName(code) +
                  " disc cannot be closed: erase the disc or use another one");
  const std::string error = drive::CloseIncompleteTrack(device);
  if (!error.empty())
    throw Failure("the track could not be closed (" + error + "): erase the disc or use another one");
  std::cout << "Closed track " << open.Number << " and session " << open.Session << " ("
            << blocksText(open.Written) << "): sessions can be added again\n";
  return 0;
}

// Serves both eject (open true) and load (open false). Only the eject path unlocks the tray first.
// A failure message adds the device's last error text when there is one.
int tray(Args& args, bool open) {
  TSCSIDevice device;
  chooseDrive(args, device);
  args.done();
  // A tray left locked (as after an erase) is unlocked first: eject means eject.
  if (open) device.PreventAllowRemoval(false);
  if (!device.Eject(open))
    throw Failure(std::string(open ? "EJECT" : "LOAD") + " MEDIUM COMMAND FAILED." +
                  (device.LastErrorText.empty() ? "" : " (" + device.LastErrorText + ")"));
  std::cout << (open ? "EJECT" : "LOAD") << " MEDIUM COMMAND DONE.\n";
  return 0;
}

// usageWithDrive appends the shared -d lines to each head, and erase's and close's extra text
// follows them.
const Registration infoCommand{{"info", "shows the drive's capabilities and the disc's type, state and space",
                                usageWithDrive("Usage: vantor-cli info [-d DRIVE]\n\n"), info}};
const Registration speedsCommand{{"speeds", "lists the write speeds the drive offers for the disc",
                                  usageWithDrive("Usage: vantor-cli speeds [-d DRIVE]\n\n"), speeds}};
const Registration eraseCommand{
    {"erase", "erases a rewritable disc (CD-RW, DVD-RW, DVD+RW, DVD-RAM)",
     usageWithDrive("Usage: vantor-cli erase [--quick|--full] [-d DRIVE]\n\n"
                    "  --quick    erase the disc's contents table only (the default)\n"
                    "  --full     erase the whole disc\n"),
     erase}};
const Registration closeCommand{
    {"close", "closes a track that a cut-short burn left open, so sessions can be added",
     usageWithDrive("Usage: vantor-cli close [-d DRIVE]\n\n"
                    "A burn that was cut short (killed, a power cut) leaves its track and session open:\n"
                    "the disc then takes no further session, and the open one cannot be read as a\n"
                    "volume. close ends the track and its session with what was written (CD-R/RW,\n"
                    "DVD-R/RW, DVD+R, DVD+R DL), as a burn does at its end; the files the cut-short\n"
                    "burn did not reach stay unreadable. Other discs have to be erased or replaced.\n\n"),
     closeIncomplete}};
// eject and load share tray(); each lambda fixes the direction.
const Registration ejectCommand{{"eject", "opens the tray",
                                 usageWithDrive("Usage: vantor-cli eject [-d DRIVE]\n\n"),
                                 [](Args& a) { return tray(a, true); }}};
const Registration loadCommand{{"load", "closes the tray and loads the disc",
                                usageWithDrive("Usage: vantor-cli load [-d DRIVE]\n\n"),
                                [](Args& a) { return tray(a, false); }}};

} // namespace
} // namespace vantor::cli
