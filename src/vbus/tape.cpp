#include "vbus/tape.h"

namespace vantor::vbus {

Tape::Tape(DeviceConfig config, std::filesystem::path stateDir)
    : Device(std::move(config), std::move(stateDir)) {}

} // namespace vantor::vbus
