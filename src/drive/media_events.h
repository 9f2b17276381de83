#pragma once
// Whether a disc came or went: GET EVENT STATUS NOTIFICATION (polled, media class). The
// kernel announces a media change only when something asks the drive, so a program that
// wants to follow the tray asks now and then while the drive is idle. A drive reports each
// event once, to whoever asks first.

#include "drive/scsi_device.h"

namespace vantor::drive {

enum class TMediaEvent : uint8_t { None, EjectRequest, NewMedia, MediaRemoval, Other };

struct TMediaStatus {
  bool Answered = false; // false: the drive does not report media events (or did not answer)
  TMediaEvent Event = TMediaEvent::None;
  bool Present = false;
  bool TrayOpen = false;
};

TMediaStatus GetMediaStatus(TSCSIDevice& Device);

// The media event descriptor of an answer (header and descriptor, at least 8 bytes).
TMediaStatus ParseMediaStatus(const uint8_t* Answer, size_t Length);

} // namespace vantor::drive
