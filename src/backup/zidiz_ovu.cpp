// The engine's shared routines: its worker thread and the way events reach the main
// thread, disk prompts, statistics, the log, opening archives, and the mapping of
// failures to result codes.

#include "backup/zidiz_ovu.h"

#include "backup/folder_target.h"
#include "backup/log_file.h"
#include "backup/match.h"
#include "backup/parallel_encoder.h"
#include "platform/byte_order.h"
#include "platform/dispatcher.h"

#include <array>
#include <condition_variable>
#include <stdexcept>
#include <sys/stat.h>

namespace vantor::backup {

namespace {
const char *const kBusy = "The backup engine runs one operation at a time, and one is still running";
const char *const kStopped = "Aborted by application/user";
} // namespace

// One operation's state, shared with the events posted to the main thread: an event that
// runs after the operation was stopped (or the engine destroyed) finds out here.
struct TZIdizOvu::Run {
  // The worker, every posted event and the stream's cancel check each hold a shared_ptr to Run, so
  // it outlives both a replaced run_ and the engine itself.
  explicit Run(platform::Dispatcher &d) : events(d) {}
  platform::Dispatcher &events;
  std::atomic<bool> cancel{false};
  std::atomic<bool> stopping{false}; // Stop(): nothing more is delivered or asked
  std::mutex mutex;
  std::condition_variable wake; // answers, cancel and stop
  // The latest undelivered value of each progress event (guarded by mutex).
  std::array<std::function<void(Run &)>, static_cast<std::size_t>(Kind::Count)> latest;
};

// The default prompt has one %d and one %s. DiskPromptText fills them with the disk number and
// BackupDestination_.
TZIdizOvu::TZIdizOvu() {
  Messages_ = {"Please insert the Disk No. %d into drive %s and press OK or ABORT to stop processing"};
}

// Stop sets stopping before this object goes away. Posted events that capture this, such as the
// statistics handlers, test stopping first and so do not use the destroyed engine.
TZIdizOvu::~TZIdizOvu() { Stop(); }

// ---- the worker -------------------------------------------------------------------

void TZIdizOvu::Start(TOperation operation, std::function<void(int)> done) {
  startOn(operation, platform::dispatcher(), std::move(done));
}

void TZIdizOvu::startOn(TOperation operation, platform::Dispatcher &events, std::function<void(int)> done) {
  // busy_ is cleared by the worker just before the completion is delivered, so a completion
  // handler may start again. A second start while an operation runs throws.
  if (busy_) throw std::logic_error(kBusy);
  joinWorker(); // the last operation has ended; its thread may still be returning
  auto run = std::make_shared<Run>(events);
  {
    // progress_ and run_ are replaced under the lock because Progress, CancelOperation and Stop
    // read them from other threads.
    std::lock_guard lock(progressMutex_);
    run_ = run;
    progress_ = TEngineProgress{};
    progress_.operation = operation;
  }
  busy_ = true;
  worker_ = std::thread(&TZIdizOvu::work, this, operation, std::move(run), std::move(done));
}

void TZIdizOvu::work(TOperation operation, std::shared_ptr<Run> run, std::function<void(int)> done) {
  // These per-operation results are reset on the worker itself, so a synchronous caller reading
  // them after the join sees only this operation's values.
  passedOn_ = nullptr;
  lastFailure_.clear();
  tapeDriveUsed_.clear();
  int result = kResultOther;
  try {
    result = perform(operation);
  } catch (const std::exception &e) {
    passedOn_ = std::current_exception();
    lastFailure_ = e.what();
    // The result is whatever lastResult_ holds, which endWithFailure sets before it rethrows. The
    // exception is kept in passedOn_ for waitHere to rethrow.
    result = lastResult_;
  } catch (...) {
    passedOn_ = std::current_exception();
    lastFailure_ = "unknown failure";
    result = lastResult_;
  }
  lastResult_ = result;
  {
    std::lock_guard lock(progressMutex_);
    progress_.phase = TPhase::Idle;
    progress_.waitingForDisk = 0;
  }
  // stopping is read once, so the sink and the completion follow the same decision even if Stop
  // comes in the meantime.
  const bool stopped = run->stopping;
  TOperationSink *sink = stopped ? nullptr : sink_;
  const std::string failure = lastFailure_;
  // Idle before the completion is delivered, so its handler may start the next operation.
  busy_ = false;
  if (sink) sink->finished(result, failure);
  // The completion is posted, not called, and checks stopping again when it runs, because Stop may
  // come between the post and the run.
  if (done && !stopped)
    run->events.post([run, done = std::move(done), result] {
      if (!run->stopping) done(result);
    });
}

int TZIdizOvu::perform(TOperation operation) {
  switch (operation) {
  case Op::Backup:
    return doBackup();
  case Op::Restore:
    return doRestore();
  case Op::Verify:
    return doVerify();
  case Op::Catalog:
    return doCatalog();
  case Op::RetrieveComment:
    return doRetrieveComment();
  case Op::DeleteFiles:
    return doDeleteFiles();
  }
  // An operation value outside the switch gives kResultOther.
  return kResultOther;
}

void TZIdizOvu::joinWorker() {
  if (!worker_.joinable()) return;
  // A completion run inline on the worker (an inline dispatcher) that starts the next
  // operation cannot wait for its own thread.
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach();
  else
    worker_.join();
}

void TZIdizOvu::CancelOperation() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(progressMutex_);
    run = run_;
  }
  // Sets the flag only: the worker stops at its next cancelPoint, ask or pause, or wherever the
  // stream's cancelled check is consulted.
  if (run) requestCancel(*run);
}

