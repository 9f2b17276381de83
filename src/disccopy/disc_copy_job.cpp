/*
 * Copies a disc, or a folder such as a mounted disc, onto a blank disc on a worker thread. `start`
 * checks the request and starts `run`, which calls `copy`. `copy` selects the drives, makes a
 * working folder, probes the source and chooses a route. The routes are: a sector-exact image,
 * files extracted and then compiled (burned directly or through an image), files streamed straight
 * from a second drive, or audio tracks saved as WAV files. Every route ends in `burnWith`, which
 * starts a burner and sleeps on `wake_` until a completion handler from `installHandlers` sets
 * `burnDone_`. `mutex_` guards the shared results, and `stage_` tells `Buffers` and `sample` which
 * burner to poll.
 */
#include "disccopy/disc_copy_job.h"

#include "audiodisc/audio_burn_jobs.h"
#include "audiodisc/audio_extract.h"
#include "audiodisc/cd_reader.h"
#include "audiodisc/wav_file.h"
#include "datadisc/burn_jobs.h"
#include "disccopy/copy_texts.h"
#include "disccopy/sector_copy.h"
#include "drive/disc_wait.h"
#include "drive/drive_choice.h"
#include "platform/app_paths.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantor::disccopy {

namespace {

using platform::Severity;

// One data block; every conversion between bytes and blocks here uses it.
constexpr uint64_t kBlock = 2048;
constexpr uint32_t kAudioPiece = 240; // sectors per read of a track: progress and cancel stay prompt


std::string mb(uint64_t bytes) {
  char text[32];
  // Binary megabytes with two decimals: 3145728 bytes gives "3.00".
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// The bytes of the files below a folder of an imported tree.
uint64_t treeBytes(const datadisc::TDEntry* dir) {
  uint64_t total = 0;
  for (const datadisc::TFEntry* e = dir->FirstChild; e; e = e->NextEntry)
    total += e->SubDir ? treeBytes(e->SubDir) : e->EntrySize;
  return total;
}

} // namespace

TDiscCopyJob::TDiscCopyJob(TCopyRequest request) : request_(std::move(request)) {}

TDiscCopyJob::~TDiscCopyJob() {
  silence();
  events_.close();
  {
    // A burner call under way returns first; no new one starts after this.
    std::lock_guard start(startMutex_);
    // Set under `startMutex_`, so `burnWith` either sees it before starting a burner or has
    // already returned from `begin()` before the burners are stopped below.
    abort_ = true;
    cancel_ = true;
  }
  // The burners' threads end first, so nothing writes into the working folder when the
  // worker wakes up and removes it. Their completions are dropped: the worker is woken here.
  target_.AbortAndWait();
  source_.AbortAndWait();
  audio_.AbortAndWait();
  {
    std::lock_guard lock(mutex_); // a worker about to wait sees abort_, one waiting is woken
  }
  wake_.notify_all();
  // The worker then runs `run`, sees `abort_` and returns without reporting an outcome.
  if (worker_.joinable()) worker_.join();
}

TSourceKind TDiscCopyJob::SourceKind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

// Each accessor returns a copy taken under `mutex_`, because the worker writes these fields while
// the front end reads them.
std::vector<uint32_t> TDiscCopyJob::UnreadableSectors() const {
  std::lock_guard lock(mutex_);
  return unreadable_;
}

fs::path TDiscCopyJob::WorkFolder() const {
  std::lock_guard lock(mutex_);
  return workPath_;
}

bool TDiscCopyJob::start() {
  if (running()) return false;
  std::string refusal;
  std::error_code ec;
  // Checked before `markStarted` but reported after it, so a refused request still appears as a
  // started job that failed. `symlink_status` reports anything other than not_found as existing,
  // including a dangling link or a failed lookup.
  if (request_.Mode == TCopyMode::Direct && !request_.KeepImage.empty())
    refusal = texts::kKeepImageDirect;
  else if (!request_.KeepImage.empty() &&
           fs::symlink_status(request_.KeepImage, ec).type() != fs::file_type::not_found)
    refusal = texts::format(texts::kKeepImageExists, request_.KeepImage.c_str());
  markStarted();
  if (!refusal.empty()) {
    finish({platform::JobOutcome::Failed, refusal});
    return false;
  }
  installHandlers();
  cancel_ = false;
  // A previous worker has already finished its copy; joining it frees the thread object before it
  // is reused.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this] { run(); });
  return true;
}

// The exact read takes `cancel_` itself; the two burners must be told through `AbortWrite`.
void TDiscCopyJob::cancel() {
  markCancelRequested();
  cancel_ = true;
  target_.AbortWrite();
  audio_.AbortWrite();
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

void TDiscCopyJob::installHandlers() {
  target_.OnDebugMessage = [this](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    report(datadisc::TBurnerJob::SeverityOf(text, type), text);
  };
  // Reading the source names every file it extracts: only its failures are news.
  source_.OnDebugMessage = [this](drive::TSCSIDevice*, const std::string& text, uint8_t type) {
    // Only errors are raised above Debug, so the file-by-file messages of an extraction stay
    // quiet.
    report(type == drive::kDebugError ? Severity::Error : Severity::Debug, text);
  };
  // Each completion records its error text and wakes `burnWith`, which waits on `burnDone_`.
  target_.OnWriteDone = [this](const std::string& error) {
    std::lock_guard lock(mutex_);
    burnDone_ = true;
    burnError_ = error;
    wake_.notify_all();
  };
  audio_.OnWriteDone = [this](audiodisc::TKesAudioCDBurner*, uint16_t, bool withError) {
    std::lock_guard lock(mutex_);
    burnDone_ = true;
    burnError_ = withError ? audio_.ResultText() : std::string();
    // The audio error comes from the burner's result text, or from its last error text when the
    // result is empty.
    if (withError && burnError_.empty()) burnError_ = audio_.LastErrorText();
    wake_.notify_all();
  };
}

void TDiscCopyJob::run() {
  std::string error;
  try {
    error = copy();
  } catch (const std::exception& e) {
    // An exception anywhere in a copy becomes its failure text, so `finish` is still reached.
    error = e.what();
  }
  work_.Remove();
  {
    std::lock_guard lock(mutex_);
    workPath_.clear();
  }
  // Back to `Own`, so `Buffers` and `sample` stop polling burners that are no longer in use.
  stage_ = Stage::Own;
  // The destructor is running: no outcome is reported to a job that is being torn down.
  if (abort_) return;
  if (error.empty()) {
    report(Severity::Info, texts::kDone);
    finish({});
  } else if (cancelRequested()) {
    finish({platform::JobOutcome::Cancelled, texts::kAborted});
  } else {
    finish({platform::JobOutcome::Failed, error});
  }
}

std::string TDiscCopyJob::prepareDrives() {
  std::string error;
  // The target's transport is always needed; the source drive's only when the source is not a
  // folder.
  if (!drive::StartTransport(target_, error)) return error;
  const std::string targetLine = drive::FindDriveLine(target_.DeviceList, request_.TargetDrive);
  if (targetLine.empty()) return texts::format(texts::kNoDrive, request_.TargetDrive.c_str());
  targetName_ = drive::DriveNameOf(targetLine);
  if (!request_.SourceFolder.empty()) {
    std::error_code ec;
    if (!fs::is_directory(request_.SourceFolder, ec))
      return texts::format(texts::kNoSourceFolder, request_.SourceFolder.c_str());
    // A mounted disc in the target drive itself.
    const std::string drive = OpticalDriveOf(request_.SourceFolder);
    sourceName_ = drive.empty() ? request_.SourceFolder.string() : drive;
    // Drive lines are compared, so a folder on a mounted disc in the target drive counts as one
    // drive.
    oneDrive_ = !drive.empty() && drive::FindDriveLine(target_.DeviceList, drive) == targetLine;
  } else {
    if (!drive::StartTransport(source_, error)) return error;
    const std::string sourceLine = drive::FindDriveLine(source_.DeviceList, request_.SourceDrive);
    if (sourceLine.empty()) return texts::format(texts::kNoDrive, request_.SourceDrive.c_str());
    sourceName_ = drive::DriveNameOf(sourceLine);
    oneDrive_ = sourceLine == targetLine;
  }
  // Refused before anything is read or selected: one drive cannot read and write at once.
  if (oneDrive_ && request_.Mode == TCopyMode::Direct)
    return texts::format(texts::kDirectOnOneDrive, targetName_.c_str());
  if (!drive::SelectDriveLine(target_, targetLine, error)) return error;
  if (request_.SourceFolder.empty() &&
      !drive::SelectDriveLine(source_, drive::FindDriveLine(source_.DeviceList, request_.SourceDrive), error))
    return error;
  target_.SetWriteSpeed(request_.WriteSpeed);
  target_.Verify = request_.Verify;
  return {};
}

std::string TDiscCopyJob::copy() {
  if (std::string error = prepareDrives(); !error.empty()) return error;
  // With no temporary folder requested, the working folder goes below the platform cache folder.
  const fs::path parent = request_.TempFolder.empty() ? platform::cacheFolder() : request_.TempFolder;
  if (std::string error = work_.Create(parent, "vantor-copy"); !error.empty())
    return texts::format(texts::kCantCreateWork, parent.c_str(), error.c_str());
  {
    std::lock_guard lock(mutex_);
    workPath_ = work_.Path();
  }

  if (!request_.SourceFolder.empty()) {
    {
      std::lock_guard lock(mutex_);
      kind_ = TSourceKind::Data;
    }
    // A folder source skips probing; the copy's volume label is the folder's last name.
    return copyFiles(request_.SourceFolder, request_.SourceFolder.filename().string());
  }

  setPhase(texts::kPhaseReading);
  disc_ = ProbeSource(source_);
  {
    std::lock_guard lock(mutex_);
    kind_ = disc_.Kind;
  }
  const char* source = sourceName_.c_str();
  // The probe result decides the route. Refusals return at once, audio has its own route, and data
  // routes continue below.
  switch (disc_.Kind) {
  case TSourceKind::NoDisc:
    return texts::format(texts::kNoDisc, source);
  case TSourceKind::Blank:
    return texts::format(texts::kBlankSource, source);
  case TSourceKind::Unreadable:
    return texts::format(texts::kUnreadableSource, source, disc_.Error.c_str());
  case TSourceKind::Mixed:
    return texts::format(texts::kMixedSource, source);
  case TSourceKind::Audio:
    return copyAudio();
  case TSourceKind::MultiSession:
    if (request_.Mode == TCopyMode::Exact) {
      report(Severity::Info, texts::format(texts::kMultisession, source, disc_.Sessions));
      // An exact copy is turned into a copy through an image, which then takes the file route
      // below.
      request_.Mode = TCopyMode::ViaImage;
    }
    break;
  case TSourceKind::Data:
    if (request_.Mode == TCopyMode::Exact) return copyExact(imagePath());
    break;
  }
  // Two drives: the files go from one disc to the other as they are read.
  if (request_.Mode == TCopyMode::Direct && !oneDrive_) return copyFilesWhileReading();
  fs::path root;
  // Otherwise the files are first extracted into the working folder and then compiled like a
  // folder source.
  if (std::string error = readFilesOffDisc(root); !error.empty()) return error;
  return copyFiles(root, disc_.VolumeLabel);
}

// Builds the target compilation from the source disc's imported tree without copying any file
// locally. Each file entry points at its extent on the source, and the burn reads it through
// `reader`. A link gets no source extent. The target is checked before the write, as in the other
// routes.
std::string TDiscCopyJob::copyFilesWhileReading() {
  source_.ClearCompilation(600000, 65535);
  if (!source_.ImportSession(-1, nullptr))
    return texts::format(texts::kUnreadableSource, sourceName_.c_str(), "its files cannot be listed");
  target_.ClearCompilation(600000, 65535);
  target_.SetRockRidge(true);
  target_.SkipUnreadableFiles = false;
  // The write pipeline's cache thread reads the source drive through this, in pieces that
  // fit the transfer buffer; the source device is used by nothing else meanwhile.
  auto reader = std::make_shared<const datadisc::TBlockSource>(
      [this](uint32_t lba, uint32_t blocks, uint8_t* dst, std::string& error) {
        for (uint32_t done = 0; done < blocks;) {
          // Reads of at most 31 blocks: 100 blocks become 31, 31, 31 and 7. The byte count and the
          // buffer offset are both n or done times 2048.
          const uint32_t n = std::min<uint32_t>(31, blocks - done);
          if (!source_.Read10(lba + done, static_cast<uint16_t>(n), n * 2048, dst + size_t{done} * 2048)) {
            // A read failure without a drive message still gives a non-empty error text.
            error = source_.LastErrorText.empty() ? "read error" : source_.LastErrorText;
            return false;
          }
          done += n;
        }
        return true;
      });
  datadisc::TCompilationTree& tree = target_.Tree();
  const auto recordOf = [](const datadisc::TFEntry& e) {
    datadisc::TSearchRec rec;
    rec.Name = e.LongName;
    rec.Attr = e.EntryAttr;
    rec.Size = e.EntrySize;
    rec.Time = e.EntryDate;
    rec.TimeValid = true;
    rec.Mode = e.Mode;
    rec.Uid = e.Uid;
    rec.Gid = e.Gid;
    rec.AccessTime = e.AccessDate;
    rec.ChangeTime = e.ChangeDate;
    rec.Device = e.Device; // names of one extent stay one file
    rec.Inode = e.Inode;
    rec.LinkTarget = e.LinkTarget;
    return rec;
  };
  std::vector<std::pair<const datadisc::TDEntry*, datadisc::TDEntry*>> folders{
      {source_.Tree().Root(), tree.Root()}};
  while (!folders.empty()) {
    auto [from, to] = folders.back();
    folders.pop_back();
    for (const datadisc::TFEntry* e = from->FirstChild; e; e = e->NextEntry) {
      if (stopping()) return texts::kAborted;
      if (e->SubDir) {
        // A folder the tree refuses is skipped together with everything below it.
        if (datadisc::TDEntry* d = tree.AddDirEntry(to, recordOf(*e))) folders.emplace_back(e->SubDir, d);
        continue;
      }
      if (!tree.AddFileEntry(to, recordOf(*e), false, 0, {})) continue;
      // The added entry is looked up by name, to attach where its data comes from.
      if (datadisc::TFEntry* added = tree.FindInDir(to, e->LongName); added && !added->IsLink()) {
        added->SourceDisc = reader;
        added->SourceExtent = e->IsoExtent;
      }
    }
  }
  // One directory, the root, and no files means nothing was imported.
  if (target_.FileCount() == 0 && target_.DirCount() <= 1) return texts::kNothingToCopy;
  target_.IdVolume = disc_.VolumeLabel.empty() ? "MyVolume" : disc_.VolumeLabel;
  target_.DateCreation = target_.DateModification = std::chrono::system_clock::now();
  // A fresh session with no import of the target's old sessions, and the disc closed afterwards.
  target_.ImportChoice = datadisc::TImportRequest{datadisc::TImportRequest::Mode::None, 0};
  target_.MultisessionLookup = false;
  target_.ImportSessionNumber = 0;
  target_.FinalizeDisc = true;
  if (!target_.Prepare(true, nullptr)) return texts::kNothingToCopy;
  // The size of the prepared session, which is what the target must hold.
  const uint64_t bytes = target_.SessionBlocks() * kBlock;
  if (std::string error = checkTarget(bytes); !error.empty()) return error;
  setPhase(texts::kPhaseWriting, "bytes", bytes);
  report(Severity::Info, texts::format(texts::kWritingWhileReading, targetName_.c_str(), sourceName_.c_str(),
                                       mb(bytes).c_str()));
  return burnWith([&] { return target_.BurnCompilation(); }, Stage::DataBurner);
}

std::string TDiscCopyJob::imagePath() const {
  // A kept image goes where the user named it; otherwise it stays in the working folder and is
  // removed with it.
  return request_.KeepImage.empty() ? (work_.Path() / "copy.iso").string() : request_.KeepImage.string();
}

std::string TDiscCopyJob::copyExact(const std::string& image) {
  const uint32_t blocks = disc_.DataBlocks;
  const uint64_t bytes = uint64_t{blocks} * kBlock;
  if (std::string error = CheckFreeSpace(fs::path(image).parent_path(), bytes); !error.empty()) return error;
  // With two drives the target is checked before a long read, not after it.
  if (!oneDrive_)
    if (std::string error = checkTarget(bytes); !error.empty()) return error;

  // `O_EXCL` never overwrites an existing file.
  const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return texts::format(texts::kCantWriteImage, image.c_str(), std::strerror(errno));
  const bool kept = !request_.KeepImage.empty();
  // Only a kept image is deleted on failure; an image in the working folder goes when `run`
  // removes that folder.
  const auto drop = [&](std::string error) {
    if (kept) ::unlink(image.c_str());
    return error;
  };
  setPhase(texts::kPhaseReading, "blocks", blocks);
  report(Severity::Info, texts::format(texts::kReadingDataTrack, sourceName_.c_str(), mb(bytes).c_str()));
  blocksRead_ = 0;
  stage_ = Stage::ExactRead;
  const TSectorCopyResult read =
      CopySectors(source_, disc_.DataStart, blocks, fd, request_.ReadTries, cancel_, blocksRead_);
  stage_ = Stage::Own;
  setProgress(blocksRead_, blocks);
  if (read.Cancelled) {
    ::close(fd);
    return drop(texts::kAborted);
  }
  if (!read.Error.empty()) {
    ::close(fd);
    return drop(texts::format(texts::kSourceLost, read.Error.c_str()));
  }
  // Blocks past the end of the volume (the run-out of a track written track at once)
  // hold no data of the disc; unreadable ones there end the image. Any other block that
  // cannot be read fails the copy: a hole filled with zeros would be a damaged copy.
  std::vector<uint32_t> bad, tail;
  for (uint32_t lba : read.Unreadable)
    (disc_.VolumeBlocks && lba - disc_.DataStart >= disc_.VolumeBlocks ? tail : bad).push_back(lba);
  if (!bad.empty() || read.TooMany) {
    ::close(fd);
    {
      std::lock_guard lock(mutex_);
      // The full list, run-out blocks included, is kept for `UnreadableSectors`.
      unreadable_ = read.Unreadable;
    }
    if (read.TooMany)
      return drop(texts::format(texts::kTooManyBadSectors, static_cast<unsigned>(read.Unreadable.size()),
                                sourceName_.c_str(), std::to_string(read.Unreadable.front()).c_str()));
    return drop(texts::format(texts::kBadSectors, static_cast<unsigned>(bad.size()), sourceName_.c_str(),
                              texts::BlockList(bad).c_str()));
  }
  uint64_t length = bytes;
  if (!tail.empty()) {
    // The image ends at the first unreadable run-out block. With `DataStart` 0, blocks 1010 and
    // tail starting at 1005, length is 1005 * 2048 and 5 blocks are reported as cut.
    length = uint64_t{tail.front() - disc_.DataStart} * kBlock;
    report(Severity::Debug, texts::format(texts::kRunOutCut,
                                          static_cast<unsigned>(blocks - (tail.front() - disc_.DataStart))));
  }
  // Shrinking the file drops the run-out. Without a tail, it sets the image to the full read size.
  const bool sized = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  const int closed = ::close(fd);
  if (!sized || closed != 0)
    return drop(texts::format(texts::kCantWriteImage, image.c_str(), std::strerror(errno)));

  // On one drive the source tray opens now, and the write waits for a blank disc in it.
  if (oneDrive_)
    if (std::string error = waitForBlankDisc(); !error.empty()) return error;
  // Checked again with the final length: the disc may have changed during the read, or the image
  // may have become shorter.
  if (std::string error = checkTarget(length); !error.empty()) return error;
  target_.FinalizeDisc = true;
  setPhase(texts::kPhaseWriting, "bytes", length);
  report(Severity::Info, texts::format(texts::kWriting, targetName_.c_str(), mb(length).c_str()));
  return burnWith([&] { return target_.BurnImage(image); }, Stage::DataBurner);
}

std::string TDiscCopyJob::readFilesOffDisc(fs::path& root) {
  source_.ClearCompilation(600000, 65535);
  if (!source_.ImportSession(-1, nullptr))
    return texts::format(texts::kUnreadableSource, sourceName_.c_str(), "its files cannot be listed");
  const datadisc::TDEntry* top = source_.Tree().Root();
  const uint64_t total = treeBytes(top);
  // The files, and beside them the image when one is built.
  const uint64_t need = request_.Mode == TCopyMode::Direct ? total : total * 2 + (1u << 20) * 8;
  if (std::string error = CheckFreeSpace(work_.Path(), need); !error.empty()) return error;
  // With two drives the blank disc is checked before the files are read, not after.
  if (!oneDrive_)
    if (std::string error = checkTarget(total); !error.empty()) return error;

  root = work_.Path() / "files";
  setPhase(texts::kPhaseReading, "bytes", total);
  report(Severity::Info, texts::format(texts::kReadingFiles, sourceName_.c_str(), mb(total).c_str()));
  uint64_t done = 0;
  std::error_code ec;
  // Depth first with an explicit stack: an imported tree is at most 64 levels deep, but a
  // stack of our own costs nothing.
  std::vector<std::pair<const datadisc::TDEntry*, fs::path>> folders{{top, root}};
  while (!folders.empty()) {
    auto [dir, path] = folders.back();
    folders.pop_back();
    // Each folder is created even when empty, so the later walk in `copyFiles` finds and keeps it.
    fs::create_directories(path, ec);
    if (ec) return texts::format(texts::kCantWriteImage, path.c_str(), ec.message().c_str());
    for (const datadisc::TFEntry* e = dir->FirstChild; e; e = e->NextEntry) {
      if (stopping()) return texts::kAborted;
      const fs::path to = path / e->LongName;
      if (e->SubDir) {
        folders.emplace_back(e->SubDir, to);
        continue;
      }
      setItem(e->LongName);
      if (!source_.ExtractFile(e, to.string()))
        return texts::format(texts::kCantExtract, e->LongName.c_str());
      // Progress counts file sizes, matching the total from `treeBytes`.
      done += e->EntrySize;
      setProgress(done, total);
    }
  }
  return {};
}

// Compiles the folder as the root of a new disc. A direct copy burns the compilation at once.
// Otherwise the compilation is built into an image file, a blank disc is awaited when there is one
// drive, and the image is burned.
std::string TDiscCopyJob::copyFiles(const fs::path& root, const std::string& label) {
  target_.ClearCompilation(600000, 65535);
  target_.SetRockRidge(true);
  // The source root becomes the root of the copy: its files and folders (hidden ones too,
  // whatever their archive bit) land at the top, not under the path of a mount point.
  target_.SetKeepLastFolderOnly(false);
  target_.SkipUnreadableFiles = false; // a copy that leaves files out is not a copy
  target_.AddFolder("\\", root.string(), false, false, true, 63, "*.*");
  // A folder walk leaves empty folders out; a copy keeps them.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e;
    if (!it->is_directory(e) || it->is_symlink(e) || !fs::is_empty(it->path(), e)) continue;
    std::string path;
    // The path is written with backslashes from the root: root/a/b becomes "\a\b".
    for (const fs::path& part : fs::relative(it->path(), root, e)) path += "\\" + part.string();
    target_.ForceDir(path);
  }
  if (target_.FileCount() == 0 && target_.DirCount() <= 1) return texts::kNothingToCopy;
  // Longer labels are cut to their first 32 characters.
  target_.IdVolume = label.empty() ? "MyVolume" : label.substr(0, 32);
  target_.DateCreation = target_.DateModification = std::chrono::system_clock::now();
  target_.ImportChoice = datadisc::TImportRequest{datadisc::TImportRequest::Mode::None, 0};
  target_.MultisessionLookup = false;
  target_.ImportSessionNumber = 0;
  target_.FinalizeDisc = true;
  if (!target_.Prepare(true, nullptr)) return texts::kNothingToCopy;
  const uint64_t bytes =
      target_.SessionBlocks() ? target_.SessionBlocks() * kBlock : target_.VolumeBlocks() * kBlock;

  if (request_.Mode == TCopyMode::Direct) {
    if (std::string error = checkTarget(bytes); !error.empty()) return error;
    setPhase(texts::kPhaseWriting, "bytes", bytes);
    report(Severity::Info, texts::format(texts::kWriting, targetName_.c_str(), mb(bytes).c_str()));
    return burnWith([&] { return target_.BurnCompilation(); }, Stage::DataBurner);
  }
  const std::string image = imagePath();
  if (std::string error = CheckFreeSpace(fs::path(image).parent_path(), bytes); !error.empty()) return error;
  if (!oneDrive_)
    if (std::string error = checkTarget(bytes); !error.empty()) return error;
  // The image being built is named as excluded from the compilation.
  target_.SetExcludedFile(image);
  setPhase(texts::kPhaseBuilding, "bytes", bytes);
  report(Severity::Info, texts::format(texts::kBuilding, mb(bytes).c_str()));
  // While true, `Buffers` reports no buffers and `sample` shows the Building phase.
  building_ = true;
  std::string error = burnWith([&] { return target_.BuildImageFile(image); }, Stage::DataBurner);
  building_ = false;
  if (!error.empty()) return error;
  if (oneDrive_)
    if (error = waitForBlankDisc(); !error.empty()) return error;
  // The real image size is checked, not the estimate taken before the build.
  if (error = checkTarget(fs::file_size(image)); !error.empty()) return error;
  setPhase(texts::kPhaseWriting, "bytes", fs::file_size(image));
  report(Severity::Info,
         texts::format(texts::kWriting, targetName_.c_str(), mb(fs::file_size(image)).c_str()));
  return burnWith([&] { return target_.BurnImage(image); }, Stage::DataBurner);
}

// Reads every audio track into a WAV file in the working folder, in pieces of `kAudioPiece`
// sectors. It then loads the files into the audio burner, with the source's pauses, and burns them
// as a closed disc.
std::string TDiscCopyJob::copyAudio() {
  const std::vector<audiodisc::TCdTrack>& tracks = disc_.Tracks;
  uint64_t total = 0;
  for (const auto& t : tracks) total += t.Length;
  if (std::string error = CheckFreeSpace(work_.Path(), total * audiodisc::kCdAudioSectorSize); !error.empty())
    return error;
  if (!oneDrive_)
    if (std::string error = checkTarget(total * kBlock); !error.empty()) return error;

  setPhase(texts::kPhaseReading, "sectors", total);
  report(Severity::Info, texts::format(texts::kReadingAudio, sourceName_.c_str(),
                                       mb(total * audiodisc::kCdAudioSectorSize).c_str()));
  // Error pointers are read only when the drive offers them; otherwise none are counted.
  const bool withC2 = audiodisc::DriveHasC2Pointers(source_);
  std::vector<uint8_t> buf(size_t{kAudioPiece} * audiodisc::kCdAudioSectorSize);
  std::vector<std::string> files;
  uint64_t done = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const audiodisc::TCdTrack& t = tracks[i];
    setItem(texts::format(texts::kReadingTrack, static_cast<int>(i + 1), static_cast<int>(tracks.size())));
    const fs::path file = work_.Path() / audiodisc::TrackFileName(t.Number);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return texts::format(texts::kCantWriteImage, file.c_str(), std::strerror(errno));
    // The header is written first and sized for the whole track, so the file is complete once
    // every piece is written.
    const auto header = audiodisc::CdWaveHeader(t.Length * audiodisc::kCdAudioSectorSize);
    bool ok = platform::writeFull(fd, header.data(), header.size()).complete(header.size());
    uint32_t flagged = 0;
    for (uint32_t at = 0; ok && at < t.Length;) {
      if (stopping()) {
        ::close(fd);
        return texts::kAborted;
      }
      const uint32_t n = std::min(kAudioPiece, t.Length - at);
      const audiodisc::TAudioReadResult r =
          audiodisc::ReadAudioSectors(source_, t.Start + at, n, buf.data(), withC2);
      if (!r.Ok) {
        ::close(fd);
        return texts::format(texts::kAudioReadFailed, t.Number, r.Error.c_str());
      }
      // Flagged sectors do not fail the copy; they only lead to a warning when the track is done.
      flagged += r.C2Sectors;
      const size_t bytes = size_t{n} * audiodisc::kCdAudioSectorSize;
      ok = platform::writeFull(fd, buf.data(), bytes).complete(bytes);
      at += n;
      done += n;
      setProgress(done, total);
    }
    const int closed = ::close(fd);
    if (!ok || closed != 0) return texts::format(texts::kCantWriteImage, file.c_str(), std::strerror(errno));
    if (flagged)
      report(Severity::Warning,
             "track " + std::to_string(t.Number) + ": " + std::to_string(flagged) +
                 " sectors stayed flagged by the drive's error pointers after the retries");
    files.push_back(file.string());
  }

