#pragma once
// burn-image of a CUE sheet: its BIN written disc at once (cue_commands.cpp).

#include "cli/command.h"

#include <string>

namespace vantor::cli {

bool IsCueSheet(const std::string& path);
// Takes -d and the sheet from args; close: no further session; eject: the tray opens after.
int BurnCueImage(Args& args, bool close, bool eject);

// The virtual bus's writer at address (H:T:L) through the bus library: a CUE image
// written onto its blank disc, or its disc read into one.
int PressCueImage(const std::string& address, const std::string& cue, bool close);
int ExportCueImage(const std::string& address, const std::string& cue);

} // namespace vantor::cli