void TZIdizOvu::requestCancel(Run &run) {
  {
    std::lock_guard lock(run.mutex);
    run.cancel = true;
  }
  run.wake.notify_all();
}

void TZIdizOvu::Stop() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(progressMutex_);
    run = run_;
  }
  if (run) {
    // A worker waiting for an answer wakes up and aborts: the main thread, which would
    // give the answer, is the one waiting here.
    std::lock_guard lock(run->mutex);
    run->cancel = true;
    run->stopping = true;
  }
  if (run) run->wake.notify_all();
  // The join comes after the lock is released, so a worker woken in ask or pause can take
  // run->mutex and leave.
  joinWorker();
}

// Runs the operation on a private MainLoop. Events and the completion run on the calling thread
// while it blocks, and a failure that the worker passed on is rethrown here.
int TZIdizOvu::waitHere(TOperation operation) {
  platform::MainLoop loop;
  bool finished = false;
  int result = kResultOther;
  startOn(operation, loop, [&](int r) {
    finished = true;
    result = r;
  });
  loop.runUntil([&] { return finished; });
  // The join comes before passedOn_ is read, since the worker writes it.
  joinWorker();
  if (passedOn_) {
    auto failure = passedOn_;
    passedOn_ = nullptr;
    std::rethrow_exception(failure);
  }
  return result;
}

int TZIdizOvu::Backup() { return waitHere(Op::Backup); }
int TZIdizOvu::Restore() { return waitHere(Op::Restore); }
int TZIdizOvu::Verify() { return waitHere(Op::Verify); }
int TZIdizOvu::Catalog() { return waitHere(Op::Catalog); }
int TZIdizOvu::DeleteFiles() { return waitHere(Op::DeleteFiles); }

int TZIdizOvu::RetrieveComment(std::string &comment) {
  const int result = waitHere(Op::RetrieveComment);
  // comment is left unchanged unless the operation succeeded.
  if (result == kResultSuccess) comment = Comment_;
  return result;
}

TEngineProgress TZIdizOvu::Progress() const {
  std::lock_guard lock(progressMutex_);
  return progress_;
}

// ---- events -----------------------------------------------------------------------

void TZIdizOvu::notify(Kind kind, std::function<void(Run &)> call) {
  // Only one posted event per kind is in flight at a time. A newer value replaces the stored one,
  // and the queued event runs whichever value is latest when it executes. Example: three
  // statistics sent while the main thread is busy produce one handler call, with the third.
  std::shared_ptr<Run> run = run_;
  if (run->stopping) return;
  const auto k = static_cast<std::size_t>(kind);
  bool first = false;
  {
    std::lock_guard lock(run->mutex);
    first = !run->latest[k];
    run->latest[k] = std::move(call);
  }
  if (!first) return; // the event already on its way takes this value
  run->events.post([run, k] {
    std::function<void(Run &)> call;
    {
      std::lock_guard lock(run->mutex);
      // The slot is emptied under the lock, so any notify after this point posts a fresh event.
      call = std::move(run->latest[k]);
      run->latest[k] = nullptr;
    }
    if (call && !run->stopping) call(*run);
  });
}

