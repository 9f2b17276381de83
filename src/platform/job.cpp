/*
 * Implements the shared job state: a mutex guards the progress snapshot, the phase start time and
 * the running and cancel flags, which workers update and any thread reads. Messages and the
 * completion travel through gate_, which posts them for the main thread; silence closes it so
 * nothing arrives after the job is gone. markStarted resets the state before work begins, setPhase
 * restarts the clock the rate is measured from, and finish clears running and posts the result.
 */
#include "platform/job.h"

#include "platform/dispatcher.h"

namespace vantor::platform {

const char* severityName(Severity s) {
  switch (s) {
  case Severity::Debug:
    return "debug";
  case Severity::Info:
    return "info";
  case Severity::Warning:
    return "warning";
  case Severity::Error:
    return "error";
  }
  // Reached only for a value outside the enumerators.
  return "info";
}

Job::~Job() { silence(); }

void Job::silence() { gate_.close(); }

JobProgress Job::progress() const {
  JobProgress p;
  std::chrono::steady_clock::time_point start;
  {
    std::lock_guard lock(mutex_);
    p = progress_;
    start = phaseStart_;
  }
  // sample runs on the copy outside the lock, so a derived job's own counters are read without
  // holding mutex_.
  sample(p);
  if (p.rate == 0) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The rate is the average since the phase began, left at 0 during the first 0.05 s to avoid
    // huge values from tiny intervals: 10,000,000 bytes after 2 s give 5,000,000 per second.
    p.rate = seconds > 0.05 ? static_cast<double>(p.done) / seconds : 0;
  }
  return p;
}

bool Job::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool Job::cancelRequested() const {
  std::lock_guard lock(mutex_);
  return cancelRequested_;
}

void Job::setPhase(std::string phase, std::string unit, uint64_t total) {
  std::lock_guard lock(mutex_);
  progress_.phase = std::move(phase);
  progress_.unit = std::move(unit);
  progress_.done = 0;
  progress_.total = total;
  phaseStart_ = std::chrono::steady_clock::now();
}

void Job::setProgress(uint64_t done, uint64_t total) {
  std::lock_guard lock(mutex_);
  progress_.done = done;
  progress_.total = total;
}

void Job::setItem(std::string item) {
  std::lock_guard lock(mutex_);
  progress_.item = std::move(item);
}

void Job::markStarted() {
  std::lock_guard lock(mutex_);
  progress_ = JobProgress{};
  phaseStart_ = std::chrono::steady_clock::now();
  running_ = true;
  cancelRequested_ = false;
}

void Job::markCancelRequested() {
  std::lock_guard lock(mutex_);
  cancelRequested_ = true;
}

void Job::report(Severity severity, std::string text) {
  // The message is moved into the posted closure, so it is delivered later without depending on
  // the caller's string.
  gate_.post([this, m = JobMessage{severity, std::move(text)}] {
    if (onMessage) onMessage(m);
  });
}

void Job::finish(JobResult result) {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    // A failure reached after a cancel request is reported as Cancelled, so work aborted by cancel
    // does not show as an error.
    if (result.outcome == JobOutcome::Failed && cancelRequested_) result.outcome = JobOutcome::Cancelled;
  }
  gate_.post([this, r = std::move(result)] {
    if (onFinished) onFinished(r);
  });
}

} // namespace vantor::platform
