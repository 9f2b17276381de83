/*
 * Runs BurnCueImage as a job on a worker thread of its own: start() loads the sheet, reports
 * progress in bytes (sectors times kSectorBytes), passes the burner's notes on as information and
 * finishes with the outcome, while cancel() and the destructor stop it through the shared abort_
 * flag.
 */
#include "audiodisc/cue_image_job.h"

namespace vantor::audiodisc {

TCueImageBurnJob::~TCueImageBurnJob() {
  silence();
  abort_ = true;
  if (worker_.joinable()) worker_.join();
}

bool TCueImageBurnJob::start() {
  // Joins any earlier run first, because assigning to a still joinable std::thread calls
  // std::terminate.
  if (worker_.joinable()) worker_.join();
  abort_ = false;
  markStarted();
  setPhase("Loading");
  worker_ = std::thread([this] {
    const TCueImage image = LoadCueImage(cuePath_);
    if (!image.Ok()) {
      finish({platform::JobOutcome::Failed, image.Error});
      return;
    }
    setItem(cuePath_);
    setPhase("Writing", "bytes", image.TotalSectors() * kSectorBytes);
    std::vector<std::string> notes;
    const std::string error = BurnCueImage(
        device_, image, close_, abort_,
        [this](uint64_t done, uint64_t total) { setProgress(done * kSectorBytes, total * kSectorBytes); },
        &notes);
    for (const auto& note : notes) report(platform::Severity::Info, note);
    if (error.empty()) {
      finish({});
    } else {
      finish({cancelRequested() ? platform::JobOutcome::Cancelled : platform::JobOutcome::Failed, error});
    }
  });
  return true;
}

void TCueImageBurnJob::cancel() {
  markCancelRequested();
  abort_ = true;
}

} // namespace vantor::audiodisc