// Blocks the worker until the main thread's handler answers. The handler starts from preset and
// may change it.
TReaction TZIdizOvu::ask(TReaction preset, std::function<void(TReaction &)> handler) {
  std::shared_ptr<Run> run = run_;
  if (run->stopping || run->cancel) throw EUB_UserAbortion(kStopped);
  struct Answer {
    TReaction reaction;
    bool given = false;
    bool done = false;
  };
  // The answer is shared with the posted event because the worker may stop waiting before the
  // event runs.
  auto answer = std::make_shared<Answer>(Answer{preset});
  run->events.post([run, answer, preset, handler = std::move(handler)] {
    TReaction reaction = preset;
    // A question still queued when the operation was cancelled is not shown any more.
    const bool shown = !run->stopping && !run->cancel;
    if (shown) handler(reaction);
    {
      std::lock_guard lock(run->mutex);
      answer->reaction = reaction;
      answer->given = shown;
      answer->done = true;
    }
    run->wake.notify_all();
  });
  std::unique_lock lock(run->mutex);
  // The wait also ends on stopping, because after Stop the main thread may never run the posted
  // event. given then stays false and the worker aborts.
  run->wake.wait(lock, [&] { return answer->done || run->stopping; });
  // A question skipped because of cancel or stop also aborts the worker, rather than returning the
  // preset.
  if (!answer->given) throw EUB_UserAbortion(kStopped);
  return answer->reaction;
}

void TZIdizOvu::cancelPoint(const char *message) {
  if (run_->cancel) throw EUB_UserAbortion(message);
}

// Sleeps up to time but returns early once cancel is set. It does not throw, so callers must check
// cancel themselves.
void TZIdizOvu::pause(std::chrono::milliseconds time) {
  std::shared_ptr<Run> run = run_;
  std::unique_lock lock(run->mutex);
  run->wake.wait_for(lock, time, [&] { return run->cancel.load(); });
}

void TZIdizOvu::publish(TPhase phase, std::int64_t done, std::int64_t total, const std::string &file) {
  TEngineProgress copy;
  {
    std::lock_guard lock(progressMutex_);
    progress_.phase = phase;
    progress_.done = done;
    progress_.total = total;
    progress_.filesDone = stats_.FilesDone;
    progress_.currentFile = file;
    copy = progress_;
  }
  // The copy goes to the sink outside the lock, so a sink that calls Progress does not block on
  // progressMutex_.
  if (sink_ && !run_->stopping) sink_->progressed(copy);
}

void TZIdizOvu::publishDone(std::int64_t done, const std::string &file) {
  TEngineProgress copy;
  {
    std::lock_guard lock(progressMutex_);
    progress_.done = done;
    progress_.filesDone = stats_.FilesDone;
    progress_.currentFile = file;
    copy = progress_;
  }
  if (sink_ && !run_->stopping) sink_->progressed(copy);
}

void TZIdizOvu::publishDisk(int diskNo) {
  TEngineProgress copy;
  {
    std::lock_guard lock(progressMutex_);
    progress_.waitingForDisk = diskNo;
    copy = progress_;
  }
  if (sink_ && !run_->stopping) sink_->progressed(copy);
}

void TZIdizOvu::report(platform::Severity severity, const std::string &text) {
  if (sink_ && !run_->stopping) sink_->message(severity, text);
}

// ---- shared routines --------------------------------------------------------------

std::string TZIdizOvu::DiskPromptText(int diskNo) const {
  // The text comes from the caller's settings, so it is filled in place rather than
  // used as a format string: only the first %d and the first %s are replaced.
  std::string text = Messages_.empty() ? std::string() : Messages_.front();
  // Example: "Insert %d into %s" with disk 2 and destination /mnt/usb gives "Insert 2 into
  // /mnt/usb".
  if (auto p = text.find("%d"); p != std::string::npos) text.replace(p, 2, std::to_string(diskNo));
  if (auto p = text.find("%s"); p != std::string::npos) text.replace(p, 2, BackupDestination_);
  return text;
}

bool TZIdizOvu::AskForDisk(int diskNo, TReaction &reaction) {
  // false means nobody was asked; callers such as WaitForFirstVolume treat that as a failure to
  // get the medium.
  if (!AskForNextDisk_) return false;
  if (!OnNextDisk) return false; // no prompt of our own: the front end supplies it
  publishDisk(diskNo);
  try {
    reaction = ask(reaction, [this, diskNo](TReaction &r) {
      if (auto handler = OnNextDisk) handler(diskNo, r);
    });
  } catch (...) {
    // waitingForDisk is reset on both the normal and the exception path, so the progress never
    // shows a stale disk request.
    publishDisk(0);
    throw;
  }
  publishDisk(0);
  return true;
}

