#pragma once
// Finding and closing a track that a cut-short write left open. Such a disc cannot be
// appended to as it is: its next writable address lies inside the open track, and the
// session it belongs to is no session a reader can import. Closing the track and its
// session, as a writer does at the end of a burn, makes it one (with whatever the write
// had recorded), and the disc can take further sessions.

#include "drive/scsi_device.h"

#include <string>

namespace vantor::drive {

// The open track of the disc in the drive, if a cut-short write left one.
TIncompleteTrack FindIncompleteTrack(TSCSIDevice& Device);

// Media whose open track and session can be closed afterwards: CD-R/RW, DVD-R/RW
// (sequential), DVD+R, DVD+R DL and BD-R.
bool CanCloseIncompleteTrack(TDiscType Type);

// Closes the open track and its session, leaving the disc appendable. Empty on success,
// otherwise the reason (nothing open, a medium that cannot be closed, the drive's error).
std::string CloseIncompleteTrack(TSCSIDevice& Device);

} // namespace vantor::drive
