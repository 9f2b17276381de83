/*
 * Runs engine commands for a window's burner or audio device as plain functions, meant to be the
 * work of drive requests. The select functions throw with a reason, so a DriveService request
 * reports it as its error text; the import and extract functions return bools instead. No state is
 * kept: each function uses only the engine object passed by reference.
 */
#include "app/drives/burner_work.h"

#include "app/drives/drive_service.h"
#include "audiodisc/audio_device.h"
#include "datadisc/kes_burner.h"
#include "drive/drive_choice.h"

#include <algorithm>
#include <stdexcept>

namespace vantor::app {

void selectBurner(datadisc::TKesBurner& burner, const std::string& line) {
  std::string error;
  if (!drive::StartTransport(burner, error)) {
    // The transport's own error text becomes the exception's message.
    throw std::runtime_error(error);
  }
  burner.SelectDevice(line);
}

void selectAudioDevice(audiodisc::TAudioDevice& device, const std::string& driveName) {
  if (!device.InitializeDevices()) {
    throw std::runtime_error("no CD or DVD drive found");
  }
  std::vector<std::string> lines;
  for (int i = 0; i < device.DeviceCount(); ++i) {
    lines.push_back(device.DeviceDescription(i));
  }
  // FindDriveLine picks the line that matches; find turns that line into a position, and a result
  // that is not in the list counts as no drive.
  const auto at = std::find(lines.begin(), lines.end(), drive::FindDriveLine(lines, driveName));
  // An empty name is refused even when some line would match it.
  if (driveName.empty() || at == lines.end()) {
    throw std::runtime_error("no drive \"" + driveName + "\"");
  }
  // The position is also the device index, because the lines were filled in index order from 0.
  if (!device.SelectDeviceIndex(static_cast<int>(at - lines.begin()))) {
    throw std::runtime_error("the drive " + *at + " does not answer: " + device.LastCommandError());
  }
}

BurnerDisc queryBurner(datadisc::TKesBurner& burner, bool speeds, int chosen) {
  BurnerDisc s;
  // Readiness is checked first, so a disc that was just put in has passed its UNIT ATTENTION
  // before its figures are read.
  s.ready = discReady(burner);
  s.figures = burner.ReadDiscFigures();
  burner.ReadCapabilities();
  s.capabilities = burner.DeviceCapabilities;
  if (speeds) {
    // chosen goes in and WriteSpeedList may change it; the value that comes back becomes
    // speedIndex.
    int selected = chosen;
    s.speeds = burner.WriteSpeedList(drive::TSCSIDevice::SpeedStep::BurnStart, selected);
    s.speedIndex = selected;
    uint32_t size = 0, free = 0;
    // The buffer size stays 0 when the drive does not report its capacity.
    if (burner.BufferCapacity(size, free)) {
      s.bufferSize = size;
    }
  }
  return s;
}

std::vector<std::string> speedsForBox(datadisc::TKesBurner& burner, int& selected) {
  return burner.WriteSpeedList(drive::TSCSIDevice::SpeedStep::BoxOpened, selected);
}

void setBurnerSpeed(datadisc::TKesBurner& burner, uint32_t speed) { burner.SetWriteSpeed(speed); }

size_t finishCompilation(datadisc::TKesBurner& burner, bool clearMarks) {
  // With clearMarks false, no marks are touched and 0 is returned.
  const size_t failed = clearMarks ? burner.ClearArchiveBits() : 0;
  burner.ClearCompilation(600000, 20000);
  return failed;
}

bool importSessionOf(datadisc::TKesBurner& burner, const std::string& line, int session) {
  std::string error;
  // Selects the line on the burner itself; a failure returns false with no error text.
  if (!drive::StartTransport(burner, error) || !drive::SelectDriveLine(burner, line, error)) {
    return false;
  }
  // The same limits as a burn: a session a burn could write is read whole.
  burner.ClearCompilation(600000, 20000);
  return burner.ImportSession(session, nullptr);
}

bool extractFileOf(datadisc::TKesBurner& burner, const datadisc::TFEntry* entry, const std::string& path) {
  return burner.ExtractFile(entry, path);
}

} // namespace vantor::app
