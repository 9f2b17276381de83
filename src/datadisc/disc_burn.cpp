// Writing to the disc in the selected drive: starting a compilation or image burn, and
// the next writable address a new session starts at.

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_target.h"
#include "datadisc/disc_texts.h"
#include "datadisc/iso_structures.h"
#include "datadisc/kes_burner.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

namespace {

// FORMAT UNIT lists for DVD-RW before writing, and the fallback for either form.
constexpr uint8_t kDvdRwSequentialFormat[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
constexpr uint8_t kDvdRwRestrictedFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
constexpr uint8_t kDvdRwFallbackFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};

bool writableCode(uint8_t code) { return code == 2 || code == 3 || code == 5 || (code >= 6 && code <= 12); }
bool testWritable(uint8_t code) { return code == 2 || code == 3 || code == 5 || (code >= 7 && code <= 9); }
const char* nameOf(uint8_t code) { return code < drive::kDiscTypeCount ? drive::DiscTypeNames[code] : "UNKNOWN"; }

} // namespace

void TKesBurner::resetProgress() {
  progress_.AbortRequested = false;
  progress_.BytesWritten = 0;
  driveBufferSize_ = driveBufferFree_ = 0;
  std::lock_guard lock(resultMutex_);
  currentFile_.clear();
  lastResult_.clear();
}

uint32_t TKesBurner::nextWritableAddress() {
  const uint8_t code = DiscType();
  WaitReady(10000, 500);
  SetWriteParametersAs(true, TestWrite, UnderrunProtection, code, true);
  WaitReady(10000, 500);
  // An overwritable disc holds one volume that grows: the new one follows it.
  auto volumeEnd = [this] {
    uint8_t block[kBlockSize];
    for (uint32_t lba = 32; lba >= 16; --lba) {
      if (!Read10(lba, 1, sizeof block, block)) continue;
      if ((block[0] == 1 || block[0] == 2) && std::memcmp(block + 1, "CD001", 5) == 0)
        return platform::getLE32(block + 80);
    }
    return uint32_t{0};
  };
  if (code == 10 || code == 6) return volumeEnd();
  ReadDiscInformation(DiscInformation.data(), static_cast<uint8_t>(DiscInformation.size()));
  uint32_t start = 0;
  bool ok;
  if (code == 7 || code == 8 || code == 9) {
    ok = ReadTrackInfo(1);
    if (ok && TrackInfo.NextWritable != 0) start = TrackInfo.NextWritable;
    // A restricted-overwrite disc without a next writable address is overwritable like a
    // DVD+RW: starting at 0 would write the new session over the one it imports.
    if (code == 8 && start == 0) start = volumeEnd();
  } else {
    ok = ReadTrackInfo(static_cast<uint8_t>(SessionCount() + 1));
    if (ok) start = TrackInfo.NextWritable;
  }
  if (!ok) debug(texts::kNoNextWritable, 0);
  return start > 0xFF000000u ? 0 : start;
}

bool TKesBurner::BurnCompilation() {
  if (progress_.WritingActive) return false;
  releaseThreads();
  resetProgress();
  ReadCapabilities();
  const uint8_t code = DiscType();
  if (!writableCode(code)) {
    finishWrite(texts::kNoMedium);
    return false;
  }
  // A test write on a medium without one would record for real.
  if (TestWrite && !testWritable(code)) {
    finishWrite(texts::format(texts::kNoTestWrite, nameOf(code)));
    return false;
  }
  if (!(code == 6 || code == 8 || code == 10) && DiscStatus() == 2) {
    finishWrite(texts::format(texts::kDiscClosed, nameOf(code)));
    return false;
  }
  if (code == 7 || code == 8 || code == 9) {
    // Only the quick grow of a restricted-overwrite disc keeps what the disc holds; the
    // quick format starts the disc afresh. A burn that is to keep the earlier session
    // (import it, or files already imported from it) stops before anything is erased.
    const auto files = tree_.Files();
    const bool keepEarlier = ImportSessionNumber != 0 ||
                             std::any_of(files.begin(), files.end(), [](const TFEntry* f) { return f->Imported; });
    const bool holdsVolume = keepEarlier && VolumeSpaceSize() != 0;
    const bool grown = code == 8 && FormatUnit(0x11, kDvdRwRestrictedFormat, 12);
    if (!grown && holdsVolume) {
      finishWrite(texts::kCannotGrow);
      return false;
    }
    if (!grown && (code == 8 || !FormatUnit(0x11, kDvdRwSequentialFormat, 12)))
      FormatUnit(0x11, kDvdRwFallbackFormat, 12);
    for (int i = 0; i < 360; ++i) {
      if (ReadDiscInformation(DiscInformation.data(), static_cast<uint8_t>(DiscInformation.size())) ||
          LastSense[12] != 0x04)
        break;
      Sleep(5000);
    }
  }
  MultisessionLookup = true;
  const bool prepared = Prepare(false, lastImportDir_);
  MultisessionLookup = false;
  if (!prepared) {
    finishWrite(layout_.Error());
    return false;
  }
  BuildHeaderImage(false, lastImportDir_);

  TDiscJob job;
  job.Source = TBurnSource::Compilation;
  job.DiscCode = code;
  job.SessionStart = layout_.SessionStart;
  job.SessionBlocks = SessionBlocks();
  job.HeaderCopy = headerCopy_;
  TStreamPlan plan = layout_.StreamPlan(header_, WritePostGap);
  header_.reset();
  if (Verify)
    for (const auto& s : plan)
      if (s.kind == TStreamSegment::Kind::File) job.Verify.push_back(s);
  return startDiscWrite(std::move(plan), std::move(job));
}

bool TKesBurner::BurnImage(const std::string& path) {
  if (progress_.WritingActive) return false;
  releaseThreads();
  resetProgress();
  ReadCapabilities();
  const uint8_t code = DiscType();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  const bool readable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0) ::close(fd);
  if (!readable) {
    finishWrite(texts::format(texts::kCantOpenFile, path.c_str()));
    return false;
  }
  if (!writableCode(code)) {
    finishWrite(texts::kNoMedium);
    return false;
  }
  if (TestWrite && !testWritable(code)) {
    finishWrite(texts::format(texts::kNoTestWrite, nameOf(code)));
    return false;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  TStreamSegment image;
  image.kind = TStreamSegment::Kind::File;
  image.path = path;
  image.bytes = size;
  image.padded = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
  image.block = 0;
  image.lastSource = true;

  TDiscJob job;
  job.Source = TBurnSource::Image;
  job.DiscCode = code;
  job.SessionStart = 0;
  job.SessionBlocks = image.padded / kBlockSize;
  if (Verify) job.Verify.push_back(image);
  TStreamPlan plan{image};
  return startDiscWrite(std::move(plan), std::move(job));
}

bool TKesBurner::startDiscWrite(TStreamPlan plan, TDiscJob job) {
  const size_t chunk = (job.DiscCode == 2 || job.DiscCode == 3) ? kChunkCD : kChunkDefault;
  const uint64_t sessionBytes = job.SessionBlocks * kBlockSize;
  cache_ = std::make_unique<TCacheThread>(std::move(plan), cacheSize_, chunk);
  cache_->Start();
  if (!cache_->WaitPrimed()) {
    finishWrite(cache_->ErrorText());
    cache_.reset();
    return false;
  }
  auto target = std::make_unique<TDiscTarget>(*this, std::move(job));
  writer_ = std::make_unique<TThWrite>(*cache_, std::move(target), progress_, sessionBytes,
                                       [this](const std::string& result) { finishWrite(result); });
  writer_->Start();
  return true;
}

} // namespace vantor::datadisc
