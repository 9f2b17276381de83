// Writing to the disc in the selected drive: starting a compilation or image burn, and
// the next writable address a new session starts at.

#include "datadisc/datadisc_texts.h"
#include "datadisc/disc_target.h"
#include "datadisc/disc_texts.h"
#include "datadisc/iso_structures.h"
#include "datadisc/kes_burner.h"
#include "drive/incomplete_track.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::datadisc {

namespace {

// FORMAT UNIT lists for DVD-RW before writing, and the fallback for either form.
constexpr uint8_t kDvdRwSequentialFormat[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00,
                                                0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
constexpr uint8_t kDvdRwRestrictedFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                                0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
constexpr uint8_t kDvdRwFallbackFormat[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                              0x00, 0x00, 0x54, 0x00, 0x00, 0x10};

using drive::TDiscType;

} // namespace

int16_t ChooseImportSession(drive::TSCSIDevice& d, const TImportRequest& request) {
  using Mode = TImportRequest::Mode;
  switch (request.mode) {
  case Mode::None:
    return 0;
  case Mode::Last:
    return -1;
  case Mode::Number:
    return static_cast<int16_t>(request.number);
  case Mode::Auto:
    break;
  }
  const bool overwritable = drive::isOverwritable(d.DiscType());
  const bool holdsData = d.SessionCount() > 0 && (!overwritable || d.VolumeSpaceSize() > 0);
  return holdsData ? -1 : 0;
}

std::string TKesBurner::incompleteTrackRefusal(TDiscType code) {
  if (drive::isOverwritable(code)) return {};
  const drive::TIncompleteTrack open = drive::FindIncompleteTrack(*this);
  if (!open.found()) return {};
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.2f", static_cast<double>(open.Written) * kBlockSize / 1048576.0);
  return texts::format(drive::CanCloseIncompleteTrack(code) ? texts::kIncompleteTrack
                                                            : texts::kIncompleteTrackNoClose,
                       drive::DiscTypeName(code), mb);
}

void TKesBurner::resetProgress() {
  progress_.AbortRequested = false;
  progress_.BytesWritten = 0;
  driveBufferSize_ = driveBufferFree_ = 0;
  std::lock_guard lock(resultMutex_);
  currentFile_.clear();
  lastResult_.clear();
}

uint32_t TKesBurner::nextWritableAddress() {
  // The address is read by one sequence: no command of another thread between its steps.
  drive::TDeviceGuard guard(*this);
  const TDiscType code = DiscType();
  WaitReady(10000, 500);
  SetWriteParametersClosingDisc(true, TestWrite, UnderrunProtection, code, true);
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
  if (drive::isRandomWritable(code)) return volumeEnd();
  ReadDiscInformation(DiscInformation.data(), static_cast<uint8_t>(DiscInformation.size()));
  uint32_t start = 0;
  bool ok;
  if (drive::isDvdMinusRw(code)) {
    ok = ReadTrackInfo(1);
    if (ok && TrackInfo.NextWritable != 0) start = TrackInfo.NextWritable;
    // A restricted-overwrite disc without a next writable address is overwritable like a
    // DVD+RW: starting at 0 would write the new session over the one it imports.
    if (code == TDiscType::DvdRwRestricted && start == 0) start = volumeEnd();
  } else {
    ok = ReadTrackInfo(static_cast<uint8_t>(SessionCount() + 1));
    if (ok) start = TrackInfo.NextWritable;
  }
  if (!ok) debug(texts::kNoNextWritable, 0);
  return start > 0xFF000000u ? 0 : start;
}

bool TKesBurner::BurnCompilation() {
  if (!beginWork()) return false;
  sessionBlocks_ = 0;
  startWorker([this] { burnCompilationWork(); });
  return true;
}

// On the worker: everything a compilation burn asks of the drive before the first write.
void TKesBurner::burnCompilationWork() {
  ReadCapabilities();
  const TDiscType code = DiscType();
  if (!drive::isWritable(code)) return endWork(texts::kNoMedium);
  // A test write on a medium without one would record for real.
  if (TestWrite && !drive::canTestWrite(code))
    return endWork(texts::format(texts::kNoTestWrite, drive::DiscTypeName(code)));
  if (!drive::isOverwritable(code) && DiscStatus() == 2)
    return endWork(texts::format(texts::kDiscClosed, drive::DiscTypeName(code)));
  // Its session cannot be imported and its next writable address is no place for a new one.
  if (const std::string refusal = incompleteTrackRefusal(code); !refusal.empty()) return endWork(refusal);
  if (ImportChoice) ImportSessionNumber = ChooseImportSession(*this, *ImportChoice);
  if (drive::isDvdMinusRw(code)) {
    // Only the quick grow of a restricted-overwrite disc keeps what the disc holds; the
    // quick format starts the disc afresh. A burn that is to keep the earlier session
    // (import it, or files already imported from it) stops before anything is erased.
    const auto files = tree_.Files();
    const bool keepEarlier =
        ImportSessionNumber != 0 ||
        std::any_of(files.begin(), files.end(), [](const TFEntry* f) { return f->Imported; });
    const bool holdsVolume = keepEarlier && VolumeSpaceSize() != 0;
    const bool grown = code == TDiscType::DvdRwRestricted && FormatUnit(0x11, kDvdRwRestrictedFormat, 12);
    if (!grown && holdsVolume) return endWork(texts::kCannotGrow);
    drive::TDeviceGuard guard(*this); // the waits read the sense data of the format
    if (!grown && (code == TDiscType::DvdRwRestricted || !FormatUnit(0x11, kDvdRwSequentialFormat, 12)))
      FormatUnit(0x11, kDvdRwFallbackFormat, 12);
    for (int i = 0; i < 360; ++i) {
      if (ReadDiscInformation(DiscInformation.data(), static_cast<uint8_t>(DiscInformation.size())) ||
          !LastNotReady())
        break;
      if (progress_.AbortRequested) return endWork(texts::kAborted);
      Sleep(5000);
    }
  }
  if (progress_.AbortRequested) return endWork(texts::kAborted);
  MultisessionLookup = true;
  const bool prepared = Prepare(false, lastImportDir_);
  MultisessionLookup = false;
  if (!prepared) return endWork(layout_.Error());
  if (progress_.AbortRequested) return endWork(texts::kAborted);
  // A growing disc's readers find the newest volume through blocks 16 (the header copy)
  // and 256 (the UDF anchor). Block 256 may only be taken over when it already is an
  // anchor: in a volume without UDF it holds that volume's own directories or files.
  const bool grows = code == TDiscType::DvdPlusRw || drive::isDvdMinusRw(code) || code == TDiscType::DvdRam;
  std::vector<uint8_t> udfAnchor;
  if (layout_.Udf != TUdfRevision::None && grows && layout_.SessionStart > 0) {
    uint8_t block[kBlockSize];
    const bool anchor = Read10(kUdfAnchorBlock, 1, sizeof block, block) &&
                        udfTagValid(block, kUdfTagAnchor) && platform::getLE32(block + 12) == kUdfAnchorBlock;
    if (!anchor) return endWork(texts::format(texts::kUdfCannotGrow, drive::DiscTypeName(code)));
    udfAnchor = layout_.UdfAnchorAt(kUdfAnchorBlock);
  }
  BuildHeaderImage(false, lastImportDir_);

  TDiscJob job;
  job.Source = TBurnSource::Compilation;
  job.DiscType = code;
  job.SessionStart = layout_.SessionStart;
  job.SessionBlocks = SessionBlocks();
  job.HeaderCopy = headerCopy_;
  job.UdfAnchor = std::move(udfAnchor);
  TStreamPlan plan = layout_.StreamPlan(header_, WritePostGap);
  header_.reset();
  if (Verify)
    for (const auto& s : plan)
      if (s.kind == TStreamSegment::Kind::File || s.kind == TStreamSegment::Kind::Disc)
        job.Verify.push_back(s);
  startDiscWrite(std::move(plan), std::move(job));
}

bool TKesBurner::BurnImage(const std::string& path) {
  if (progress_.WritingActive) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  const bool readable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0) ::close(fd);
  if (!readable) {
    releaseThreads();
    resetProgress();
    finishWrite(texts::format(texts::kCantOpenFile, path.c_str()));
    return false;
  }
  if (!beginWork()) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  TStreamSegment image;
  image.kind = TStreamSegment::Kind::File;
  image.path = path;
  image.bytes = size;
  image.padded = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
  image.block = 0;
  image.lastSource = true;
  // An image is written as it stands, without a post-gap: its blocks are the session.
  sessionBlocks_ = image.padded / kBlockSize;
  startWorker([this, image] { burnImageWork(image); });
  return true;
}

