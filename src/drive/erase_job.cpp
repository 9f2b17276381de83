#include "drive/erase_job.h"

#include <chrono>

namespace vantor::drive {

using platform::JobOutcome;
using platform::Severity;

namespace {
// True on a job's worker while it is inside Erase(): an OnEraseDone from there means the
// drive refused to start.
thread_local bool insideErase = false;

std::string notStarted(const TSCSIDevice& d) {
  return "the erase did not start" + (d.LastErrorText.empty() ? "" : ": " + d.LastErrorText);
}
} // namespace

TEraseJob::~TEraseJob() {
  silence();
  if (worker_.joinable()) worker_.join();
  // A full erase takes many minutes: a closing window does not wait for it. The drive
  // finishes the BLANK or FORMAT it has begun on its own; we stop waiting and sending.
  device_.AbandonErase();
  restore();
}

void TEraseJob::restore() {
  if (!installed_) return;
  device_.OnEraseDone = std::move(savedDone_);
  device_.OnDebugMessage = std::move(savedDebug_);
  installed_ = false;
}

bool TEraseJob::start() {
  if (worker_.joinable()) worker_.join();
  if (device_.Erasing()) {
    markStarted();
    complete(true, "an erase runs already");
    return false;
  }
  if (!installed_) {
    savedDone_ = device_.OnEraseDone;
    savedDebug_ = device_.OnDebugMessage;
    installed_ = true;
  }
  // OnEraseDone comes posted from the erase thread, or at once from Erase() on the worker
  // when the drive refused to start; OnDebugMessage comes from the worker. Both only
  // report, which posts to the main thread.
  device_.OnEraseDone = [this](TSCSIDevice*, bool withError) {
    complete(withError, !withError    ? ""
                        : insideErase ? notStarted(device_)
                                      : "the erase ended with an error");
  };
  device_.OnDebugMessage = [this](TSCSIDevice*, const std::string& text, uint8_t type) {
    report(type == kDebugError          ? Severity::Error
           : text.rfind(">>> ", 0) == 0 ? Severity::Info
                                        : Severity::Debug,
           text);
  };
  completed_ = false;
  markStarted();
  setPhase("Starting", "percent", 100);
  worker_ = std::thread([this] {
    insideErase = true;
    const bool ok = device_.Erase(blankType_);
    insideErase = false;
    // Once started, the phase and the figures come from the device (sample).
    if (!ok) complete(true, notStarted(device_));
  });
  return true;
}

void TEraseJob::cancel() {
  // An erase cannot be cancelled (the drive would leave the disc unusable).
}

void TEraseJob::complete(bool withError, std::string reason) {
  if (completed_.exchange(true)) return;
  setPhase("", "percent", 100);
  setProgress(withError ? 0 : 100, 100);
  platform::JobResult r;
  r.outcome = withError ? JobOutcome::Failed : JobOutcome::Succeeded;
  r.error = withError ? std::move(reason) : std::string();
  finish(std::move(r));
}

void TEraseJob::sample(platform::JobProgress& p) const {
  if (!completed_ && device_.Erasing()) {
    p.phase = "Erasing"; // the drive has begun, even before Erase() has returned
    p.done = static_cast<uint64_t>(device_.EraseProgress());
    p.total = 100;
  }
}

} // namespace vantor::drive