  if (oneDrive_)
    if (std::string error = waitForBlankDisc(); !error.empty()) return error;
  // The audio writer keeps a drive list and selection of its own.
  if (!audio_.InitializeDevices()) return texts::format(texts::kNoDrive, targetName_.c_str());
  std::vector<std::string> lines;
  for (int i = 0; i < audio_.DeviceCount(); ++i) lines.push_back(audio_.DeviceDescription(i));
  // The target's line is looked up by name in the audio burner's own list, because its index is
  // what the audio burner selects.
  const auto at = std::find(lines.begin(), lines.end(), drive::FindDriveLine(lines, targetName_));
  if (at == lines.end() || !audio_.SelectDeviceIndex(static_cast<int>(at - lines.begin())))
    return texts::format(texts::kNoDrive, targetName_.c_str());
  audio_.ClearTracks();
  for (size_t i = 0; i < tracks.size(); ++i) {
    // The pause before each track as on the source; the first track's is the standard two seconds.
    const uint32_t pause = i == 0 ? 150 : std::min<uint32_t>(tracks[i].PreGap, 65535);
    audio_.AddTrack(files[i], tracks[i].Length, static_cast<uint16_t>(pause));
  }
  // Read by `sample` for its "track n of m" item.
  audioTracks_ = tracks.size();
  audio_.CloseDisc = true;
  audio_.Verify = request_.Verify;
  if (std::string problem = audio_.CheckTracks(); !problem.empty()) return problem;
  setPhase(texts::kPhaseWriting, "sectors", total);
  report(Severity::Info, texts::format(texts::kWriting, targetName_.c_str(),
                                       mb(total * audiodisc::kCdAudioSectorSize).c_str()));
  return burnWith([&] { return audio_.StartWrite(); }, Stage::AudioBurner);
}

