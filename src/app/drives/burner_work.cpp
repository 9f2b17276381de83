#include "app/drives/burner_work.h"

#include "app/drives/drive_service.h"
#include "datadisc/kes_burner.h"
#include "drive/drive_choice.h"

#include <stdexcept>

namespace vantor::app {

void selectBurner(datadisc::TKesBurner& burner, const std::string& line) {
  std::string error;
  if (!drive::StartTransport(burner, error)) {
    throw std::runtime_error(error);
  }
  burner.SelectDevice(line);
}

BurnerDisc queryBurner(datadisc::TKesBurner& burner, bool speeds, int chosen) {
  BurnerDisc s;
  s.ready = discReady(burner);
  s.figures = burner.ReadDiscFigures();
  burner.ReadCapabilities();
  s.capabilities = burner.DeviceCapabilities;
  if (speeds) {
    int selected = chosen;
    s.speeds = burner.WriteSpeedList(drive::TSCSIDevice::SpeedStep::BurnStart, selected);
    s.speedIndex = selected;
    uint32_t size = 0, free = 0;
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
  const size_t failed = clearMarks ? burner.ClearArchiveBits() : 0;
  burner.ClearCompilation(600000, 20000);
  return failed;
}

bool importSessionOf(datadisc::TKesBurner& burner, const std::string& line, int session) {
  std::string error;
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