// Returns the cancel flag as it is now. A cancel chosen in the handler takes effect only on a
// later check, because the handler runs afterwards on the main thread.
bool TZIdizOvu::statisticsCall() {
  if (UseExtStatistic_) {
    if (OnExtStatistic)
      notify(Kind::Statistic, [this, s = stats_](Run &run) {
        bool cancel = false;
        if (auto handler = OnExtStatistic) handler(s, cancel);
        if (cancel) requestCancel(run);
      });
  } else if (OnStatistic) {
    // The narrow handler gets 32-bit values, so stats_ is narrowed when the event is made, not
    // when it runs.
    notify(Kind::Statistic, [this, s = narrowed(stats_)](Run &run) {
      bool cancel = false;
      if (auto handler = OnStatistic) handler(s, cancel);
      if (cancel) requestCancel(run);
    });
  }
  return run_->cancel;
}

std::string TZIdizOvu::destinationFolder() const {
  std::string d = BackupDestination_;
  // Example: "/mnt/usb" becomes "/mnt/usb/"; an empty destination stays empty, so archivePath is
  // then just the base name.
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

std::string TZIdizOvu::archivePath() const { return destinationFolder() + ArchiveBaseName_; }

bool TZIdizOvu::spanningFiles() const {
  return SpanDisks_ && !BackupToTape_ && !BackupToFTP_ && !BackupToDisc_;
}

bool TZIdizOvu::locationGiven() const {
  if (BackupToTape_) return true;
  // Tape needs no location. A disc target without FTP needs only the base name; every other target
  // needs a destination as well.
  if (BackupToDisc_ && !BackupToFTP_) return !ArchiveBaseName_.empty();
  return !BackupDestination_.empty() && !ArchiveBaseName_.empty();
}

bool TZIdizOvu::volumeNameClash() const {
  const bool volumes = (SpanDisks_ || BackupToDisc_) && !BackupToTape_ && !BackupToFTP_;
  // Only spanning or disc targets, without tape or FTP, treat a dot in the base name as a clash.
  return volumes && ArchiveBaseName_.find('.') != std::string::npos;
}

std::string TZIdizOvu::archiveText() const {
  if (BackupToDisc_ && !BackupToTape_ && !BackupToFTP_)
    return "discs in " + (tapeDriveUsed_.empty() ? DiscDrive_ : tapeDriveUsed_) + " (" + ArchiveBaseName_ +
           ")";
  return archivePath();
}

// From the engine's worker or the disc target's burn thread.
void TZIdizOvu::discRequest(const TDiscRequest &request) {
  std::shared_ptr<Run> run = run_;
  if (run->stopping) return;
  {
    std::lock_guard lock(progressMutex_);
    // An accepted request clears the waiting disk; a refused one shows its disk number.
    progress_.waitingForDisk = request.accepted ? 0 : request.diskNo;
  }
  if (!request.accepted)
    report(request.refusal.empty() ? platform::Severity::Info : platform::Severity::Warning,
           request.refusal.empty() ? "Please insert disk " + std::to_string(request.diskNo) + "."
                                   : request.refusal);
  if (OnDiscNeeded)
    run->events.post([this, run, request] {
      if (run->stopping) return;
      if (auto handler = OnDiscNeeded) handler(request);
    });
}

TStreamOptions TZIdizOvu::streamOptions(TStreamMode mode) {
  TStreamOptions o;
  o.tape = BackupToTape_;
  // A split size applies only when writing; reading gets 0.
  o.maxSplitSize = mode == TStreamMode::Write ? MaxSplitSize_ : 0;
  o.mode = mode;
  o.fileName = archivePath();
  o.askForDisk = [this](int disk, TReaction &r) { return AskForDisk(disk, r); };
  o.connection = FTPConnection_;
  o.eraseTargetDir = EraseTargetDir_ ? TEraseTarget::EraseOwnVolumes : TEraseTarget::Keep;
  o.ftp = BackupToFTP_;
  o.spanDisks = SpanDisks_ ? TSpanning::Span : TSpanning::Single;
  o.tapeOptions.device = TapeDevice_;
  o.tapeOptions.variableBlocks = TapeVariableBlocks_;
  o.tapeOptions.archive = TapeArchive_;
  o.tapeOptions.append = TapeAppend_;
  if (BackupToDisc_ && !BackupToTape_ && !BackupToFTP_) {
    o.disc = true;
    // A disc target takes the bare base name as its file name, without the destination folder.
    o.fileName = ArchiveBaseName_;
    o.discOptions.drive = DiscDrive_;
    o.discOptions.stagingFolder = DiscStagingFolder_;
    o.discOptions.waitSeconds = DiscWaitSeconds_;
    o.discOptions.request = [this](const TDiscRequest &request) { discRequest(request); };
    o.discOptions.burning = [this](int diskNo, std::uint64_t done, std::uint64_t total) {
      // Runs on the disc target's own thread, so it updates progress_ only under progressMutex_.
      std::lock_guard lock(progressMutex_);
      progress_.burningDisk = diskNo;
      progress_.burnDone = static_cast<std::int64_t>(done);
      progress_.burnTotal = static_cast<std::int64_t>(total);
    };
  }
  // Captures the current run by value, so the stream's cancel check keeps working even after run_
  // is replaced.
  o.cancelled = [run = run_] { return run->cancel.load(); };
  return o;
}

void TZIdizOvu::openLog(bool withSummary) {
  {
    std::lock_guard lock(logMutex_);
    // The old log is dropped first, so if creating the new one throws, no log stays attached.
    log_.reset();
  }
  summaryPosition_ = 0;
  if (LogFileMode_ == TLogFileMode::LFM_NoLog) return;
  auto log = std::make_unique<TLogFile>(LogFileName_);
  if (LogFileMode_ == TLogFileMode::LFM_CreateNew) {
    log->CreateNew();
  } else {
    // Records how many lines the file had before appending, which marks where this operation's
    // lines begin. It is recorded only when a summary is wanted; otherwise it stays 0.
    if (withSummary) summaryPosition_ = log->LineCount();
    log->Append();
  }
  std::lock_guard lock(logMutex_);
  log_ = std::move(log);
}

void TZIdizOvu::closeLog() {
  std::unique_ptr<TLogFile> log;
  {
    std::lock_guard lock(logMutex_);
    log = std::move(log_);
  }
  // The file is closed outside the lock, so concurrent WriteLog calls are not held up by the
  // close.
  if (log) log->Close();
}

void TZIdizOvu::WriteLog(const std::string &text) {
  // Also from handlers on the main thread while the worker writes its own lines.
  std::lock_guard lock(logMutex_);
  if (LogFileMode_ != TLogFileMode::LFM_NoLog && log_) log_->WriteLine(text);
}

void TZIdizOvu::logFileError(const std::string &line) {
  // A file error is kept in fileErrors_, written to the log and reported to the sink.
  fileErrors_.push_back(line);
  WriteLog(line);
  report(platform::Severity::Error, line);
}

void TZIdizOvu::WaitForFirstVolume() {
  const std::string first = volumeName(destinationFolder() + namePart(ArchiveBaseName_), 1);
  for (;;) {
    struct stat st {};
    if (::stat(first.c_str(), &st) == 0) return;
    TReaction reaction = TReaction::AW_IGNORE;
    // The preset is Ignore, and only an Ignore answer tries again. No prompt at all, or any other
    // answer, throws.
    if (!AskForDisk(1, reaction) || reaction != TReaction::AW_IGNORE)
      throw EUB_WrongMedium("Couldn\u00B4t detect first medium");
  }
}

TArchiveHeader TZIdizOvu::openAndReadCatalog(std::unique_ptr<TArchiveStream> &stream) {
  if (spanningFiles()) WaitForFirstVolume();
  // The stream is opened only after the first volume exists when spanning files.
  stream = std::make_unique<TArchiveStream>(streamOptions(TStreamMode::Read), &stats_);
  tapeDriveUsed_ = stream->deviceName();
  std::uint8_t header[kHeaderSize];
  stream->Read(header, sizeof header);
  TArchiveHeader h = TArchiveHeader::decode(header);
  if (h.magic != kArchiveMagic) throw EUB_NoProperBackup("Magic number not found");
  std::uint8_t countBytes[4];
  stream->Read(countBytes, 4);
  // The count is stored as a little-endian 32-bit value and read as signed, so values of 2^31 and
  // above come out negative and count as damage.
  const std::int32_t count = static_cast<std::int32_t>(platform::getLE32(countBytes));
  if (count < 0) throw EUB_BackupReadError("Catalog damaged");
  fileList_.clear();
  std::uint8_t entry[kFileEntrySize];
  for (std::int32_t i = 0; i < count; ++i) {
    // Every 256 entries there is a cancel check and a progress update. Example: 1000 entries
    // publish at 0, 256, 512 and 768, then at 1000 after the loop.
    if (i % 256 == 0) {
      cancelPoint(kStopped);
      publish(TPhase::ReadingCatalog, i, count, {});
    }
    // The list grows as entries arrive, so a damaged count cannot reserve memory for
    // entries that are not there.
    stream->Read(entry, sizeof entry);
    fileList_.push_back(TArchiveFileEntry::decode(entry));
  }
  publish(TPhase::ReadingCatalog, count, count, {});
  return h;
}

// Must be called inside a catch handler, because mapFailure and the bare throw work on the
// exception being handled. Logging failures are swallowed, so the result or the original exception
// still comes out.
int TZIdizOvu::endWithFailure(Op op, const std::string &prefix) {
  bool passOn = false, logIt = false;
  const int result = mapFailure(op, passOn, logIt);
  lastResult_ = result;
  try {
    WriteLog(prefix + ErrorText(result));
    closeLog();
  } catch (...) {
  }
  if (passOn) throw;
  return result;
}

// Inside a catch handler: an FTP failure's own text (the server's answer, the reason a
// connection failed) is logged and reported, since its result code alone does not say it.
void TZIdizOvu::reportFtpFailure() {
  try {
    throw;
  } catch (const EUB_FTPError &e) {
    // An FTP error whose text is just the standard text of its code adds nothing and is not
    // reported again.
    if (e.what() == ErrorText(e.code())) return;
    try {
      WriteLog(e.what());
    } catch (...) {
    }
    report(platform::Severity::Error, e.what());
  } catch (...) {
  }
}

int TZIdizOvu::mapFailure(Op op, bool &passOn, bool &logIt) {
  passOn = false;
  logIt = false;
  reportFtpFailure();
  int code = -1;
  try {
    throw;
  } catch (const EUB_CRCError &) {
  } catch (const EUB_Error &e) {
    code = e.code();
    // The result text says only that the tape or disc failed; the drive's text says how.
    if ((BackupToTape_ || BackupToDisc_) && e.what() != ErrorText(code)) lastFailure_ = e.what();
  } catch (...) {
  }
  auto unmappedIn = [&](std::initializer_list<int> codes) {
    for (int c : codes)
      if (c == code) return true;
    return false;
  };
  // Only a positive code from an EUB_Error maps to itself, except the codes listed for the
  // operation. Example: code 14 during Catalog falls to kResultOther, quietly, while during Backup
  // 14 is returned as it is.
  bool mapped = code > 0;
  switch (op) {
  case Op::Backup:
    mapped = mapped && !unmappedIn({11});
    break;
  case Op::Restore:
  case Op::Verify:
    mapped = mapped && !unmappedIn({98});
    break;
  case Op::DeleteFiles:
  case Op::RetrieveComment:
    mapped = mapped && !unmappedIn({98, 14});
    break;
  case Op::Catalog:
    mapped = mapped && !unmappedIn({11, 12, 98, 13, 14});
    break;
  }
  if (mapped) return code;
  // Comment retrieval and catalog swallow unmapped failures. The other operations rethrow them
  // with kResultOther as the result.
  const bool quiet = op == Op::RetrieveComment || op == Op::Catalog;
  passOn = !quiet;
  logIt = !quiet;
  return kResultOther;
}

TBackupStatistic narrowed(const TExtBackupStatistic &s) {
  // Values outside 0..2147483646 become 0 rather than being cut off. Example: 3000000000 bytes
  // show as 0.
  auto n = [](std::int64_t v) { return v >= 0 && v <= 2147483646 ? static_cast<std::int32_t>(v) : 0; };
  TBackupStatistic t;
  t.Percent = s.Percent;
  t.TotalBytes = n(s.TotalBytes);
  t.BytesRead = n(s.BytesRead);
  t.BytesWritten = n(s.BytesWritten);
  t.BytesVerified = n(s.BytesVerified);
  t.FilesDone = s.FilesDone;
  t.CurrentFile = s.CurrentFile;
  t.CurrentFileSize = n(s.CurrentFileSize);
  return t;
}

} // namespace vantor::backup
