// The read side of the engine: catalog, comment, restore, verify and deleting files
// from an archive. All of them read the header and the catalog, then walk the files'
// block sequences in catalog order.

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::backup {

namespace fs = std::filesystem;

namespace {
// A block header larger than the work buffer can only come from a damaged archive.
constexpr std::int32_t kMaxWritelen = static_cast<std::int32_t>(BlockCodec::kHalfSize - 9);

// Reads and checks one block header. A length outside its range can only come from damaged data,
// so it stops the read with EUB_BackupReadError before it is ever used as a read size.
TBlockHeader readBlockHeader(TArchiveStream &stream) {
  std::uint8_t bytes[kBlockHeaderSize];
  stream.Read(bytes, sizeof bytes);
  TBlockHeader h = TBlockHeader::decode(bytes);
  if (h.orglen < 0 || h.orglen > static_cast<std::int32_t>(kMaxBlockData) || h.writelen < 0 ||
      h.writelen > kMaxWritelen)
    throw EUB_BackupReadError("Blockheader damaged");
  return h;
}

// Flag text for the log: "J" when set, "N" when clear.
std::string jn(std::uint8_t flag) { return flag ? "J" : "N"; }

// The folder for private working files: $TMP, $TEMP, $TMPDIR, else /tmp.
std::string tempFolder() {
  for (const char *var : {"TMP", "TEMP", "TMPDIR"})
    if (const char *v = std::getenv(var); v && *v) return v;
  return "/tmp";
}

// A new private file in the temporary folder (mode 0600, unpredictable name).
std::string makePrivateTemp(const char *stem) {
  std::string path = tempFolder();
  // Creating the folder first lets mkstemp work even when the variable names a folder that does
  // not exist yet.
  fs::create_directories(path);
  path += std::string("/") + stem + "-XXXXXX";
  // mkstemp replaces the six X in place and creates the file exclusively, so path.data() must be
  // writable and ends up holding the real name.
  int fd = ::mkstemp(path.data());
  if (fd < 0)
    throw EUB_FileWriteError("File I/O error (#" + std::to_string(errno) +
                             ") during creation of temporary file");
  ::close(fd);
  // The descriptor is closed at once; callers reopen the file by its name.
  return path;
}

void applyAttributes(const std::string &path, std::int32_t attributes) {
  std::error_code ec;
  // Read-only is cleared first so the archive bit can be changed, and it is set again last only
  // when the archive asks for it.
  platform::setReadOnly(path, false, ec);
  if (attributes & kAttrArchive)
    platform::setArchiveBit(path, ec);
  else
    platform::clearArchiveBit(path, ec);
  if (attributes & kAttrReadOnly) platform::setReadOnly(path, true, ec);
}

mode_t currentUmask() {
  // umask can only be read by setting it, so the old mask is put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool hasDotDot(const std::string &name) {
  std::size_t start = 0;
  // Only a whole ".." component counts: "a/../b" and ".." are caught, but "a..b" and "..x/y" are
  // not.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

enum class Compare { Equal, CantOpenCopy, Missing, Differs, ReadMismatch };

// Compares the restored copy with the file on disk byte by byte in 32 KiB pieces; if the sizes
// differ, that settles it without reading.
Compare compareFiles(const std::string &copy, const std::string &original) {
  int a = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  if (a < 0) return Compare::CantOpenCopy;
  // Only regular files are compared: a name from the archive must not make us read a
  // device or wait on a pipe.
  int b = ::open(original.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat sa {
  }, sb{};
  // O_NONBLOCK in the open keeps a FIFO with no writer from blocking it; anything that is not a
  // regular file is then treated as missing.
  if (b >= 0 && (::fstat(b, &sb) != 0 || !S_ISREG(sb.st_mode))) {
    ::close(b);
    b = -1;
  }
  if (b < 0) {
    ::close(a);
    return Compare::Missing;
  }
  Compare result = Compare::Equal;
  // Sizes are compared first, and a failed fstat counts as a difference.
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) {
    result = Compare::Differs;
  } else {
    std::vector<std::uint8_t> pa(32768), pb(32768);
    for (;;) {
      const platform::IoResult na = platform::readFull(a, pa.data(), pa.size());
      const platform::IoResult nb = platform::readFull(b, pb.data(), pb.size());
      // A read error on either side is a mismatch, never an equal pair.
      if (na.done != nb.done || na.error != 0 || nb.error != 0) {
        result = Compare::ReadMismatch;
        break;
      }
      // Both reads ended together at zero bytes, so every byte matched.
      if (na.done == 0) break;
      if (std::memcmp(pa.data(), pb.data(), na.done) != 0) {
        result = Compare::Differs;
        break;
      }
    }
  }
  ::close(a);
  ::close(b);
  return result;
}

// Progress in percent by bytes, or by files when no bytes are expected. For example, 512 of 2048
// bytes gives 25; with a total of 0, 1 of 4 files gives 25, and no files at all gives 100.
std::int32_t percentOf(std::int64_t part, std::int64_t total, std::int32_t filesDone, std::size_t files) {
  if (total > 0)
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(total)));
  return files ? static_cast<std::int32_t>(std::nearbyint(filesDone * 100.0 / static_cast<double>(files)))
               : 100;
}
} // namespace

