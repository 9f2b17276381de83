// Backup: the file scan with include and exclude entries, storing the files block by
// block, archive attributes and the summary.

#include "backup/archive_crc.h"
#include "backup/file_time.h"
#include "backup/folder_target.h"
#include "backup/log_file.h"
#include "backup/match.h"
#include "backup/parallel_encoder.h"
#include "backup/text_format.h"
#include "backup/zidiz_ovu.h"
#include "platform/file_attributes.h"
#include "platform/posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::backup {

namespace {
// Tries made to open a file when nobody is asked and the reaction says retry.
constexpr int kOpenRetries = 3;
// With kOpenRetries at 3, a file that keeps failing is tried four times in all, about 600 ms of
// pauses, before it is ignored.
constexpr auto kOpenRetryPause = std::chrono::milliseconds(200);

// Maps the platform's four attribute flags onto the archive's attribute bits; the error code is
// not checked, so a failed lookup gives no flags.
std::int32_t windowsAttributes(const std::string &path) {
  std::error_code ec;
  platform::FileAttributes a = platform::fileAttributes(path, ec);
  std::int32_t bits = 0;
  if (a.readOnly) bits |= kAttrReadOnly;
  if (a.hidden) bits |= kAttrHidden;
  if (a.system) bits |= kAttrSystem;
  if (a.archive) bits |= kAttrArchive;
  return bits ? bits : 0x80; // "normal": no other bit set
}

std::string absolutePath(const std::string &p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  // If the absolute path cannot be formed, the path as given is normalized instead, so the
  // comparison stays purely lexical and links are not resolved.
  return (ec ? std::filesystem::path(p) : a).lexically_normal().string();
}

// nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5 gives 2
// and 3.5 gives 4.
std::int32_t roundHalfEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }
} // namespace