std::string TDiscCopyJob::checkTarget(uint64_t bytes) {
  // A second try gives a drive that is still spinning up another chance before it is called not
  // ready.
  if (!target_.TestUnitReady(5000) && !target_.TestUnitReady(5000))
    return texts::format(texts::kTargetNotReady, targetName_.c_str());
  const drive::TDiscFigures f = target_.ReadDiscFigures();
  // Compared as a number of blocks, never as a formatted text.
  if (!drive::DiscIsBlank(f))
    return texts::format(texts::kTargetNotBlank, targetName_.c_str(),
                         mb(uint64_t{f.UsedBlocks} * kBlock).c_str());
  // Rounded up to whole blocks: 4097 bytes need 3 blocks.
  const uint64_t blocks = (bytes + kBlock - 1) / kBlock;
  if (f.FreeBlocks < blocks)
    return texts::format(texts::kTargetTooSmall, mb(bytes).c_str(), targetName_.c_str(),
                         mb(uint64_t{f.FreeBlocks} * kBlock).c_str());
  return {};
}

std::string TDiscCopyJob::waitForBlankDisc() {
  // Allow removal first: a drive refuses to open a locked tray.
  if (request_.SourceFolder.empty()) source_.PreventAllowRemoval(false);
  target_.PreventAllowRemoval(false);
  target_.Eject(true);
  report(Severity::Info, texts::format(texts::kSourceEjected, targetName_.c_str()));
  report(Severity::Info, texts::format(texts::kInsertBlank, targetName_.c_str()));
  // The drive name is copied into the event, so the handler never reads `targetName_` from another
  // thread.
  events_.post([this, drive = targetName_] {
    if (OnBlankDiscNeeded) OnBlankDiscNeeded(drive);
  });
  setPhase(texts::kPhaseWaiting);
  drive::TDiscWait wait;
  wait.judge = [this](const drive::TDiscFigures& f) {
    return drive::DiscIsBlank(f) ? std::string() : texts::format(texts::kStillNotBlank, targetName_.c_str());
  };
  wait.refused = [this](const std::string& refusal) { report(Severity::Warning, refusal); };
  wait.pause = [this](std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    // The pause sleeps on `wake_`, so a cancel or the destructor cuts a wait short.
    wake_.wait_for(lock, time, [this] { return stopping(); });
  };
  wait.stopping = [this] { return stopping(); };
  wait.seconds = request_.BlankWaitSeconds;
  wait.lookFirst = false; // the tray has just opened
  drive::TDiscFigures figures;
  switch (drive::WaitForDisc(target_, wait, figures)) {
  case drive::TDiscWaitEnd::Accepted:
    return {};
  case drive::TDiscWaitEnd::Stopped:
    return texts::kAborted;
  case drive::TDiscWaitEnd::TimedOut:
    break;
  }
  // Only a timeout gets here.
  return texts::format(texts::kNoBlankInTime, targetName_.c_str(), request_.BlankWaitSeconds);
}

