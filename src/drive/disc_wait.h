#pragma once
// Waiting for the right disc in a drive: polls the drive until a disc is in that the
// caller accepts (a blank one to write on, the one that holds a given file ...), the
// caller stops the wait, or a time limit passes. Every front end and engine that asks a
// person to change discs waits through this, so they all tell a used disc from a blank one
// in the same way.

#include "drive/scsi_device.h"

#include <chrono>
#include <functional>
#include <string>

namespace vantor::drive {

// A disc nothing has been written on: sequential media report status "empty", and a
// disc without used blocks (a formatted overwritable one without a volume) counts too.
bool DiscIsBlank(const TDiscFigures& figures);

struct TDiscWait {
  // The verdict on the disc in the drive: "" accepts it, any other text refuses it and
  // says why ("The disc in vsr0 is not blank ...").
  std::function<std::string(const TDiscFigures&)> judge;
  // Told each refusal once per disc (again after the drive was empty or held another).
  std::function<void(const std::string& refusal)> refused;
  // Sleeps between two looks, and returns early when the wait should end (cancel).
  std::function<void(std::chrono::milliseconds)> pause;
  // True when the wait is to end now (asked after every pause).
  std::function<bool()> stopping;
  std::chrono::milliseconds interval{500};
  int seconds = 0; // 0: no limit
  // Look at the drive before the first pause (true), or pause first (after an eject).
  bool lookFirst = true;
};

enum class TDiscWaitEnd { Accepted, Stopped, TimedOut };

// Polls `device` (selected) as `wait` says. On Accepted, `figures` holds the disc's.
TDiscWaitEnd WaitForDisc(TSCSIDevice& device, const TDiscWait& wait, TDiscFigures& figures);

} // namespace vantor::drive
