#pragma once
// Choosing the drive a command works on: -d with a drive list line, an address "H:T:L"
// or a name ("sr0", "vsr0"); without -d, the first drive.

#include "cli/command.h"
#include "drive/scsi_device.h"

#include <memory>

namespace vantor::cli {

// Starts the transport: real drives first, or the ASPI library (the virtual bus) first
// when $VANTOR_TRANSPORT is "library". Throws Failure when neither is there.
void startTransport(drive::TSCSIDevice& device);

// Starts the transport, finds the drive and selects it; throws Failure with the list of
// drives when none matches. Debug lines of type 0 go to standard error.
void chooseDrive(Args& args, drive::TSCSIDevice& device);

// The drive-choice lines of a command's usage text.
inline constexpr const char* kDriveOption =
    "  -d DRIVE   the drive: its line from `vantor-cli drives`, its address H:T:L or its\n"
    "             name (sr0, vsr0); default: the first drive\n";

} // namespace vantor::cli