std::string TDiscCopyJob::burnWith(const std::function<bool()>& begin, Stage stage) {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the start, so a completion from an earlier burn cannot end this wait.
    burnDone_ = false;
    burnError_.clear();
  }
  bool started = false;
  {
    std::lock_guard start(startMutex_);
    if (abort_ || cancelRequested()) return texts::kAborted;
    stage_ = stage;
    // Started under `startMutex_`: the destructor either sets `abort_` first, so nothing starts,
    // or waits until `begin()` has returned before stopping the burners.
    started = begin();
  }
  // A cancel that came while `begin()` ran may have reached the burners before they were writing,
  // so the abort is sent again.
  if (cancelRequested()) {
    target_.AbortWrite();
    audio_.AbortWrite();
  }
  std::unique_lock lock(mutex_);
  if (!started) {
    // Nothing runs; the burner may have told why through its completion.
    wake_.wait_for(lock, std::chrono::seconds(2), [this] { return burnDone_ || abort_.load(); });
    stage_ = Stage::Own;
    if (!burnError_.empty()) return burnError_;
    const std::string why = stage == Stage::AudioBurner ? audio_.ResultText() : target_.LastResult();
    // With no reason from any source, the failure is reported as aborted.
    return why.empty() ? std::string(texts::kAborted) : why;
  }
  // No time limit here: only the completion handler or the destructor ends a running burn.
  wake_.wait(lock, [this] { return burnDone_ || abort_.load(); });
  stage_ = Stage::Own;
  if (abort_) return texts::kAborted;
  return burnError_;
}

