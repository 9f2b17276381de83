#include "vbus/writer.h"

namespace vantor::vbus {

Writer::Writer(DeviceConfig config, std::filesystem::path stateDir)
    : Device(std::move(config), std::move(stateDir)) {
  on(0x00, [this](const Command& c) { return testUnitReady(c); });
}

Reply Writer::testUnitReady(const Command&) { return Reply::check(sense::MediumNotPresentTrayClosed); }

} // namespace vantor::vbus
