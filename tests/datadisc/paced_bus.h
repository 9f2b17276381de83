#pragma once
// A virtual bus that this test program drives in-process through the ASPI library, with
// writers that record in real time (4X CD, 1X DVD, a small buffer), so a burn of a megabyte
// or two lasts long enough to be interrupted. The transport is loaded once per process,
// so each test program keeps one such bus for all its tests.

#include "test_support.h"

#include "aspi/aspi.h"
#include "vbus/bus_config.h"
#include "vbus/device_store.h"
#include "vbus/medium_admin.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace vantor::datadisc::test {

using BusOption = std::pair<const char*, const char*>;

// Writes the bus configuration into dir: writers at 0:0:0, 0:1:0 ..., each with the paced
// options and then the extra ones.
inline void makePacedBus(const fs::path& dir, uint8_t writers, std::initializer_list<BusOption> extra = {}) {
  vbus::BusConfig config;
  for (uint8_t target = 0; target < writers; ++target) {
    vbus::DeviceConfig w = vbus::defaultWriter();
    w.address.target = target;
    for (const auto& [k, v] : {BusOption{"close-ms", "0"},
                               {"realtime", "1"},
                               {"cd-write-speeds", "706"},
                               {"dvd-write-speeds", "1385"},
                               {"buffer-kb", "256"}})
      w.set(k, v);
    for (const auto& [k, v] : extra) w.set(k, v);
    config.devices.push_back(w);
  }
  vbus::saveBusConfig(dir, config);
}

// The virtual bus library of this build, as the programs load it.
inline std::string aspiLibraryPath() {
  return (fs::path(cliPath()).parent_path().parent_path().parent_path() / "lib" / ASPI_LIBRARY_NAME).string();
}

// Takes out whatever disc the device holds and inserts a new one of the kind.
inline void insertDisc(const fs::path& device, vbus::MediumKind kind, std::optional<fs::path> image = {}) {
  try {
    vbus::ejectMedium(device, vbus::Removal::Force);
  } catch (const std::exception&) {
  }
  vbus::InsertOptions o;
  o.kind = kind;
  o.image = std::move(image);
  vbus::insertMedium(device, o);
}

} // namespace vantor::datadisc::test