// Tape, FTP and disc targets, and an empty path, never count as the archive, so nothing is
// excluded for them.
bool TZIdizOvu::isOwnArchive(const std::string &path) const {
  if (BackupToTape_ || BackupToFTP_ || BackupToDisc_ || path.empty()) return false;
  const std::string archive = absolutePath(archivePath());
  const std::string file = absolutePath(path);
  if (!SpanDisks_) return file == archive;
  // For spanned volumes a file matches when it is the archive's name without extension, a dot and
  // at least three digits: with base "/b/set.", "/b/set.001" and "/b/set.0042" match, "/b/set.1"
  // and "/b/set.01a" do not.
  const std::string base = withoutExtension(archive) + ".";
  if (file.compare(0, base.size(), base) != 0 || file.size() < base.size() + 3) return false;
  return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(base.size()), file.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Adds the matching files of one folder to fileList_ and returns how many were added, subfolders
// included when recursive. A missing folder gives 0 with no error, whereas an unlistable one
// counts as an error.
int TZIdizOvu::scanFiles(const std::string &entry, bool recursive) {
  cancelPoint("Terminated by user during file scan");
  const std::string folder = folderPart(entry);
  const std::string entryMask = namePart(entry);
  std::string mask = entryMask;
  // The entry's own mask matches files in this folder; subfolders are searched with this mask,
  // which gains ".*" when it has no dot, e.g. "data" becomes "data.*".
  if (mask.find('.') == std::string::npos) mask += ".*";
  const std::string listFolder = folder.empty() ? "." : folder;
  struct stat st {};
  if (::stat(listFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;

  if (OnScanNextDir)
    notify(Kind::ScanNextDir, [this, folder](Run &run) {
      TReaction r = TReaction::AW_IGNORE;
      if (auto handler = OnScanNextDir) handler(folder, r);
      if (r == TReaction::AW_ABORT) requestCancel(run);
    });

  // Names are collected first and sorted later, so the files of a folder come in name order,
  // before the contents of its subfolders.
  std::vector<std::string> files, folders;
  DIR *dir = ::opendir(listFolder.c_str());
  if (!dir) {
    // A folder that exists but cannot be listed would otherwise leave its files out
    // without a word: it counts as an error of the backup.
    const int error = errno;
    ++errorCount_;
    logFileError("ERROR #" + std::to_string(errorCount_) + ": Folder " + listFolder +
                 " not backed up: cannot be read (" + std::strerror(error) + ")");
    return 0;
  }
  while (dirent *e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + name;
    struct stat fst {};
    // Entries that vanish or cannot be examined are skipped without a message.
    if (::lstat(path.c_str(), &fst) != 0) continue;
    // Folders are entered only when they are real folders, so links cannot loop.
    if (S_ISDIR(fst.st_mode)) {
      folders.push_back(name);
      continue;
    }
    // A link is followed with stat: a link to a file is kept, while a link to a folder is neither
    // entered nor stored, since it is not a regular file.
    if (S_ISLNK(fst.st_mode) && ::stat(path.c_str(), &fst) != 0) continue;
    // Devices, pipes and sockets hold no file contents to keep.
    if (!S_ISREG(fst.st_mode)) continue;
    if (MatchMask(entryMask, name)) files.push_back(name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());

  int added = 0;
  for (const std::string &name : files) {
    const std::string path = folder + name;
    if (OnScanNextFile)
      notify(Kind::ScanNextFile, [this, name](Run &run) {
        TReaction r = TReaction::AW_IGNORE;
        if (auto handler = OnScanNextFile) handler(name, r);
        if (r == TReaction::AW_ABORT) requestCancel(run);
      });
    cancelPoint("Terminated by user during file scan");
    struct stat fst {};
    // The file is examined again here; one that has gone since the listing is skipped quietly.
    if (::stat(path.c_str(), &fst) != 0) continue;
    // The archive being written must not be read into itself (an archive in the
    // backed-up folder would otherwise grow while it is read).
    if (isOwnArchive(path)) continue;
    bool taken = true;
    // Incremental and differential take only files with the archive mark set; special takes files
    // whose modification day count is at least SpecialBackupDate_.
    switch (BackupMode_) {
    case TBackupMode::BM_Full:
      break;
    case TBackupMode::BM_Incremental:
    case TBackupMode::BM_Differential:
      taken = platform::archiveBit(path);
      break;
    case TBackupMode::BM_Special:
      taken = dayCountFromTime(fst.st_mtime) >= SpecialBackupDate_;
      break;
    }
    // Only files left out by the mode count as unchanged; hidden, system and over-long files are
    // left out after this count.
    if (!taken) {
      ++unchangedCount_;
      continue;
    }
    const std::int32_t attributes = windowsAttributes(path);
    if ((attributes & (kAttrHidden | kAttrSystem)) && !BackupHiddenSysFiles_) continue;
    if (path.size() > kMaxNameLength) {
      // A cut name would restore the file somewhere else; leave it out and say so.
      ++errorCount_;
      logFileError("ERROR #" + std::to_string(errorCount_) + ": File " + path +
                   " not backed up due to name too long");
      continue;
    }
    TArchiveFileEntry e;
    e.name = path;
    // The entry keeps the low 32 bits of the size, read as signed; the totals turn it back into an
    // unsigned 32-bit value.
    e.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(fst.st_size));
    // The CRC is computed during the scan, before the file is stored; with NoFileCRCs_ it is 0.
    e.crc = NoFileCRCs_ ? 0 : FileCRC(path);
    e.attributes = attributes;
    e.time = dayCountFromTime(fst.st_mtime);
    fileList_.push_back(std::move(e));
    ++added;
    // The scan reports the number of files found so far, with a total of 0.
    publish(TPhase::Scanning, static_cast<std::int64_t>(fileList_.size()), 0, path);
  }
  if (recursive)
    for (const std::string &sub : folders) added += scanFiles(folder + sub + "/" + mask, recursive);
  return added;
}

// An all-default block header marks the end of a file's blocks; block-per-file targets then also
// end the file and write a filemark.
void TZIdizOvu::writeEndOfFile() {
  const auto marker = TBlockHeader{}.encode();
  stream_->Write(marker.data(), marker.size());
  if (stream_->blockPerFile()) {
    stream_->EndOfFileOnTape();
    stream_->WriteFilemark();
  }
}

// Stores one file as blocks followed by an end marker. An open failure that is ignored, or a read
// error that is ignored, still writes the end marker, so the file's entry in the catalog written
// before is closed.
void TZIdizOvu::storeFile(std::size_t index) {
  const TArchiveFileEntry &entry = fileList_[index];
  const std::string &name = entry.name;
  int fd = -1;
  int tries = 0;
  for (;;) {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    // With a handler the answer decides, and retries have no limit; without one, retry means
    // bounded tries with pauses, with a cancel check between them.
    TReaction reaction = HandleOpenError_;
    if (OnCantOpenFile) {
      reaction = ask(reaction, [this, name](TReaction &r) {
        if (auto handler = OnCantOpenFile) handler(name, r);
      });
    } else if (reaction == TReaction::AW_RETRY) {
      if (++tries > kOpenRetries) {
        reaction = TReaction::AW_IGNORE;
      } else {
        pause(kOpenRetryPause);
        cancelPoint("User aborted backup operation");
      }
    }
    if (reaction == TReaction::AW_RETRY) continue;
    // Retry has left the loop by now, so ignore and abort both count as an error; only abort ends
    // the backup.
    ++errorCount_;
    if (reaction == TReaction::AW_ABORT) {
      logFileError("ERROR #" + std::to_string(errorCount_) + ": Backup aborted due to open error of " + name);
      throw EUB_FileOpenError("Could not open file " + name);
    }
    logFileError("ERROR #" + std::to_string(errorCount_) + ": File " + name + " not backed up due to " +
                 "open error");
    writeEndOfFile();
    return;
  }

  std::int64_t total = 0;
  bool atEnd = false, failed = false;
  try {
    for (;;) {
      // Keep the helpers fed; write each block once it is encoded, in order.
      while (!atEnd && encoder_->inFlight() < encoder_->capacity()) {
        const platform::IoResult read = platform::readFull(fd, encoder_->nextInput(), kMaxBlockData);
        const std::size_t n = read.done;
        // Bytes read before an error are still submitted, so they reach the archive before the
        // error is handled.
        failed = read.error != 0;
        if (n > 0) encoder_->submit(n);
        // readFull stops short only at the end of the file or on an error.
        if (failed || n < kMaxBlockData) atEnd = true;
      }
      // inFlight() reaches 0 only after the end of the file has been met, since until then the
      // loop above refills the pipeline.
      if (encoder_->inFlight() == 0) break;
      const BlockCodec &block = encoder_->oldest();
      const auto header = block.header().encode();
      stream_->Write(header.data(), header.size());
      stream_->Write(block.stored(), block.storedSize());
      // orglen is the block's size before encoding, so total counts source bytes, not stored ones.
      const auto n = static_cast<std::int64_t>(block.header().orglen);
      encoder_->release();
      total += n;
      if (OnNextBlock)
        notify(Kind::NextBlock, [this, name, done = static_cast<int>(total), size = entry.size](Run &) {
          if (auto handler = OnNextBlock) handler(name, done, size);
        });
      // Progress is the catalog sizes of the earlier files plus this file's bytes so far.
      publish(TPhase::Writing, stats_.BytesRead + total, stats_.TotalBytes, name);
      cancelPoint("User aborted backup operation");
    }
  } catch (...) {
    ::close(fd);
    while (encoder_->inFlight() > 0) encoder_->release();
    throw;
  }
  if (failed) {
    // Only ignore keeps the backup going, without counting an error; retry and abort both end it
    // with EUB_FileReadError.
    TReaction reaction = HandleFileReadError_;
    if (OnCantReadFromFile)
      reaction = ask(reaction, [this, name](TReaction &r) {
        if (auto handler = OnCantReadFromFile) handler(name, r);
      });
    if (reaction == TReaction::AW_IGNORE) {
      logFileError("File " + name + " not backed up due to read errors");
      ::close(fd);
      writeEndOfFile();
      return;
    }
    ++errorCount_;
    ::close(fd);
    logFileError("ERROR #" + std::to_string(errorCount_) + ": Backup aborted due to read errors at file " +
                 name);
    throw EUB_FileReadError("Cannot read from file " + name);
  }
  ::close(fd);
  writeEndOfFile();
  // BytesRead advances by the size recorded at scan time, not by the bytes actually read.
  stats_.BytesRead += static_cast<std::uint32_t>(entry.size);
  // Percent follows by bytes, or by files when TotalBytes is 0: with 3 files, the first done gives
  // (0 + 1) × 100 / 3 = 33.33, rounded to 33.
  stats_.BytesVerified = VerifyDuringBackup_ ? stats_.BytesWritten : 0;
  // Without bytes to count, progress is by files, this one counted as done.
  stats_.Percent =
      stats_.TotalBytes > 0
          ? roundHalfEven(static_cast<double>(stats_.BytesRead) * 100.0 /
                          static_cast<double>(stats_.TotalBytes))
          : roundHalfEven((stats_.FilesDone + 1) * 100.0 / static_cast<double>(fileList_.size()));
  WriteLog(VerifyDuringBackup_ ? "File " + name + " backed up and verified successfully"
                               : "File " + name + " backed up successfully");
  // FilesDone is raised last, which is why Percent above uses FilesDone + 1.
  ++stats_.FilesDone;
}

// Clears the archive mark of every file in the list. The handler is notified on every 500th file
// with a copy of the statistics, progress is published on every 64th, and cancel is checked on
// each. With 1000 files the handler sees Percent 0 at index 0 and 50 at index 500.
void TZIdizOvu::resetArchiveAttributes() {
  std::ofstream debug;
  if (DebugAttrib_) debug.open("UABIT.TXT", std::ios::binary | std::ios::trunc);
  const std::size_t n = fileList_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string &name = fileList_[i].name;
    if (OnResetAttributes && i % 500 == 0) {
      stats_.Percent = roundHalfEven(static_cast<double>(i + 1) * 100.0 / static_cast<double>(n));
      stats_.FilesDone = static_cast<std::int32_t>(i);
      stats_.CurrentFile = name;
      notify(Kind::ResetAttributes, [this, s = stats_](Run &run) {
        bool cancel = false;
        if (auto handler = OnResetAttributes) handler(s, cancel);
        if (cancel) requestCancel(run);
      });
    }
    if (i % 64 == 0)
      publish(TPhase::ResettingAttributes, static_cast<std::int64_t>(i), static_cast<std::int64_t>(n), name);
    cancelPoint("User cancelled during resetting files attributes");
    if (debug.is_open()) debug << name << "\r\n";
    std::error_code ec;
    // The mark is cleared only where it is set, and a failure to clear it is ignored.
    if (platform::archiveBit(name)) platform::clearArchiveBit(name, ec);
  }
  stats_.FilesDone = static_cast<std::int32_t>(n);
  publish(TPhase::ResettingAttributes, static_cast<std::int64_t>(n), static_cast<std::int64_t>(n), {});
}

// Builds the summary lines and inserts them into the log at summaryPosition_; with no log open
// nothing is written.
void TZIdizOvu::writeBackupSummary(std::chrono::steady_clock::time_point started, std::time_t startTime) {
  std::vector<std::string> lines;
  if (BackupToTape_)
    lines.push_back("Start backup to tape at " + formatDateTime(startTime));
  else
    lines.push_back("Start backup to " + archiveText() + " at " + formatDateTime(startTime));
  switch (BackupMode_) {
  case TBackupMode::BM_Full:
    lines.push_back("Full backup performed");
    break;
  case TBackupMode::BM_Incremental:
    lines.push_back("Incremental backup performed");
    break;
  case TBackupMode::BM_Differential:
    lines.push_back("Differential backup performed");
    break;
  case TBackupMode::BM_Special:
    lines.push_back("Special backup (files newer than " + formatDayCount(SpecialBackupDate_) + ")");
    break;
  }
  if (VerifyDuringBackup_) lines.push_back("Verifying files during backup");
  lines.push_back("Backup ended at " + formatDateTime(std::time(nullptr)));
  lines.push_back(errorCount_ == 0 ? std::string("No Errors during backup")
                                   : "Errors during backup: " + std::to_string(errorCount_));
  if (warningCount_ > 0) lines.push_back("Warnings during backup: " + std::to_string(warningCount_));
  // A full backup reports files stored; the other modes report those found as stored plus
  // unchanged.
  if (BackupMode_ == TBackupMode::BM_Full)
    lines.push_back("Backed up " + std::to_string(stats_.FilesDone) + " files");
  else
    lines.push_back("Found " + std::to_string(stats_.FilesDone + unchangedCount_) + " files for backup. " +
                    std::to_string(unchangedCount_) + " files were unchanged and remained unsaved");
  const auto read = static_cast<double>(stats_.BytesRead);
  const auto written = static_cast<double>(stats_.BytesWritten);
  lines.push_back(SizeText(read) + " read");
  lines.push_back(SizeText(written) + " written");
  // The ratio is read over written, e.g. 1000 bytes read and 400 written give 1:2.5; it is shown
  // only with compression on and both counts above zero.
  if (CompressData_ != TCompressData::CDM_NoCompression && read > 0 && written > 0)
    lines.push_back(written < read ? "Compression : 1:" + formatFixed(read / written, 4, 1)
                                   : std::string("Compression : 1:1 (no compression)"));
  else
    lines.push_back("No compression");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
  // At least 1 ms keeps the rate finite: 6,000,000 bytes read in 120,000 ms gives 3,000,000 per
  // minute.
  if (ms <= 0) ms = 1;
  lines.push_back("Backed up at " + RateText(std::nearbyint(read * 60000.0 / static_cast<double>(ms))) +
                  " per Minute");
  std::lock_guard lock(logMutex_);
  if (!log_) return;
  log_->InsertAt(summaryPosition_);
  for (const auto &l : lines) log_->WriteLine(l);
}

// Runs a whole backup: checks the settings, scans the include entries, removes the exclude
// matches, writes header, file count, catalog and the file data, closes the medium, clears archive
// marks and writes the summary. Any exception ends in endWithFailure.
int TZIdizOvu::doBackup() {
  errorCount_ = 0;
  warningCount_ = 0;
  fileErrors_.clear();
  stats_ = TExtBackupStatistic{};
  openLog(true);
  auto started = std::chrono::steady_clock::now();
  std::time_t startTime = std::time(nullptr);
  int result = kResultSuccess;
  try {
    // All setting checks run before anything is scanned or written; an empty key fails as a
    // parameter error, a key shorter than 8 as a wrong password.
    if (EncryptData_ && EncryptKey_.empty()) throw EUB_ParameterError("No encryption key given");
    if (IncludeNames_.empty()) throw EUB_ParameterError("No files to backup");
    if (volumeNameClash()) throw EUB_ParameterError("In multi disk spanning mode no extension must be given");
    if (BackupToDisc_ && ArchiveBaseName_.empty())
      throw EUB_ParameterError("Provide location of backup data");
    if (VerifyDuringBackup_ && BackupToTape_)
      throw EUB_ParameterError("Can\u00B4t verify tape backups during tape writes");
    if (EncryptData_ && EncryptKey_.size() < 8) throw EUB_WrongPassword("Password too short");
    // Split size only applies when spanning or writing to disc; otherwise it is forced to 0.
    if (!SpanDisks_ && !BackupToDisc_) MaxSplitSize_ = 0;
    unchangedCount_ = 0;

    publish(TPhase::Scanning, 0, 0, {});
    TReaction reaction = TReaction::AW_IGNORE;
    if (OnStartFileScan)
      reaction = ask(reaction, [this](TReaction &r) {
        if (auto handler = OnStartFileScan) handler("", r);
      });
    if (reaction == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user during file scan");
    fileList_.clear();
    // Each entry is a copy, so takeRecursiveSuffix can strip its suffix without changing
    // IncludeNames_.
    for (std::string entry : IncludeNames_) {
      if (entry.empty()) continue;
      bool recursive = takeRecursiveSuffix(entry) || RecurseSubDir_;
      const int added = scanFiles(entry, recursive);
      // Outside full backups an entry whose files are all unchanged also adds 0; the warning is
      // given only for full backups, and only with a log open.
      if (added == 0 && BackupMode_ == TBackupMode::BM_Full && log_) {
        ++warningCount_;
        TReaction r = TReaction::AW_IGNORE;
        if (OnWarning)
          r = ask(r, [this, entry](TReaction &answer) {
            if (auto handler = OnWarning) handler(TWarningType::MissingDir, entry, answer);
          });
        if (r == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user during file scan");
        WriteLog("WARNING :" + entry + " was not found");
        report(platform::Severity::Warning, entry + " was not found");
      }
    }
    // Exclude entries run after every include has been scanned and remove matches from the whole
    // list; unchangedCount_ is not reduced for them.
    for (std::string entry : ExcludeNames_) {
      if (entry.empty()) continue;
      bool recursive = takeRecursiveSuffix(entry) || RecurseSubDir_;
      const TRecurse how = recursive ? TRecurse::Yes : TRecurse::No;
      std::erase_if(fileList_, [&](const TArchiveFileEntry &f) { return MatchEntry(entry, f.name, how); });
    }
    reaction = TReaction::AW_IGNORE;
    if (OnEndFileScan)
      reaction = ask(reaction, [this](TReaction &r) {
        if (auto handler = OnEndFileScan) handler("", r);
      });
    if (reaction == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user by end of file scan");
    cancelPoint("Terminated by user by end of file scan"); // before anything is written

    // With an empty list no archive is written at all, but the summary is still logged.
    if (!fileList_.empty()) {
      if (SpanDisks_ && AskForFirstDisk_ && !BackupToDisc_) { // the disc target asks for every disc itself
        TReaction r = TReaction::AW_IGNORE;
        AskForDisk(1, r);
        if (r == TReaction::AW_ABORT) throw EUB_UserAbortion("Terminated by user during disk change");
      }
      // The stream is created only after the scan, so nothing reaches the medium before then.
      stream_ = std::make_unique<TArchiveStream>(streamOptions(TStreamMode::Write), &stats_);
      tapeDriveUsed_ = stream_->deviceName();
      encoder_ = std::make_unique<BlockPipeline>(BlockPipeline::helpersForThisMachine());
      encoder_->configure(CompressData_, EncryptData_, EncryptKey_);
      TArchiveHeader header;
      header.compressed = CompressData_ != TCompressData::CDM_NoCompression;
      header.encrypted = EncryptData_;
      header.spanned = SpanDisks_ || BackupToDisc_;
      header.comment = Comment_.substr(0, kMaxNameLength);
      const auto headerBytes = header.encode();
      stream_->Write(headerBytes.data(), headerBytes.size());
      // The clock restarts here, so the rate in the summary leaves out the scan.
      started = std::chrono::steady_clock::now();
      startTime = std::time(nullptr);
      if (VerifyDuringBackup_) stats_.BytesVerified += static_cast<std::int64_t>(kHeaderSize);
      // The file count is stored as 4 bytes, low byte first: 300 files give 2C 01 00 00.
      std::uint8_t count[4];
      const auto n = static_cast<std::uint32_t>(fileList_.size());
      for (int i = 0; i < 4; ++i) count[i] = static_cast<std::uint8_t>(n >> (8 * i));
      stream_->Write(count, 4);
      // The whole catalog precedes the data, and the files are stored in the same order as their
      // entries.
      for (const auto &e : fileList_) {
        const auto bytes = e.encode();
        stream_->Write(bytes.data(), bytes.size());
      }
      // TotalBytes is the sum of the catalog sizes, each taken as unsigned 32 bits.
      stats_.TotalBytes = 0;
      for (const auto &e : fileList_) stats_.TotalBytes += static_cast<std::uint32_t>(e.size);
      publish(TPhase::Writing, 0, stats_.TotalBytes, {});
      for (std::size_t i = 0; i < fileList_.size(); ++i) {
        storeFile(i);
        stats_.CurrentFile = fileList_[i].name;
        stats_.CurrentFileSize = static_cast<std::uint32_t>(fileList_[i].size);
        publish(TPhase::Writing, stats_.BytesRead, stats_.TotalBytes, stats_.CurrentFile);
        if (statisticsCall()) throw EUB_UserAbortion("User aborted backup operation");
      }
      // The archive is complete on the medium before any source file loses its mark,
      // so a failing last write cannot hide files from the next incremental backup.
      encoder_.reset();
      stream_->Close();
      if (BackupToTape_ && EjectTape_) stream_->UnloadTape();
      stream_.reset();
      // Differential and special backups leave the marks as they are, and so does
      // KeepArchiveFlags_.
      if (!KeepArchiveFlags_ &&
          (BackupMode_ == TBackupMode::BM_Full || BackupMode_ == TBackupMode::BM_Incremental))
        resetArchiveAttributes();
    }
    writeBackupSummary(started, startTime);
  } catch (...) {
    // The encoder and stream are dropped before the failure is reported, so the medium is released
    // on every exit.
    encoder_.reset();
    stream_.reset();
    return endWithFailure(Op::Backup, "Backup aborted due to ");
  }
  // Only this path stores the success result and closes the log here.
  lastResult_ = result;
  closeLog();
  return result;
}

} // namespace vantor::backup