void TZIdizOvu::ExtractFile(const TArchiveFileEntry &entry, bool encrypted, const std::string *target) {
  int fd = -1;
  std::string partial;
  // Without a target the blocks are only read past, which moves the stream on to the next file.
  if (target) {
    const std::string folder = folderPart(*target);
    std::error_code ec;
    // A folder that cannot be made is left for mkstemp to report.
    if (!folder.empty()) fs::create_directories(folder, ec);
    // The file is written under a private name next to the target and moved over it
    // when complete, so a damaged archive never leaves a half-written file in place of
    // a good one.
    partial = (folder.empty() ? std::string("./") : folder) + ".vantor-restore-XXXXXX";
    // The temporary name sits in the target's own folder so the final rename stays on one file
    // system. mkstemp creates it with mode 0600, which the fchmod below widens to 0644 less the
    // umask, as an ordinary create would.
    fd = ::mkstemp(partial.data());
    if (fd < 0)
      throw EUB_FileWriteError("File I/O error (#" + std::to_string(errno) + ") during " +
                               "creation of temporary file");
    ::fchmod(fd, 0644 & ~currentUmask()); // mkstemp makes it private
  }
  WriteLog("--- Begining of file \"" + entry.name +
           " (Filesize=" + RateText(static_cast<std::uint32_t>(entry.size)) +
           ") -------------------------------------------");
  bool writeFailed = false;
  std::int64_t inFile = 0;
  // Blocks are decoded (decrypted, inflated) on the helpers while this thread reads the
  // next ones; they are written in archive order. A decoding failure ends the restore as
  // before (the blocks read ahead of it belong to the same file).
  BlockPipeline &decoder = *decoder_;
  std::deque<std::size_t> lengths; // orglen of each block in flight
  // Writes the oldest decoded block and frees its slot; after a failed write it only frees the
  // slot.
  const auto writeOldest = [&] {
    const BlockCodec &block = decoder.oldest();
    const std::size_t n = lengths.front();
    lengths.pop_front();
    if (!writeFailed) {
      // The rest of the file's blocks are still passed over, so the next file starts
      // where it should.
      if (platform::writeFull(fd, block.fileBytes(), n).done != n) writeFailed = true;
      inFile += static_cast<std::int64_t>(n);
      publishDone(stats_.BytesWritten + inFile, entry.name);
    }
    decoder.release();
  };
  try {
    for (;;) {
      cancelPoint("Aborted by application/user");
      const TBlockHeader h = readBlockHeader(*stream_);
      char text[64];
      std::snprintf(text, sizeof text, "orglen %d / writelen %d", h.orglen, h.writelen);
      WriteLog("Blockheader: " + std::string(text) + jn(h.compressed) + " / " + jn(h.reserved));
      // A header with writelen 0 ends the file's block sequence.
      if (h.writelen == 0) break;
      // A full ring gives up one block before its next slot is filled, so reading ahead is limited
      // to the pipeline's capacity.
      if (decoder.inFlight() == decoder.capacity()) writeOldest();
      // The stored bytes are always read, even when they are not decoded, so the stream stays on
      // block boundaries.
      stream_->Read(decoder.nextInput(), storedLength(h.writelen, encrypted));
      // Blocks read while only passing over a file, or after a write failure, are never submitted,
      // so no slot stays in flight for them.
      if (!target || writeFailed) continue;
      decoder.submitDecode(h, encrypted,
                           ContinueAfterError_ ? TContinueMode::ContinueAfterError
                                               : TContinueMode::StopOnLengthError);
      // lengths holds each block's orglen in submission order, which is the order oldest() hands
      // the blocks back.
      lengths.push_back(static_cast<std::size_t>(h.orglen));
    }
    while (decoder.inFlight() > 0) writeOldest();
    if (stream_->blockPerFile()) stream_->EndOfFileOnTape();
  } catch (...) {
    // No block stays in flight for the next file (verify goes on after some failures).
    while (decoder.inFlight() > 0) decoder.release();
    // The partial file is removed so nothing half-written is left beside the target.
    if (fd >= 0) {
      ::close(fd);
      ::unlink(partial.c_str());
    }
    throw;
  }
  if (target) {
    // close can report a delayed write error, so its result counts like a failed write.
    const bool closed = ::close(fd) == 0;
    if (writeFailed || !closed) {
      ::unlink(partial.c_str());
      throw EUB_FileWriteError("Error writing data file couldn\u00B4\u00B4t write all bytes");
    }
    // rename replaces the target in one step; if it fails, the target is left as it was.
    if (::rename(partial.c_str(), target->c_str()) != 0) {
      const int err = errno;
      ::unlink(partial.c_str());
      throw EUB_FileWriteError("File I/O error (#" + std::to_string(err) + ") during " +
                               "creation of temporary file");
    }
    // Attributes are applied here and again by doRestore after the file times are set.
    if (RestoreAttributes_) applyAttributes(*target, entry.attributes);
  }
  WriteLog("--- End of file \"" + entry.name + " --------------------------------------------");
}