void TKesBurner::burnImageWork(TStreamSegment image) {
  ReadCapabilities();
  const TDiscType code = DiscType();
  if (!drive::isWritable(code)) return endWork(texts::kNoMedium);
  if (const std::string refusal = incompleteTrackRefusal(code); !refusal.empty()) return endWork(refusal);
  if (TestWrite && !drive::canTestWrite(code))
    return endWork(texts::format(texts::kNoTestWrite, drive::DiscTypeName(code)));
  if (progress_.AbortRequested) return endWork(texts::kAborted);
  TDiscJob job;
  job.Source = TBurnSource::Image;
  job.DiscType = code;
  job.SessionStart = 0;
  job.SessionBlocks = image.padded / kBlockSize;
  if (Verify) job.Verify.push_back(image);
  TStreamPlan plan{image};
  startDiscWrite(std::move(plan), std::move(job));
}

void TKesBurner::startDiscWrite(TStreamPlan plan, TDiscJob job) {
  const size_t chunk = drive::isWritableCD(job.DiscType) ? kChunkCD : kChunkDefault;
  const uint64_t sessionBytes = job.SessionBlocks * kBlockSize;
  runPipeline(std::move(plan), std::make_unique<TDiscTarget>(*this, std::move(job)), sessionBytes, chunk,
              SIZE_MAX, TFileData::Buffers);
}

} // namespace vantor::datadisc
