#pragma once
// Choosing the transport and the drive, for every front end: which transport is tried
// first, which drive list line a name stands for, and selecting a drive only after it
// has answered one command.

#include "drive/scsi_device.h"

#include <string>
#include <vector>

namespace vantor::drive {

// Real drives first, unless $VANTOR_TRANSPORT is "library" (the ASPI library, which is
// the virtual bus, first).
bool PreferDrivesTransport();

// Starts the transport for the device when none runs yet. False with the reason when
// neither kind can be started.
bool StartTransport(TSCSIDevice& device, std::string& error);

// The line of `lines` that `wanted` names: the whole line, its address "H:T:L" or its
// kernel name ("sr0", "vsr0"); the first line when wanted is empty; "" when none matches.
std::string FindDriveLine(const std::vector<std::string>& lines, const std::string& wanted);

// The kernel name ("sr0", "vsr0") of a drive list line "H:T:L,NAME: vendor product
// revision"; "" when the line has none.
std::string DriveNameOf(const std::string& line);

// Selects the drive of a list line. A drive that no longer answers would make every
// command of the selection wait for its time-out: one command finds out first. False
// with the reason when the drive does not answer or cannot be selected.
bool SelectDriveLine(TSCSIDevice& device, const std::string& line, std::string& error);

} // namespace vantor::drive
