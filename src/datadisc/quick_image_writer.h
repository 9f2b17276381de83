#pragma once
// The synchronous image writer: writes the same stream as the threaded pipeline, on the
// calling thread, checking before each file that it lands on the block the layout gave it.

#include "datadisc/compilation_tree.h"
#include "datadisc/stream_plan.h"
#include "datadisc/write_thread.h"

#include <string>

namespace vantor::datadisc {

// Returns the result text (empty for success). A file found off its block is reported
// through debug (type 4) with its name, the expected and the actual block.
std::string writeImageNow(TStreamPlan plan, const std::string& path, uint32_t sessionStart,
                          TWriteProgress& progress, const TDebugEvent& debug);

} // namespace vantor::datadisc
