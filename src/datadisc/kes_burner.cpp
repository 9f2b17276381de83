/*
 * Implements the burner component. The constructor routes the compilation tree's callbacks to the
 * burner's events. Prepare and BuildHeaderImage lay the volume out from the tree and the volume
 * options. BuildImageFile then either writes the image on the calling thread or starts a worker
 * that runs the read-ahead cache and the write thread through runPipeline. Each write started here
 * ends in finishWrite, which stores the result and the current file name under both mutexes and
 * raises OnWriteDone through the event gate. The worker installs cache_ and writer_ under
 * pipeMutex_, so progress queries from the main thread take that lock, and releaseThreads must run
 * before a new write replaces them.
 */
#include "datadisc/kes_burner.h"

#include "datadisc/datadisc_texts.h"
#include "datadisc/image_file_target.h"
#include "datadisc/iso_structures.h"
#include "datadisc/quick_image_writer.h"
#include "platform/dispatcher.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

namespace {
// The smallest read-ahead SetCacheSize accepts: 2u << 20 is 2 MiB.
constexpr uint64_t kMinCache = 2u << 20;
// Length of headerCopy_. A shorter header image is padded with 0xFF; a longer one is cut to this
// length.
constexpr size_t kHeaderCopyBytes = 64 * 1024;
} // namespace