bool TZIdizOvu::restoreTarget(const TArchiveFileEntry &entry, std::string &target) const {
  // Names come from the archive: ".." never leads out of the target, and a redirected
  // restore never follows an absolute path.
  if (entry.name.empty() || hasDotDot(entry.name)) return false;
  if (!RedirectRestore_) {
    target = entry.name;
    return true;
  }
  std::string rest = entry.name;
  // A leading two-character prefix ending in ':' and any leading slashes are stripped:
  // "C:/data/a.txt" with RestoreTo_ "/r" becomes "/r/data/a.txt", or "/r/a.txt" when the restore
  // is flat.
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::string to = RestoreTo_;
  if (!to.empty() && to.back() != '/') to += '/';
  const std::string name = FlatRestore_ ? namePart(rest) : rest;
  // A flat restore of a name ending in "/" leaves nothing to write to.
  if (name.empty() || name == ".") return false;
  target = to + name;
  return true;
}

void TZIdizOvu::startDecoder() {
  // helpersForThisMachine may give 0 helpers, and then blocks are decoded on this thread.
  decoder_ = std::make_unique<BlockPipeline>(BlockPipeline::helpersForThisMachine());
  decoder_->configureRead(EncryptKey_);
}

namespace {
// The decoding helpers live as long as the operation that started them.
struct DecoderScope {
  std::unique_ptr<BlockPipeline> &decoder;
  // The reset runs on every exit, a throw included, and joins the helper threads before the
  // operation returns.
  ~DecoderScope() { decoder.reset(); }
};
} // namespace

