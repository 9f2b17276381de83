#include "drive/disc_wait.h"

#include <thread>

namespace vantor::drive {

bool DiscIsBlank(const TDiscFigures& figures) { return figures.Status == 0 || figures.UsedBlocks == 0; }

TDiscWaitEnd WaitForDisc(TSCSIDevice& device, const TDiscWait& wait, TDiscFigures& figures) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
  std::string told; // the refusal already told about the disc in the drive now
  bool first = wait.lookFirst;
  for (;;) {
    if (!first) {
      if (wait.pause)
        wait.pause(wait.interval);
      else
        std::this_thread::sleep_for(wait.interval);
    }
    first = false;
    if (wait.stopping && wait.stopping()) return TDiscWaitEnd::Stopped;
    // Twice: the first command after a disc change may answer with its unit attention.
    if (device.TestUnitReady(5000) || device.TestUnitReady(5000)) {
      figures = device.ReadDiscFigures();
      const std::string refusal = wait.judge ? wait.judge(figures) : std::string();
      if (refusal.empty()) return TDiscWaitEnd::Accepted;
      if (refusal != told && wait.refused) wait.refused(refusal);
      told = refusal;
    } else {
      told.clear();
    }
    if (wait.seconds > 0 && std::chrono::steady_clock::now() >= deadline) return TDiscWaitEnd::TimedOut;
  }
}

} // namespace vantor::drive
