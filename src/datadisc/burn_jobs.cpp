#include "datadisc/burn_jobs.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/iso_structures.h"
#include "datadisc/iso_text.h"

#include <fcntl.h>
#include <unistd.h>

namespace vantor::datadisc {

using platform::JobOutcome;
using platform::JobResult;
using platform::Severity;

TBurnerJob::TBurnerJob(TKesBurner& burner) : burner_(burner) {}

TBurnerJob::~TBurnerJob() { stopWork(); }

void TBurnerJob::stopWork() {
  silence();
  if (!installed_) return;
  // A job that has ended leaves the burner alone: it may run the next job's write by now.
  if (running()) burner_.AbortAndWait();
  burner_.OnWriteDone = std::move(savedDone_);
  burner_.OnDebugMessage = std::move(savedDebug_);
  burner_.OnFinalizingTrack = std::move(savedFinalizing_);
  installed_ = false;
}

Severity TBurnerJob::SeverityOf(const std::string& text, int type) {
  if (type == drive::kDebugError) return Severity::Error;
  if (type == 3 || type == 4) return Severity::Warning;
  if (type == drive::kDebugInfo && text.rfind(">>> ", 0) == 0) return Severity::Info;
  return Severity::Debug;
}

const char* TBurnerJob::PhaseName(TBurnPhase phase) {
  switch (phase) {
  case TBurnPhase::Idle:
    return "";
  case TBurnPhase::Preparing:
    return "Preparing";
  case TBurnPhase::Writing:
    return "Writing";
  case TBurnPhase::Closing:
    return "Closing session";
  case TBurnPhase::Verifying:
    return "Verifying";
  }
  return "";
}

bool TBurnerJob::startWith(const std::function<bool()>& begin) {
  if (!installed_) {
    savedDone_ = burner_.OnWriteDone;
    savedDebug_ = burner_.OnDebugMessage;
    savedFinalizing_ = burner_.OnFinalizingTrack;
    installed_ = true;
  }
  // The burner raises these on the main thread.
  burner_.OnWriteDone = [this](const std::string& error) { complete(error); };
  burner_.OnDebugMessage = [this](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    report(SeverityOf(text, type), text);
  };
  burner_.OnFinalizingTrack = [] {};
  completed_ = false;
  markStarted();
  setPhase("Preparing", "bytes");
  if (begin()) return true;
  // Refused without a word (a write runs already): the completion says so all the same.
  if (!completed_) complete(texts::kBurnerBusy);
  return false;
}

void TBurnerJob::complete(const std::string& error) {
  if (completed_.exchange(true)) return;
  JobResult r;
  if (error.empty()) {
    r.outcome = JobOutcome::Succeeded;
  } else {
    r.outcome = error == texts::kAborted ? JobOutcome::Cancelled : JobOutcome::Failed;
    r.error = error;
  }
  // The end as the job leaves it: what was written of what.
  const uint64_t total = burner_.SessionBlocks() * kBlockSize;
  setPhase("", "bytes", total);
  setProgress(std::min(burner_.BytesWritten(), total ? total : burner_.BytesWritten()), total);
  setItem(burner_.CurrentFileName());
  finish(std::move(r));
}

void TBurnerJob::cancel() {
  markCancelRequested();
  burner_.AbortWrite();
}

void TBurnerJob::sample(platform::JobProgress& p) const {
  const TBurnPhase phase = burner_.Phase();
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point since;
  {
    std::lock_guard lock(phaseMutex_);
    if (phase != seenPhase_) {
      seenPhase_ = phase;
      seenSince_ = now;
    }
    since = seenSince_;
  }
  if (!running()) return; // the snapshot of the end stays as the job left it
  if (phase != TBurnPhase::Idle) p.phase = PhaseName(phase);
  p.unit = "bytes";
  p.total = burner_.SessionBlocks() * kBlockSize;
  p.done = std::min(burner_.BytesWritten(), p.total ? p.total : burner_.BytesWritten());
  p.item = burner_.CurrentFileName();
  const double seconds = std::chrono::duration<double>(now - since).count();
  if (phase == TBurnPhase::Writing && seconds > 0.05) p.rate = static_cast<double>(p.done) / seconds;
}

TImageBuildJob::~TImageBuildJob() {
  burner_.AbortWrite();
  if (builder_.joinable()) builder_.join();
  stopWork();
}

bool TImageBuildJob::start() {
  if (builder_.joinable()) builder_.join();
  // The layout of a large compilation takes a while, and the quick writer writes the whole
  // image where it is called: both run on a thread of the job's own, never the caller's.
  // Their events are posted to the main thread from there.
  return startWith([this] {
    if (burner_.WritingActive()) return false;
    builder_ = std::thread([this] { burner_.BuildImageFile(path_, how_); });
    return true;
  });
}

bool TBurnJob::start() {
  return startWith([this] { return burner_.BurnCompilation(); });
}

bool TImageBurnJob::start() {
  return startWith([this] { return burner_.BurnImage(path_); });
}

TCompilationJob::~TCompilationJob() {
  silence();
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

bool TCompilationJob::start() {
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  files_ = 0;
  unreadable_.clear();
  longNames_.clear();
  markStarted();
  setPhase("Adding", "bytes");
  worker_ = std::thread([this] { work(); });
  return true;
}

void TCompilationJob::cancel() {
  markCancelRequested();
  stop_ = true;
}

void TCompilationJob::work() {
  TCompilationTree& tree = burner_.Tree();
  // The tree's own hooks forward to the burner (its excluded file, its handlers); this
  // job's checks run first, on this thread.
  const TAddFileEvent burnerFile = tree.OnAddFile;
  const TAddDirEvent burnerDir = tree.OnAddDir;
  uint64_t bytes = 0;
  tree.OnAddFile = [&](std::string_view path, std::string& longName, std::string& shortName, TDateTime& date,
                       uint32_t attr, uint64_t size, bool& skip) {
    if (stop_) {
      skip = true;
      return;
    }
    const std::string full(path);
    const size_t limit = options_.MaxNameLength ? options_.MaxNameLength : kMaxLongName;
    if (!full.empty() && (skip || utf16Length(longName) > limit)) {
      longNames_.push_back(full);
      skip = true;
      return;
    }
    if (!full.empty() && ::faccessat(AT_FDCWD, full.c_str(), R_OK, AT_EACCESS) != 0) {
      unreadable_.push_back(full);
      skip = true;
      return;
    }
    if (burnerFile) burnerFile(path, longName, shortName, date, attr, size, skip);
    if (skip) return;
    bytes += size;
    // Progress is polled twice a second: publishing every file would only cost time.
    if (++files_ % 64 == 1) {
      setProgress(bytes, 0);
      setItem(full);
    }
  };
  tree.OnAddDir = [&](std::string& longName, std::string& shortName, bool& skip) {
    if (stop_) {
      skip = true;
      return;
    }
    if (burnerDir) burnerDir(longName, shortName, skip);
  };

  burner_.ClearCompilation(options_.MaxFiles, options_.MaxDirs);
  const bool keep = options_.KeepPath != TKeepPath::None;
  burner_.SetKeepLastFolderOnly(options_.KeepPath == TKeepPath::LastFolder);
  for (const TCompileSource& s : sources_) {
    if (stop_) break;
    if (s.Folder)
      burner_.AddFolder("\\", s.Path, options_.ArchiveOnly, keep, s.Recurse, 63, "*.*");
    else
      burner_.AddFile("\\", s.Path, keep);
  }
  tree.OnAddFile = burnerFile;
  tree.OnAddDir = burnerDir;
  if (!stop_ && options_.RemoveEmptyDirs) burner_.RemoveEmptyDirs();

  JobResult r;
  if (stop_) {
    r = {JobOutcome::Cancelled, texts::kAborted};
  } else if (options_.LayOut && (burner_.FileCount() != 0 || burner_.DirCount() != 0)) {
    setPhase("Preparing", "bytes", bytes);
    // The layout quiets the device's debug lines until a header image is built; keep them.
    const bool debugging = burner_.DoDebug;
    if (!burner_.Prepare(true, nullptr)) r = {JobOutcome::Failed, burner_.Layout().Error()};
    burner_.DoDebug = debugging;
  }
  setProgress(bytes, bytes);
  finish(std::move(r));
}

} // namespace vantor::datadisc