int TZIdizOvu::doRestore() {
  startDecoder();
  const DecoderScope decoderScope{decoder_};
  fileErrors_.clear();
  stats_ = TExtBackupStatistic{};
  openLog(false);
  int result = kResultSuccess;
  try {
    if (BackupToTape_)
      WriteLog("Start restore from tape at " + formatDateTime(std::time(nullptr)));
    else
      WriteLog("Start restore from " + (BackupToDisc_ ? archiveText() : BackupDestination_) + " at " +
               formatDateTime(std::time(nullptr)));
    WriteLog(RedirectRestore_ ? "Restore to " + RestoreTo_ + " instead of original locations"
                              : std::string("Restore to original locations"));
    WriteLog("");
    // These checks run after the opening lines are logged, so a parameter error still ends up in
    // the log.
    if (RedirectRestore_ && RestoreTo_.empty()) throw EUB_ParameterError("Needs location to restore to");
    if (!locationGiven()) throw EUB_ParameterError("Provide location of backup data");
    if (EncryptData_ && EncryptKey_.empty()) throw EUB_ParameterError("Provide password to decrypt data");
    if ((SpanDisks_ || BackupToDisc_) && ArchiveBaseName_.find('.') != std::string::npos)
      throw EUB_ParameterError("In multi disk spanning mode no extension must be given");
    if (EncryptData_ && EncryptKey_.size() < 8)
      throw EUB_WrongPassword("Password provided too short (<8 chars)");

    const TArchiveHeader header = openAndReadCatalog(stream_);
    Comment_ = header.comment;
    for (auto &e : fileList_) {
      // Every file starts as skipped and is selected by the first include entry that matches it;
      // with no include entries nothing is restored.
      e.skip = 1;
      for (const auto &inc : IncludeNames_)
        if (!inc.empty() && MatchEntry(inc, e.name, RecurseSubDir_ ? TRecurse::Yes : TRecurse::No)) {
          e.skip = 0;
          break;
        }
    }
    stats_.Percent = 0;
    stats_.TotalBytes = 0;
    stats_.BytesRead = 0;
    stats_.BytesWritten = 0;
    stats_.FilesDone = 0;
    std::size_t selected = 0;
    for (const auto &e : fileList_)
      if (!e.skip) {
        // Each size is cut to 32 bits before it is added.
        stats_.TotalBytes += static_cast<std::uint32_t>(e.size);
        ++selected;
      }
    // RestoreTo_ gets a trailing "/" so later paths can be joined to it directly.
    if (!RestoreTo_.empty() && RestoreTo_.back() != '/') RestoreTo_ += '/';
    publish(TPhase::Restoring, 0, stats_.TotalBytes, {});

    // On tape, files not restored are passed over with their filemarks rather than read:
    // the count of files to pass, spaced over before the next file that is restored.
    const bool tape = stream_->blockPerFile();
    int skipCount = 0;
    // A file that is not restored is read past on disk, but on tape it is only counted, and the
    // count is spaced over in one go later.
    auto passOver = [&](const TArchiveFileEntry &e) {
      if (tape)
        ++skipCount;
      else
        ExtractFile(e, header.encrypted, nullptr);
    };
    for (const auto &e : fileList_) {
      if (e.skip) {
        passOver(e);
        continue;
      }
      std::string target;
      if (!restoreTarget(e, target)) {
        passOver(e);
        // The unsafe name is logged as a file error and the run goes on.
        logFileError("Error (Unsafe file name in archive) occured during restore of " + e.name);
      } else {
        bool write = true;
        if (RestoreMode_ != TRestoreMode::RM_All) {
          struct stat st {};
          // When the target exists, write is true only if the archive's day count is later than
          // the existing file's; a missing target is written only in the newer-and-new mode.
          if (::stat(target.c_str(), &st) == 0)
            write = dayCountFromTime(st.st_mtime) < e.time;
          else
            write = RestoreMode_ == TRestoreMode::RM_NewerAndNew;
        }
        if (!write) {
          passOver(e);
        } else {
          try {
            if (tape) {
              // Example: A is restored, B and C are passed over, then D is restored. After A the
              // count is 1, B and C raise it to 3, and D spaces over three filemarks first.
              stream_->SkipFilesOnTape(skipCount);
              skipCount = 1; // the filemark after this file
            }
            ExtractFile(e, header.encrypted, &target);
            // The CRC is taken over the file as written; with NoFileCRCs_ set, a mismatch is only
            // logged.
            if (FileCRC(target) != e.crc) {
              if (!NoFileCRCs_)
                throw EUB_CRCError(
                    "CRC checksum is different from original file and data most likely damaged");
              WriteLog(target + " restored with CRC-Errors");
            }
            const std::time_t t = timeFromDayCount(e.time);
            struct timespec times[2] = {{t, 0}, {t, 0}};
            std::error_code ec;
            // Read-only is lifted before the times are set, and applyAttributes puts it back
            // afterwards together with the archive bit.
            if (RestoreAttributes_) platform::setReadOnly(target, false, ec);
            ::utimensat(AT_FDCWD, target.c_str(), times, 0);
            // The archive mark records the modification time, so it follows the new times.
            if (RestoreAttributes_) applyAttributes(target, e.attributes);
            WriteLog(e.name + " successfully restored to " + target);
          } catch (const EUB_BackupReadError &x) {
            logFileError("Error (" + std::string(x.what()) + ") occured during restore of " + e.name);
            // Past damaged archive data the next file's position is unknown: stop here
            // rather than write garbage over further files.
            throw;
          } catch (const EUB_CRCError &x) {
            logFileError("Error (" + std::string(x.what()) + ") occured during restore of " + e.name);
          } catch (const EUB_FileWriteError &x) {
            logFileError("Error (" + std::string(x.what()) + ") occured during restore of " + e.name);
          }
        }
      }
      // Each selected file counts toward progress whether it was written, passed over, or failed
      // with a CRC or write error.
      stats_.BytesWritten += static_cast<std::uint32_t>(e.size);
      ++stats_.FilesDone;
      stats_.Percent = percentOf(stats_.BytesWritten, stats_.TotalBytes, stats_.FilesDone, selected);
      stats_.CurrentFile = e.name;
      stats_.CurrentFileSize = static_cast<std::uint32_t>(e.size);
      publish(TPhase::Restoring, stats_.BytesWritten, stats_.TotalBytes, e.name);
      // A true result from statisticsCall stops the run, and the abort then leaves through the
      // same failure path as any other error.
      if (statisticsCall()) throw EUB_UserAbortion("Aborted by application/user");
    }
    stream_->Close();
    if (BackupToTape_ && EjectTape_) stream_->UnloadTape();
    stream_.reset();
    WriteLog("");
    WriteLog("Restore ended at " + formatDateTime(std::time(nullptr)));
  } catch (...) {
    stream_.reset();
    // Any failure, parameter errors included, is handed to endWithFailure, whose result is
    // returned.
    return endWithFailure(Op::Restore, "");
  }
  lastResult_ = result;
  closeLog();
  return result;
}

