#pragma once
// Reading a written session back: every file piece of the stream is read from the disc
// with READ(10) and compared with its source.

#include "datadisc/stream_plan.h"
#include "drive/scsi_device.h"

#include <atomic>
#include <functional>
#include <string>

namespace vantor::datadisc {

// Compares the File pieces of `pieces` (each at its block) with the disc. Reports every
// difference as a debug line (the first few) and returns an empty text when all agree,
// else the result text naming the count and the first file that differs. The debug lines
// go to `say` (the burner posts them to the main thread).
using TSayFn = std::function<void(const std::string& text, uint8_t type)>;
std::string verifyOnDisc(drive::TSCSIDevice& device, const TStreamPlan& pieces,
                         const std::atomic<bool>& abort, const TSayFn& say);

} // namespace vantor::datadisc
