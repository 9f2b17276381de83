/*
 * Runs one operation of a shared TZIdizOvu as a platform job. start() refuses while the engine is
 * busy; otherwise it makes this job's sink the engine's sink and starts the operation, and the
 * engine reports back through that sink on its worker. Those reports become the job's phase,
 * counts and active file, and finished() turns the result code into succeeded, cancelled or
 * failed. The destructor stops the engine only if this job is still its sink.
 */
#include "backup/backup_jobs.h"

#include "backup/errors.h"

#include <algorithm>
#include <stdexcept>

namespace vantor::backup {

namespace {
// Gives the label shown for each engine phase; Idle, and any value the switch does not list, give
// an empty label.
const char *phaseText(TPhase phase) {
  switch (phase) {
  case TPhase::Idle:
    return "";
  case TPhase::Scanning:
    return "Scanning files";
  case TPhase::Writing:
    return "Backing up";
  case TPhase::ResettingAttributes:
    return "Clearing archive marks";
  case TPhase::ReadingCatalog:
    return "Reading the catalog";
  case TPhase::Restoring:
    return "Restoring";
  case TPhase::Verifying:
    return "Verifying";
  case TPhase::Deleting:
    return "Removing files";
  case TPhase::CopyingBack:
    return "Writing the archive back";
  }
  return "";
}

// The scan, attribute, catalog and delete phases count files; every other phase counts bytes.
const char *unitOf(TPhase phase) {
  switch (phase) {
  case TPhase::Scanning:
  case TPhase::ResettingAttributes:
  case TPhase::ReadingCatalog:
  case TPhase::Deleting:
    return "files";
  default:
    return "bytes";
  }
}
} // namespace

OperationJob::OperationJob(TZIdizOvu &engine, TOperation operation)
    : engine_(engine), operation_(operation) {}

OperationJob::~OperationJob() {
  silence();
  // The engine's operation is this job's while the job is its sink (a later job on the
  // same engine takes that over only after this one's worker has ended). Stopping also
  // waits for a worker that is still returning from finished().
  if (engine_.operationSink() == &sink_) {
    engine_.Stop();
    engine_.setOperationSink(nullptr);
  }
}

std::string OperationJob::name() const {
  switch (operation_) {
  case TOperation::Backup:
    return "Backup";
  case TOperation::Restore:
    return "Restore";
  case TOperation::Verify:
    return "Verify";
  case TOperation::Catalog:
    return "Catalog";
  case TOperation::RetrieveComment:
    return "Comment";
  case TOperation::DeleteFiles:
    return "Delete files";
  }
  return "Backup";
}

bool OperationJob::start() {
  if (engine_.Busy()) {
    // A refused start is still marked as started, so the job ends with one Failed completion and
    // start() returns false.
    markStarted();
    finish({platform::JobOutcome::Failed,
            "The backup engine runs one operation at a time, and one is still running"});
    return false;
  }
  markStarted();
  phase_ = TPhase::Idle;
  result_ = 0;
  // The sink is set before Start so the worker's first reports reach this job; an exception from
  // Start becomes the job's failure.
  engine_.setOperationSink(&sink_);
  try {
    engine_.Start(operation_);
  } catch (const std::exception &e) {
    finish({platform::JobOutcome::Failed, e.what()});
    return false;
  }
  return true;
}

void OperationJob::cancel() {
  if (!running()) return;
  markCancelRequested();
  engine_.CancelOperation();
}

void OperationJob::progressed(const TEngineProgress &p) {
  // Label and total are set only when the phase changes; negative counts are clamped to 0 before
  // the unsigned cast, so a total of -1 shows as 0.
  if (p.phase != phase_) {
    phase_ = p.phase;
    setPhase(phaseText(p.phase), unitOf(p.phase), static_cast<uint64_t>(std::max<std::int64_t>(p.total, 0)));
  }
  setProgress(static_cast<uint64_t>(std::max<std::int64_t>(p.done, 0)),
              static_cast<uint64_t>(std::max<std::int64_t>(p.total, 0)));
  setItem(p.currentFile);
}

void OperationJob::sample(platform::JobProgress &p) const {
  if (!running()) return;
  const TEngineProgress e = engine_.Progress();
  // A disk wait wins over a burn; the burn shows only once Writing has done all its bytes, e.g.
  // done 500 of total 500, and then its own counts replace the byte counts.
  if (e.waitingForDisk > 0) {
    p.phase = "Waiting for disk " + std::to_string(e.waitingForDisk);
    p.unit = "bytes";
    p.done = p.total = 0;
  } else if (e.burningDisk > 0 && e.phase == TPhase::Writing && e.total > 0 && e.done >= e.total) {
    p.phase = "Burning disk " + std::to_string(e.burningDisk);
    p.unit = "bytes";
    p.done = static_cast<uint64_t>(e.burnDone);
    p.total = static_cast<uint64_t>(e.burnTotal);
    p.item.clear();
  }
}

void OperationJob::finished(int result, const std::string &failure) {
  result_ = result;
  platform::JobResult r;
  if (result == kResultSuccess) {
    r.outcome = platform::JobOutcome::Succeeded;
  } else {
    // An abort answered to a question is the user's cancel as much as the Cancel button.
    r.outcome = result == EUB_UserAbortion("").code() ? platform::JobOutcome::Cancelled
                                                      : platform::JobOutcome::Failed;
    r.error = ErrorText(result);
    if (!failure.empty()) r.error += ": " + failure;
  }
  finish(std::move(r));
}

} // namespace vantor::backup