// Reports buffer levels only while a burner writes; building an image or the job's own stages
// report none.
TDiscCopyJob::TBuffers TDiscCopyJob::Buffers() const {
  if (!running()) return {};
  switch (stage_.load()) {
  case Stage::DataBurner:
    if (building_) return {};
    return {target_.CacheFillPercent(), target_.DriveBufferSize(), target_.DriveBufferFree()};
  case Stage::AudioBurner:
    return {audio_.CacheFillPercent(), audio_.DriveBufferSize(), audio_.DriveBufferFree()};
  default:
    return {};
  }
}

void TDiscCopyJob::sample(platform::JobProgress& p) const {
  if (!running()) return;
  switch (stage_.load()) {
  case Stage::Own:
    return;
  case Stage::ExactRead:
    // Only the count moves here; the phase and total were set when the read began.
    p.done = blocksRead_;
    return;
  case Stage::DataBurner: {
    const datadisc::TBurnPhase phase = target_.Phase();
    if (building_)
      p.phase = texts::kPhaseBuilding;
    else if (phase != datadisc::TBurnPhase::Idle)
      p.phase = datadisc::TBurnerJob::PhaseName(phase);
    p.unit = "bytes";
    p.total = target_.SessionBlocks() * kBlock;
    // The count is capped at the session total. When the total is zero, `BytesWritten` is shown as
    // it is.
    p.done = std::min(target_.BytesWritten(), p.total ? p.total : target_.BytesWritten());
    p.item = target_.CurrentFileName();
    return;
  }
  case Stage::AudioBurner:
    // Track 0 means no track is being written yet.
    p.phase = audio_.CurrentTrack() == 0 ? "Preparing"
                                         : audiodisc::TAudioBurnJob::PhaseName(audio_.ActivityState());
    p.unit = "sectors";
    p.total = audio_.TotalSectors();
    p.done = audio_.WrittenSectors();
    if (audio_.CurrentTrack() > 0)
      p.item =
          "track " + std::to_string(audio_.CurrentTrack()) + " of " + std::to_string(audioTracks_.load());
    return;
  }
}

} // namespace vantor::disccopy