int TZIdizOvu::doVerify() {
  startDecoder();
  const DecoderScope decoderScope{decoder_};
  fileErrors_.clear();
  stats_ = TExtBackupStatistic{};
  openLog(true);
  bool failed = false;
  int result = kResultSuccess;
  std::string compareFile;
  try {
    if (!locationGiven()) throw EUB_ParameterError("Provide location of backup data");
    if (EncryptData_ && EncryptKey_.empty()) throw EUB_ParameterError("Provide password to decrypt data");
    if (EncryptData_ && EncryptKey_.size() < 8)
      throw EUB_WrongPassword("Password provided too short (<8 chars)");
    if ((SpanDisks_ || BackupToDisc_) && ArchiveBaseName_.find('.') != std::string::npos)
      throw EUB_ParameterError("In multi disk spanning mode no extension must be given");
    if (BackupToTape_)
      WriteLog("Start verification from tape at " + formatDateTime(std::time(nullptr)));
    else
      WriteLog("Start verification from " + (BackupToDisc_ ? archiveText() : BackupDestination_) + " at " +
               formatDateTime(std::time(nullptr)));
    WriteLog("");
    int ok = 0, errors = 0, missing = 0, differing = 0;
    const TArchiveHeader header = openAndReadCatalog(stream_);
    stats_ = TExtBackupStatistic{};
    std::size_t selected = 0;
    for (auto &e : fileList_) {
      e.skip = 0;
      // With no verify names every file is checked; otherwise a file is checked when any non-empty
      // pattern matches it, always recursively.
      if (!VerifyNames_.empty())
        e.skip = std::none_of(VerifyNames_.begin(), VerifyNames_.end(), [&](const std::string &pattern) {
          return !pattern.empty() && MatchEntry(pattern, e.name, TRecurse::Yes);
        });
      if (e.skip) continue;
      stats_.TotalBytes += static_cast<std::uint32_t>(e.size);
      ++selected;
    }
    // One private temporary file receives each file in turn and is compared with the original on
    // disk.
    compareFile = makePrivateTemp("vantor-compare");
    publish(TPhase::Verifying, 0, stats_.TotalBytes, {});

    for (const auto &e : fileList_) {
      if (e.skip) {
        // Unselected files are still read past so the stream stays in step with the catalog.
        ExtractFile(e, header.encrypted, nullptr);
        continue;
      }
      try {
        ExtractFile(e, header.encrypted, &compareFile);
        switch (compareFiles(compareFile, e.name)) {
        case Compare::CantOpenCopy:
          logFileError(e.name + " error during verification");
          ++errors;
          failed = true;
          break;
        case Compare::Missing:
          logFileError(e.name + " file missing or locked during verification");
          ++missing;
          failed = true;
          break;
        case Compare::Differs:
          logFileError(e.name + " differs from file on backup");
          ++differing;
          failed = true;
          break;
        case Compare::ReadMismatch:
          logFileError("Error during verification of " + e.name);
          ++errors;
          failed = true;
          break;
        case Compare::Equal:
          WriteLog(e.name + " verified ok");
          ++ok;
          break;
        }
      } catch (const EUB_FileWriteError &x) {
        // A failed write of the copy is logged and verification goes on with the next file,
        // because that file's blocks were already read past.
        logFileError("Error (" + std::string(x.what()) + ") occured during verifcation of " + e.name);
      } catch (const EUB_BackupReadError &x) {
        logFileError("Error (" + std::string(x.what()) + ") occured during verification of " + e.name);
        throw; // the archive cannot be followed past damaged data
      }
      stats_.BytesWritten += static_cast<std::uint32_t>(e.size);
      ++stats_.FilesDone;
      stats_.Percent = percentOf(stats_.BytesWritten, stats_.TotalBytes, stats_.FilesDone, selected);
      stats_.CurrentFile = e.name;
      stats_.CurrentFileSize = static_cast<std::uint32_t>(e.size);
      publish(TPhase::Verifying, stats_.BytesWritten, stats_.TotalBytes, e.name);
      if (statisticsCall()) throw EUB_UserAbortion("Aborted by user/application");
    }
    stream_->Close();
    stream_.reset();
    ::unlink(compareFile.c_str());
    // Cleared so the failure path below does not unlink the file a second time.
    compareFile.clear();
    if (std::lock_guard lock(logMutex_); log_) {
      // The summary goes in front of the per-file lines. InsertAt rewrites the log up to
      // summaryPosition_, the lines below land there, and the rest is copied back when the log is
      // closed.
      log_->InsertAt(summaryPosition_);
      log_->WriteLine("Verify ended at " + formatDateTime(std::time(nullptr)));
      log_->WriteLine(std::to_string(ok) + " File(s) did verify successfully");
      if (missing + errors + differing > 0) {
        log_->WriteLine(std::to_string(missing + errors + differing) +
                        " file(s) did *not* verify successfully due to following reason(s):");
        if (missing > 0)
          log_->WriteLine("   " + std::to_string(missing) + " File(s) were missing on harddisk");
        if (differing > 0)
          log_->WriteLine("   " + std::to_string(differing) + " File(s) differed from original files");
        if (errors > 0)
          log_->WriteLine("   " + std::to_string(errors) +
                          " File(s) had other errors or were locked while being compared");
      }
      log_->WriteLine("");
    }
    // Mismatches do not throw: they end with kResultVerificationFailed once the summary has been
    // written.
    if (failed) result = kResultVerificationFailed;
  } catch (...) {
    stream_.reset();
    if (!compareFile.empty()) ::unlink(compareFile.c_str());
    return endWithFailure(Op::Verify, "");
  }
  lastResult_ = result;
  closeLog();
  return result;
}

