// The two ASPI entry points of libvantoraspi.so, over one process-wide virtual bus whose
// folder is taken from the environment when the first call arrives.

#include "aspi/aspi.h"
#include "vbus/bus.h"

#include <memory>
#include <mutex>

namespace {

std::mutex busMutex;
std::unique_ptr<vantor::vbus::Bus> theBus;

// The bus of the current folder; a changed $VANTOR_VBUS_DIR starts a new one.
vantor::vbus::Bus* bus() {
  std::lock_guard lock(busMutex);
  auto dir = vantor::vbus::defaultBusDir();
  try {
    if (!theBus || theBus->dir() != dir) theBus = std::make_unique<vantor::vbus::Bus>(dir);
  } catch (const std::exception&) {
    theBus.reset();
  }
  return theBus.get();
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) {
  auto* b = bus();
  if (!b) return static_cast<uint32_t>(SS_FAILED_INIT) << 8;
  return b->supportInfo();
}

extern "C" __attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) {
  auto* b = bus();
  if (!b) {
    if (srb) static_cast<SRB_Header*>(srb)->SRB_Status = SS_NO_ADAPTERS;
    return SS_NO_ADAPTERS;
  }
  return b->send(srb);
}
