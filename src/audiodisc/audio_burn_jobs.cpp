/*
 * Adapts the burner's write and erase to the job interface. start() installs the job's own
 * completion handler, saving the earlier one once, and starts the burner; a refused start becomes
 * a Failed result at once. The burner's completion then runs complete(), which completed_ lets
 * through only once. sample() polls the burner's counters while the job runs.
 */
#include "audiodisc/audio_burn_jobs.h"

namespace vantor::audiodisc {

using platform::JobOutcome;
using platform::JobResult;

// aaErrorClosing also reads as closing, and unknown codes read as Preparing.
const char* TAudioBurnJob::PhaseName(uint8_t activity) {
  switch (activity) {
  case aaWriting:
    return "Writing";
  case aaNewTrack:
    return "Starting track";
  case aaClosingSession:
  case aaErrorClosing:
    return "Closing session";
  case aaVerifying:
    return "Verifying";
  default:
    return "Preparing";
  }
}

// The earlier handler is put back only after AbortAndWait has joined the burn threads, so no
// thread is still running when the handler changes.
TAudioBurnJob::~TAudioBurnJob() {
  silence();
  if (!installed_) return;
  if (running()) burner_.AbortAndWait();
  burner_.OnWriteDone = std::move(saved_);
}

bool TAudioBurnJob::start() {
  // Saved only on the first start, so a restarted job never saves its own handler as the earlier
  // one.
  if (!installed_) {
    saved_ = burner_.OnWriteDone;
    installed_ = true;
  }
  burner_.OnWriteDone = [this](TKesAudioCDBurner*, uint16_t, bool withError) { complete(withError); };
  completed_ = false;
  markStarted();
  setPhase("Preparing", "sectors", burner_.TotalSectors());
  // An empty track list makes StartWrite post an error end, which reaches complete(). Only the
  // busy case is finished here.
  if (burner_.StartWrite()) return true;
  // A burn that could not start has posted its end, unless another one runs.
  if (burner_.Working()) {
    // completed_ is set first because the other burn's end now reaches this job's handler; that
    // end is then ignored.
    completed_ = true;
    finish({JobOutcome::Failed, "the burner is busy"});
  }
  return false;
}

void TAudioBurnJob::cancel() {
  markCancelRequested();
  burner_.AbortWrite();
}

void TAudioBurnJob::complete(bool withError) {
  // The first call wins. Later or concurrent calls return without acting.
  if (completed_.exchange(true)) return;
  JobResult r;
  const std::string text = burner_.ResultText();
  if (!withError) {
    r.outcome = JobOutcome::Succeeded;
  } else {
    // A prefix test, because setResult may append " [detail]" after the text for an abort.
    r.outcome = text.rfind(TKesAudioCDBurner::ErrorText(aeAborted), 0) == 0 ? JobOutcome::Cancelled
                                                                            : JobOutcome::Failed;
    r.error = text.empty() ? TKesAudioCDBurner::ErrorText(aeNotPrepared) : text;
  }
  // What the burn did otherwise than asked (track at once, characters replaced in CD-TEXT).
  for (const auto& note : burner_.Notes()) report(platform::Severity::Warning, note);
  // The final counts are set before finish, so the last progress matches the end.
  setPhase("", "sectors", burner_.TotalSectors());
  setProgress(burner_.WrittenSectors(), burner_.TotalSectors());
  finish(std::move(r));
}

void TAudioBurnJob::sample(platform::JobProgress& p) const {
  if (!running()) return;
  // Until the first track starts, the cache is being filled.
  p.phase = burner_.CurrentTrack() == 0 ? "Preparing" : PhaseName(burner_.ActivityState());
  p.unit = "sectors";
  p.total = burner_.TotalSectors();
  p.done = burner_.WrittenSectors();
  const size_t count = burner_.Tracks().size();
  const unsigned track = burner_.CurrentTrack();
  if (track > 0) p.item = "track " + std::to_string(track) + " of " + std::to_string(count);
}

TAudioEraseJob::~TAudioEraseJob() {
  silence();
  if (!installed_) return;
  if (running()) burner_.AbortAndWait();
  burner_.OnEraseDone = std::move(saved_);
}

bool TAudioEraseJob::start() {
  if (!installed_) {
    saved_ = burner_.OnEraseDone;
    installed_ = true;
  }
  burner_.OnEraseDone = [this](TKesAudioCDBurner*, uint16_t, bool withError) { complete(withError); };
  completed_ = false;
  markStarted();
  setPhase("Erasing");
  if (burner_.StartErase(quick_)) return true;
  // StartErase posts no end when it refuses, so every failed start is finished here.
  completed_ = true;
  finish({JobOutcome::Failed, burner_.Working() ? "the burner is busy" : "the drive is not ready"});
  return false;
}

void TAudioEraseJob::complete(bool withError) {
  if (completed_.exchange(true)) return;
  JobResult r;
  if (withError) {
    r.outcome = JobOutcome::Failed;
    r.error = burner_.ResultText().empty() ? "the erase ended with an error" : burner_.ResultText();
  }
  setPhase("");
  finish(std::move(r));
}

void TAudioEraseJob::sample(platform::JobProgress& p) const {
  if (!running()) return;
  p.phase = burner_.ActivityState() == aaBackgroundFormat ? "Formatting in the background" : "Erasing";
}

} // namespace vantor::audiodisc
