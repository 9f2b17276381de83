#pragma once
// The drive commands a window's own engine object sends (the data window's burner, a disc
// reader's burner), as plain functions for the work of a DriveService request: they run on
// the drive's worker, never on the window thread. Windows call drive commands only through
// these (scripts/check_layers.sh holds them to it).

#include "drive/scsi_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::audiodisc {
class TAudioDevice;
}
namespace vantor::datadisc {
class TKesBurner;
struct TFEntry;
} // namespace vantor::datadisc

namespace vantor::app {

// What a query of the drive through a burner found.
struct BurnerDisc {
  bool ready = false;
  drive::TDiscFigures figures;
  uint32_t capabilities = 0;
  std::vector<std::string> speeds; // with speeds asked for: the list at the start of a burn
  int speedIndex = 0;
  uint32_t bufferSize = 0;
};

// Starts the transport when needed and selects the drive list line; throws when no transport runs.
void selectBurner(datadisc::TKesBurner& burner, const std::string& line);
// The disc (ready after one UNIT ATTENTION retry), its figures and the drive's capabilities;
// with speeds, also the speed list and the drive's buffer size. chosen: the speed box's index.
BurnerDisc queryBurner(datadisc::TKesBurner& burner, bool speeds, int chosen);
// The speeds of the box as it opens; selected is kept when it is still in the list.
std::vector<std::string> speedsForBox(datadisc::TKesBurner& burner, int& selected);
void setBurnerSpeed(datadisc::TKesBurner& burner, uint32_t speed);
// Selects the drive of that name ("vsr0") in an audio device's own list; throws when it is
// not there or does not answer.
void selectAudioDevice(audiodisc::TAudioDevice& device, const std::string& driveName);
// After a burn: clears the archive marks of what was written (when clearMarks) and then the
// compilation; the number of files whose mark could not be cleared.
size_t finishCompilation(datadisc::TKesBurner& burner, bool clearMarks);
// Selects the line and reads a session's files into the burner's tree.
bool importSessionOf(datadisc::TKesBurner& burner, const std::string& line, int session);
bool extractFileOf(datadisc::TKesBurner& burner, const datadisc::TFEntry* entry, const std::string& path);

} // namespace vantor::app
