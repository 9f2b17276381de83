#pragma once
// The audio writer's drive as -d names it: a description line, its address or its name.

#include "audiodisc/audio_burner.h"
#include "cli/command.h"

namespace vantor::cli {

// Lists the drives and selects the one -d names (the first without -d); throws Failure
// with the list when none matches.
void chooseAudioDrive(Args& args, audiodisc::TKesAudioCDBurner& burner);

} // namespace vantor::cli