int TZIdizOvu::doCatalog() {
  // These two are passed on to the caller rather than returned as a code.
  if (!locationGiven()) {
    // lastResult_ is set before throwing, because these two errors leave through the exception
    // rather than the return value.
    lastResult_ = EUB_ParameterError("").code();
    throw EUB_ParameterError("Needs backup source to take backup stream from");
  }
  if (volumeNameClash()) {
    lastResult_ = EUB_ParameterError("").code();
    throw EUB_ParameterError("In multi disk spanning mode no extension must be given");
  }
  stats_ = TExtBackupStatistic{};
  int result = kResultSuccess;
  try {
    const TArchiveHeader header = openAndReadCatalog(stream_);
    Comment_ = header.comment;
    stream_->Close();
    stream_.reset();
  } catch (...) {
    stream_.reset();
    bool passOn = false, logIt = false;
    // Other failures are turned into a return code by mapFailure.
    result = mapFailure(Op::Catalog, passOn, logIt);
  }
  lastResult_ = result;
  return result;
}

int TZIdizOvu::doRetrieveComment() {
  stats_ = TExtBackupStatistic{};
  int result = kResultSuccess;
  try {
    if (!locationGiven()) throw EUB_ParameterError("Provide location of backup data");
    if (EncryptData_ && EncryptKey_.empty()) throw EUB_ParameterError("Provide password to decrypt data");
    if ((SpanDisks_ || BackupToDisc_) && ArchiveBaseName_.find('.') != std::string::npos)
      throw EUB_ParameterError("In multi disk spanning mode no extension must be given");
    if (spanningFiles()) WaitForFirstVolume();
    stream_ = std::make_unique<TArchiveStream>(streamOptions(TStreamMode::Read), &stats_);
    tapeDriveUsed_ = stream_->deviceName();
    // Only the fixed-size header is read, not the catalog, and the magic number is checked before
    // the comment is taken.
    std::uint8_t bytes[kHeaderSize];
    stream_->Read(bytes, sizeof bytes);
    const TArchiveHeader header = TArchiveHeader::decode(bytes);
    if (header.magic != kArchiveMagic) throw EUB_NoProperBackup("Magic number not found");
    Comment_ = header.comment;
    stream_->Close();
    stream_.reset();
  } catch (...) {
    stream_.reset();
    bool passOn = false, logIt = false;
    result = mapFailure(Op::RetrieveComment, passOn, logIt);
  }
  lastResult_ = result;
  return result;
}

