#include "datadisc/kes_burner.h"

#include "datadisc/image_file_target.h"
#include "datadisc/iso_structures.h"
#include "datadisc/quick_image_writer.h"
#include "platform/dispatcher.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace vantor::datadisc {

namespace {
constexpr uint64_t kMinCache = 2u << 20;
constexpr size_t kHeaderCopyBytes = 64 * 1024;
} // namespace

TKesBurner::TKesBurner() {
  DoDebug = true;
  DateCreation = DateModification = DateEffective = DateExpiration = std::chrono::system_clock::now();
  tree_.OnAddFile = [this](std::string_view path, std::string& l, std::string& s, TDateTime& d, uint32_t a,
                           uint64_t size, bool& skip) {
    if (OnAddFile) OnAddFile(path, l, s, d, a, size, skip);
  };
  tree_.OnAddDir = [this](std::string& l, std::string& s, bool& skip) {
    if (OnAddDir) OnAddDir(l, s, skip);
  };
  tree_.OnDebugMessage = [this](const std::string& m, int t) { debug(m, t); };
  tree_.OnBeep = [this] {
    if (OnBeep) OnBeep();
  };
}

TKesBurner::~TKesBurner() {
  AbortWrite();
  releaseThreads();
}

void TKesBurner::debug(const std::string& message, int type) {
  DebugMessage(message, static_cast<uint8_t>(type));
}

void TKesBurner::SetCacheSize(uint64_t bytes) {
  cacheSize_ = bytes < kMinCache ? kMinCache : bytes / kBlockSize * kBlockSize;
}

void TKesBurner::ClearCompilation(uint32_t maxFiles, uint32_t maxDirs) {
  tree_.ClearCompilation(maxFiles, maxDirs);
  header_.reset();
  headerCopy_.clear();
}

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
  o.WritePostGap = WritePostGap;
  o.Bootable = Bootable;
  o.BootImagePath = BootImagePath;
  return o;
}

bool TKesBurner::Prepare(bool forImage, TDEntry* importDir) {
  DoDebug = false;
  lastForImage_ = forImage;
  lastImportDir_ = importDir;
  // A disc session starts at the drive's next writable address and lists the files of
  // the session it continues; an image always starts at block 0.
  uint32_t sessionStart = 0;
  if (!forImage) {
    if (MultisessionLookup) sessionStart = nextWritableAddress();
    if (ImportSessionNumber != 0) ImportSession(ImportSessionNumber, importDir);
  }
  if (!layout_.Prepare(tree_, volumeOptions(), sessionStart)) {
    debug(layout_.Error(), 4);
    return false;
  }
  if (Bootable && !layout_.Bootable) Bootable = false;
  return true;
}

bool TKesBurner::BuildHeaderImage(bool forImage, TDEntry* importDir) {
  lastForImage_ = forImage;
  lastImportDir_ = importDir;
  header_ = layout_.BuildHeaderImage(tree_, volumeOptions());
  const size_t n = std::min(header_->size(), kHeaderCopyBytes);
  headerCopy_.assign(kHeaderCopyBytes, 0xFF);
  std::copy_n(header_->begin(), n, headerCopy_.begin());
  tree_.Prepared = true;
  DoDebug = true;
  return true;
}

const std::vector<uint8_t>& TKesBurner::HeaderImage() const {
  static const std::vector<uint8_t> empty;
  return header_ ? *header_ : empty;
}

void TKesBurner::releaseThreads() {
  writer_.reset();
  cache_.reset();
}

void TKesBurner::WaitForWrite() {
  if (writer_) writer_->Join();
}

void TKesBurner::finishWrite(const std::string& result) {
  {
    std::lock_guard lock(resultMutex_);
    if (cache_) currentFile_ = cache_->CurrentFile();
    lastResult_ = result;
  }
  platform::dispatcher().send([this, result] {
    if (OnWriteDone) OnWriteDone(result);
  });
}

bool TKesBurner::BuildImageFile(const std::string& path, TImageBuild how) {
  if (progress_.WritingActive) return false;
  releaseThreads();
  ISOFileName = path;
  progress_.AbortRequested = false;
  progress_.BytesWritten = 0;
  {
    std::lock_guard lock(resultMutex_);
    currentFile_.clear();
    lastResult_.clear();
  }
  if (!Prepare(true, nullptr)) {
    finishWrite(layout_.Error());
    return false;
  }
  BuildHeaderImage(true, nullptr);
  TStreamPlan plan = layout_.StreamPlan(header_, WritePostGap);
  header_.reset(); // the stream owns the metadata from here on

  if (how == TImageBuild::Quick) {
    std::string result = writeImageNow(std::move(plan), path, layout_.SessionStart, progress_,
                                       [this](const std::string& m, int t) { debug(m, t); });
    finishWrite(result);
    return result.empty();
  }

  auto target = std::make_unique<TImageFileTarget>(path);
  // The target is opened by the write thread; a regular file (or a path not there yet)
  // takes the files' contents straight from the files.
  struct stat st {};
  const bool plainFile = stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  cache_ = std::make_unique<TCacheThread>(std::move(plan), cacheSize_, kChunkDefault, kImageFileBuffers,
                                          plainFile ? TFileData::OpenFiles : TFileData::Buffers);
  cache_->Start();
  if (!cache_->WaitPrimed()) {
    finishWrite(cache_->ErrorText());
    cache_.reset();
    return false;
  }
  const uint64_t sessionBytes = SessionBlocks() * kBlockSize;
  writer_ = std::make_unique<TThWrite>(*cache_, std::move(target), progress_, sessionBytes,
                                       [this](const std::string& result) { finishWrite(result); });
  writer_->Start();
  return true;
}

int TKesBurner::CacheFillPercent() const {
  if (!progress_.WritingActive || !cache_) return 0;
  // Measured against the read-ahead in use, which an image file keeps short.
  return static_cast<int>(std::lround(static_cast<double>(cache_->BytesQueued()) * 100.0 /
                                      static_cast<double>(std::min(cacheSize_, cache_->CapacityBytes()))));
}

std::string TKesBurner::CurrentFileName() const {
  if (progress_.WritingActive && cache_) return cache_->CurrentFile();
  std::lock_guard lock(resultMutex_);
  return currentFile_;
}

std::string TKesBurner::LastResult() const {
  std::lock_guard lock(resultMutex_);
  return lastResult_;
}

} // namespace vantor::datadisc