TKesBurner::TKesBurner() {
  // Prepare turns this off, and BuildHeaderImage turns it back on.
  DoDebug = true;
  // All four volume dates start as the moment of construction.
  DateCreation = DateModification = DateEffective = DateExpiration = std::chrono::system_clock::now();
  // The handlers answer through their arguments: a worker (a session import) waits for
  // them, unless the burner stops meanwhile.
  tree_.OnAddFile = [this](std::string_view path, std::string& l, std::string& s, TDateTime& d, uint32_t a,
                           uint64_t size, bool& skip) {
    // Nothing to wait for when no handler listens (a front end that adds on a worker of
    // its own checks the files there).
    if (OnAddFile) {
      // The lambda captures the callback's arguments by reference, so the handler's answers in l,
      // s, d and skip are read only after send returns. OnAddFile is checked again inside because
      // the handler runs later, on the main thread.
      events_.send([&, this] {
        if (OnAddFile) OnAddFile(path, l, s, d, a, size, skip);
      });
    }
    if (skip || path.empty()) return; // an imported file stays where it is on the disc
    const std::string full(path);
    // The excluded file is matched by device and inode, not by path, so another spelling of the
    // path or a hard link to the image is caught too. A file that stat cannot read is never
    // matched.
    struct stat st {};
    if (excluded_ && ::stat(full.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == excludedDev_ &&
        static_cast<uint64_t>(st.st_ino) == excludedIno_) {
      skip = true; // never put the image being written into itself
    } else if (SkipUnreadableFiles && ::access(full.c_str(), R_OK) != 0) {
      skip = true;
      // Type 4 is the warning level the header promises for skipped files.
      debug(texts::format(texts::kSkippedUnreadable, full.c_str()), 4);
    }
  };
  // Directories get neither the exclusion nor the readability check; only the handler can skip
  // them.
  tree_.OnAddDir = [this](std::string& l, std::string& s, bool& skip) {
    if (OnAddDir) {
      events_.send([&, this] {
        if (OnAddDir) OnAddDir(l, s, skip);
      });
    }
  };
  // debug runs at once on the main thread and is posted from a worker, so the tree may call this
  // from either.
  tree_.OnDebugMessage = [this](const std::string& m, int t) { debug(m, t); };
  tree_.OnBeep = [this] {
    // raise rather than send: nothing answers through arguments, so the tree never waits for the
    // beep.
    events_.raise([this] {
      if (OnBeep) OnBeep();
    });
  };
}

TKesBurner::~TKesBurner() {
  // The gate is closed before the threads are joined, so a worker waiting in send for an OnAddFile
  // answer is released instead of waiting for a main loop that no longer runs.
  events_.close();
  AbortWrite();
  releaseThreads();
}

// Records the device and inode that path has at call time. An empty path, or a path that does not
// exist yet, clears the exclusion, so a file created later at that path is not matched.
void TKesBurner::SetExcludedFile(const std::string& path) {
  struct stat st {};
  excluded_ = !path.empty() && ::stat(path.c_str(), &st) == 0;
  excludedDev_ = excluded_ ? static_cast<uint64_t>(st.st_dev) : 0;
  excludedIno_ = excluded_ ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Same order as the destructor, for the same reason, then the gate is reopened.
void TKesBurner::AbortAndWait() {
  events_.close();
  AbortWrite();
  joinWorker();
  // Without this, every later event would be dropped, OnWriteDone included.
  events_.reopen();
}

void TKesBurner::debug(const std::string& message, int type) {
  // The message is captured by value because a posted event runs after this call has returned.
  events_.raise([this, message, type] { DebugMessage(message, static_cast<uint8_t>(type)); });
}

void TKesBurner::finalizing() {
  phase_ = TBurnPhase::Closing;
  events_.raise([this] {
    if (OnFinalizingTrack) OnFinalizingTrack();
  });
}

void TKesBurner::SetCacheSize(uint64_t bytes) {
  // Values below kMinCache become kMinCache; 1 MiB becomes 2 MiB, for example. Larger values are
  // truncated to a multiple of kBlockSize, so a size one byte past a block boundary loses that
  // byte.
  cacheSize_ = bytes < kMinCache ? kMinCache : bytes / kBlockSize * kBlockSize;
}

void TKesBurner::ClearCompilation(uint32_t maxFiles, uint32_t maxDirs) {
  tree_.ClearCompilation(maxFiles, maxDirs);
  // The header image and its copy describe the old tree, so they are dropped with it.
  header_.reset();
  headerCopy_.clear();
}

// DateEffective and DateExpiration are not passed on. RockRidge is read from tree_, because the
// tree chose its names with that setting.
TVolumeOptions TKesBurner::volumeOptions() const {
  TVolumeOptions o;
  o.IdVolume = IdVolume;
  o.IdSystem = IdSystem;
  o.IdVolumeSet = IdVolumeSet;
  o.IdPublisher = IdPublisher;
  o.IdPreparer = IdPreparer;
  o.IdApplication = IdApplication;
  o.FileCopyright = FileCopyright;
  o.FileAbstract = FileAbstract;
  o.FileBibliographic = FileBibliographic;
  o.DateCreation = DateCreation;
  o.DateModification = DateModification;
  o.JolietFileSystem = JolietFileSystem;
  o.RockRidge = tree_.RockRidge;
  o.Udf = Udf;
  o.WritePostGap = WritePostGap;
  o.Bootable = Bootable;
  o.BootImagePath = BootImagePath;
  return o;
}

bool TKesBurner::Prepare(bool forImage, TDEntry* importDir) {
  DoDebug = false;
  // Remembered so that later steps know which kind of target and import folder were last prepared.
  lastForImage_ = forImage;
  lastImportDir_ = importDir;
  // A disc session starts at the drive's next writable address and lists the files of
  // the session it continues; an image always starts at block 0.
  uint32_t sessionStart = 0;
  if (!forImage) {
    // Without MultisessionLookup, a disc session starts at block 0 like an image.
    if (MultisessionLookup) sessionStart = nextWritableAddress();
    // The import adds the old session's entries to the tree before the layout, so the layout
    // counts them.
    if (ImportSessionNumber != 0) ImportSession(ImportSessionNumber, importDir);
  }
  if (!layout_.Prepare(tree_, volumeOptions(), sessionStart)) {
    debug(layout_.Error(), 4);
    return false;
  }
  // A boot image the layout could not use switches Bootable off on the burner itself, so later
  // preparations stay non-bootable until it is set again.
  if (Bootable && !layout_.Bootable) Bootable = false;
  sessionBlocks_ = layout_.SessionBlocks(WritePostGap);
  return true;
}

bool TKesBurner::BuildHeaderImage(bool forImage, TDEntry* importDir) {
  lastForImage_ = forImage;
  lastImportDir_ = importDir;
  // Relies on a successful Prepare of the same tree; nothing here checks that, and it always
  // returns true.
  header_ = layout_.BuildHeaderImage(tree_, volumeOptions());
  // For example, a 40 KiB header copies 40 KiB and leaves the other 24 KiB as 0xFF; a 100 KiB
  // header copies only its first 64 KiB.
  const size_t n = std::min(header_->size(), kHeaderCopyBytes);
  headerCopy_.assign(kHeaderCopyBytes, 0xFF);
  std::copy_n(header_->begin(), n, headerCopy_.begin());
  tree_.Prepared = true;
  sessionBlocks_ = layout_.SessionBlocks(WritePostGap);
  DoDebug = true;
  return true;
}

const std::vector<uint8_t>& TKesBurner::HeaderImage() const {
  // A static empty vector keeps the returned reference valid after header_ has been reset.
  static const std::vector<uint8_t> empty;
  return header_ ? *header_ : empty;
}

// A thread that joins itself gets std::system_error, hence the detach when the worker runs this.
void TKesBurner::joinWorker() {
  if (!worker_.joinable()) return;
  // A done handler run inline on the worker may start the next write.
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach();
  else
    worker_.join();
}

// cache_ and writer_ are moved out under the lock and destroyed as these locals go out of scope,
// after the lock is released, so their destructors never run with pipeMutex_ held. The worker is
// joined first so that it no longer uses them.
void TKesBurner::releaseThreads() {
  joinWorker();
  std::unique_ptr<TThWrite> writer;
  std::unique_ptr<TCacheThread> cache;
  {
    std::lock_guard lock(pipeMutex_);
    writer = std::move(writer_);
    cache = std::move(cache_);
  }
}

void TKesBurner::WaitForWrite() {
  joinWorker();
  std::lock_guard lock(pipeMutex_);
  // writer_ stays null when the cache failed to prime or the image was written Quick, and then
  // only the worker is waited for.
  if (writer_) writer_->Join();
}

bool TKesBurner::beginWork() {
  // Refuses while the previous write is still marked active; the old threads are joined only after
  // this check.
  if (progress_.WritingActive) return false;
  releaseThreads();
  resetProgress();
  progress_.WritingActive = true;
  phase_ = TBurnPhase::Preparing;
  return true;
}

void TKesBurner::startWorker(std::function<void()> body) { worker_ = std::thread(std::move(body)); }

void TKesBurner::endWork(const std::string& result) {
  // Cleared before finishWrite raises OnWriteDone, so a handler that starts the next write is not
  // refused by beginWork.
  progress_.WritingActive = false;
  finishWrite(result);
}

void TKesBurner::runPipeline(TStreamPlan plan, std::unique_ptr<TWriteTarget> target, uint64_t sessionBytes,
                             size_t chunk, size_t maxBuffers, TFileData files) {
  // The cache is published under the lock before Start, so CacheFillPercent and CurrentFileName
  // see it from the start. The reference c stays valid until releaseThreads, which joins this
  // worker before it frees cache_.
  auto cache = std::make_unique<TCacheThread>(std::move(plan), cacheSize_, chunk, maxBuffers, files);
  TCacheThread& c = *cache;
  {
    std::lock_guard lock(pipeMutex_);
    cache_ = std::move(cache);
  }
  c.Start();
  // If priming fails, the write ends with no writer; writer_ stays null and the cache's error
  // becomes the result.
  if (!c.WaitPrimed()) return endWork(c.ErrorText());
  // The writer shares progress_ with the front end, and its done callback ends in finishWrite like
  // every other path.
  auto writer = std::make_unique<TThWrite>(c, std::move(target), progress_, sessionBytes,
                                           [this](const std::string& result) { finishWrite(result); });
  TThWrite& w = *writer;
  {
    std::lock_guard lock(pipeMutex_);
    writer_ = std::move(writer);
  }
  phase_ = TBurnPhase::Writing;
  w.Run(); // the write loop on this worker; it ends with finishWrite
}

void TKesBurner::finishWrite(const std::string& result) {
  {
    std::lock_guard lock(pipeMutex_);
    // pipeMutex_ is always taken before resultMutex_, here and in CurrentFileName, so the two
    // locks cannot deadlock.
    std::lock_guard lock2(resultMutex_);
    // The last file name is saved so that CurrentFileName can still report it once the write is no
    // longer active.
    if (cache_) currentFile_ = cache_->CurrentFile();
    lastResult_ = result;
  }
  phase_ = TBurnPhase::Idle;
  // result is captured by value because the event may run after this call returns.
  events_.raise([this, result] {
    if (OnWriteDone) OnWriteDone(result);
  });
}

bool TKesBurner::BuildImageFile(const std::string& path, TImageBuild how) {
  // Same refusal as beginWork. WritingActive is set only when the pipeline starts; on the Quick
  // path, writeImageNow sets it.
  if (progress_.WritingActive) return false;
  releaseThreads();
  ISOFileName = path;
  resetProgress();
  phase_ = TBurnPhase::Preparing;
  // An image has no import and starts at block 0.
  if (!Prepare(true, nullptr)) {
    finishWrite(layout_.Error());
    return false;
  }
  BuildHeaderImage(true, nullptr);
  // The plan shares header_. Resetting header_ here leaves HeaderImage empty until the next
  // BuildHeaderImage.
  TStreamPlan plan = layout_.StreamPlan(header_, WritePostGap);
  header_.reset(); // the stream owns the metadata from here on

  if (how == TImageBuild::Quick) {
    phase_ = TBurnPhase::Writing;
    std::string result = writeImageNow(std::move(plan), path, layout_.SessionStart, progress_,
                                       [this](const std::string& m, int t) { debug(m, t); });
    finishWrite(result);
    // An empty result text means success.
    return result.empty();
  }

  auto target = std::make_unique<TImageFileTarget>(path);
  // The target is opened by the write thread; a regular file (or a path not there yet)
  // takes the files' contents straight from the files.
  struct stat st {};
  // A stat failure (the file is not there yet) or a regular file gives OpenFiles; any other kind
  // of path, such as a device node, gets the contents copied through buffers.
  const bool plainFile = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  // The session size in bytes is handed to the writer.
  const uint64_t sessionBytes = SessionBlocks() * kBlockSize;
  progress_.WritingActive = true;
  // std::function needs a copyable callable, so the move-only unique_ptr travels inside a
  // shared_ptr and is moved out on the worker.
  auto held = std::make_shared<std::unique_ptr<TWriteTarget>>(std::move(target));
  // mutable lets the worker move plan and the target out of its captures.
  startWorker([this, plan = std::move(plan), held, sessionBytes, plainFile]() mutable {
    runPipeline(std::move(plan), std::move(*held), sessionBytes, kChunkDefault, kImageFileBuffers,
                plainFile ? TFileData::OpenFiles : TFileData::Buffers);
  });
  return true;
}

// For example, 3 MiB queued against min(4 MiB cacheSize_, 8 MiB capacity) gives 75. Returns 0
// while no write is active or before the worker has installed the cache.
int TKesBurner::CacheFillPercent() const {
  std::lock_guard lock(pipeMutex_);
  if (!progress_.WritingActive || !cache_) return 0;
  // Measured against the read-ahead in use, which an image file keeps short.
  return static_cast<int>(std::lround(static_cast<double>(cache_->BytesQueued()) * 100.0 /
                                      static_cast<double>(std::min(cacheSize_, cache_->CapacityBytes()))));
}

std::string TKesBurner::CurrentFileName() const {
  std::lock_guard pipe(pipeMutex_);
  // While a write runs, the name is the cache's live one; otherwise it is the name finishWrite
  // saved.
  if (progress_.WritingActive && cache_) return cache_->CurrentFile();
  std::lock_guard lock(resultMutex_);
  return currentFile_;
}

std::string TKesBurner::LastResult() const {
  std::lock_guard lock(resultMutex_);
  return lastResult_;
}

} // namespace vantor::datadisc
