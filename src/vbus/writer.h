#pragma once
// A CD/DVD writer (peripheral type 05h) following MMC.

#include "vbus/device.h"

namespace vantor::vbus {

class Writer : public Device {
public:
  Writer(DeviceConfig config, std::filesystem::path stateDir);
  uint8_t peripheralType() const override { return 0x05; }

private:
  Reply testUnitReady(const Command& c);
};

} // namespace vantor::vbus