int TZIdizOvu::doDeleteFiles() {
  fileErrors_.clear();
  stats_ = TExtBackupStatistic{};
  openLog(false);
  int result = kResultSuccess;
  std::string tempArchive;
  bool copyingBack = false;
  try {
    // Exactly one of the two lists must be given; both or neither is a parameter error.
    if (IncludeNames_.empty() == ExcludeNames_.empty())
      throw EUB_ParameterError("Specify either files to keep or files to delete");
    if (!locationGiven()) throw EUB_ParameterError("Provide location of backup data");
    // Only archives in plain folders are rewritten; tape, FTP and disc targets are refused.
    if (BackupToTape_ || BackupToFTP_ || BackupToDisc_)
      throw EUB_ParameterError("Files can be deleted from archives in folders only");
    const TArchiveHeader header = openAndReadCatalog(stream_);
    WriteLog("Archive contained " + std::to_string(fileList_.size()) + " Files:");
    WriteLog("");
    const TRecurse how = RecurseSubDir_ ? TRecurse::Yes : TRecurse::No;
    std::vector<TArchiveFileEntry> kept;
    for (auto &e : fileList_) {
      bool keep;
      if (!IncludeNames_.empty()) {
        keep = false;
        // With include names a file is kept when any non-empty entry matches it; with exclude
        // names it is kept unless one matches.
        for (const auto &inc : IncludeNames_) keep = keep || (!inc.empty() && MatchEntry(inc, e.name, how));
      } else {
        keep = true;
        for (const auto &exc : ExcludeNames_) keep = keep && !(!exc.empty() && MatchEntry(exc, e.name, how));
      }
      e.skip = keep ? 0 : 1;
      if (keep) kept.push_back(e);
    }

    // The reduced archive is built as one plain private file, then copied over the
    // original through a stream with the engine's own settings (volumes included).
    tempArchive = makePrivateTemp("vantor-delete");
    {
      TStreamOptions o;
      o.mode = TStreamMode::Write;
      o.fileName = tempArchive;
      TExtBackupStatistic scratch;
      TArchiveStream out(o, &scratch);
      const auto hb = header.encode();
      out.Write(hb.data(), hb.size());
      std::uint8_t count[4];
      const auto n = static_cast<std::uint32_t>(kept.size());
      // The count is written little-endian: 300 files give the bytes 44, 1, 0, 0.
      for (int i = 0; i < 4; ++i) count[i] = static_cast<std::uint8_t>(n >> (8 * i));
      out.Write(count, 4);
      for (const auto &e : kept) {
        const auto b = e.encode();
        out.Write(b.data(), b.size());
      }
      std::int64_t walked = 0;
      // Every block of every file is read in archive order so the stream stays in step, but only
      // kept files have their blocks written.
      for (const auto &e : fileList_) {
        cancelPoint("Aborted by application/user");
        publish(TPhase::Deleting, walked++, static_cast<std::int64_t>(fileList_.size()), e.name);
        for (;;) {
          const TBlockHeader h = readBlockHeader(*stream_);
          // The end header (writelen 0) has no stored bytes. It is copied for kept files before
          // the loop breaks, so each kept file keeps its terminator.
          const std::size_t stored = h.writelen ? storedLength(h.writelen, header.encrypted) : 0;
          // codec_.input() serves only as a buffer here: blocks are copied exactly as stored and
          // never decoded.
          stream_->Read(codec_.input(), stored);
          if (!e.skip) {
            const auto hb2 = h.encode();
            out.Write(hb2.data(), hb2.size());
            out.Write(codec_.input(), stored);
          }
          if (h.writelen == 0) break;
        }
        WriteLog(e.name + (e.skip ? " deleted" : " kept"));
      }
      out.Close();
    }
    stream_->Close();
    stream_.reset();
    // From here on the original is being replaced: should that fail, the reduced
    // archive is kept where it is and named in the log, so no file is lost. A cancel
    // request is not taken here: stopping half-way would only leave a damaged archive.
    copyingBack = true;
    {
      auto out = std::make_unique<TArchiveStream>(streamOptions(TStreamMode::Write), &stats_);
      int fd = ::open(tempArchive.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw EUB_BackupReadError("File I/O error during read of backup archive");
      struct stat st {};
      // When fstat fails the total is 0, which only affects the progress figures.
      const std::int64_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
      std::int64_t copied = 0;
      std::vector<std::uint8_t> piece(32768);
      for (;;) {
        publish(TPhase::CopyingBack, copied, size, {});
        const platform::IoResult r = platform::readFull(fd, piece.data(), piece.size());
        if (r.error != 0) {
          ::close(fd);
          throw EUB_BackupReadError("File I/O error during read of backup archive");
        }
        if (r.done == 0) break;
        out->Write(piece.data(), r.done);
        copied += static_cast<std::int64_t>(r.done);
      }
      ::close(fd);
      out->Close();
      // Volumes past the new last one belong to the old, longer archive.
      if (spanningFiles()) {
        const std::string base = withoutExtension(archivePath());
        // Volume numbers after the last one written are removed, one by one, until a number with
        // no file is reached.
        for (int v = out->currentVolume() + 1; ::access(volumeName(base, v).c_str(), F_OK) == 0; ++v)
          ::unlink(volumeName(base, v).c_str());
      }
    }
    ::unlink(tempArchive.c_str());
    tempArchive.clear();
    // The catalog in memory now lists only the kept files.
    fileList_ = kept;
    WriteLog("");
    WriteLog("Delete files ended at " + formatDateTime(std::time(nullptr)));
  } catch (...) {
    stream_.reset();
    if (copyingBack) {
      logFileError("The archive without the deleted files is kept in " + tempArchive);
    } else if (!tempArchive.empty()) {
      ::unlink(tempArchive.c_str());
    }
    return endWithFailure(Op::DeleteFiles, "");
  }
  lastResult_ = result;
  closeLog();
  return result;
}

} // namespace vantor::backup
