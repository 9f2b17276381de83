#pragma once
// A tape drive (peripheral type 01h). It answers INQUIRY and REQUEST SENSE; the
// sequential-access commands are added with the tape medium.

#include "vbus/device.h"

namespace vantor::vbus {

class Tape : public Device {
public:
  Tape(DeviceConfig config, std::filesystem::path stateDir);
  uint8_t peripheralType() const override { return 0x01; }
};

} // namespace vantor::vbus
