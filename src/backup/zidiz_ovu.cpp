// The engine's shared routines: disk prompts, statistics, the log, opening archives,
// and the mapping of failures to result codes.

#include "backup/zidiz_ovu.h"

#include "backup/folder_target.h"
#include "backup/log_file.h"
#include "backup/match.h"
#include "backup/parallel_encoder.h"
#include "platform/byte_order.h"
#include "platform/dispatcher.h"

#include <sys/stat.h>

namespace vantor::backup {

TZIdizOvu::TZIdizOvu() {
  Messages_ = {"Please insert the Disk No. %d into drive %s and press OK or ABORT to stop processing"};
}

TZIdizOvu::~TZIdizOvu() = default;

std::string TZIdizOvu::DiskPromptText(int diskNo) const {
  // The text comes from the caller's settings, so it is filled in place rather than
  // used as a format string: only the first %d and the first %s are replaced.
  std::string text = Messages_.empty() ? std::string() : Messages_.front();
  if (auto p = text.find("%d"); p != std::string::npos) text.replace(p, 2, std::to_string(diskNo));
  if (auto p = text.find("%s"); p != std::string::npos) text.replace(p, 2, BackupDestination_);
  return text;
}

bool TZIdizOvu::AskForDisk(int diskNo, TReaction &reaction) {
  if (!AskForNextDisk_) return false;
  if (!OnNextDisk) return false; // no prompt of our own: the front end supplies it
  OnNextDisk(diskNo, reaction);
  return true;
}

bool TZIdizOvu::statisticsCall() {
  bool cancel = false;
  if (UseExtStatistic_) {
    if (OnExtStatistic) OnExtStatistic(stats_, cancel);
  } else if (OnStatistic) {
    OnStatistic(narrowed(stats_), cancel);
  }
  return cancel;
}

void TZIdizOvu::letMessagesRun() {
  if (RunInBackground_) platform::dispatcher().processMessages();
}

std::string TZIdizOvu::destinationFolder() const {
  std::string d = BackupDestination_;
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

std::string TZIdizOvu::archivePath() const { return destinationFolder() + ArchiveBaseName_; }

bool TZIdizOvu::spanningFiles() const { return SpanDisks_ && !BackupToTape_ && !BackupToFTP_; }

TStreamOptions TZIdizOvu::streamOptions(TStreamMode mode) {
  TStreamOptions o;
  o.tape = BackupToTape_;
  o.maxSplitSize = mode == TStreamMode::Write ? MaxSplitSize_ : 0;
  o.mode = mode;
  o.fileName = archivePath();
  o.askForDisk = [this](int disk, TReaction &r) { return AskForDisk(disk, r); };
  o.connection = FTPConnection_;
  o.eraseTargetDir = EraseTargetDir_ ? TEraseTarget::EraseOwnVolumes : TEraseTarget::Keep;
  o.ftp = BackupToFTP_;
  o.spanDisks = SpanDisks_ ? TSpanning::Span : TSpanning::Single;
  return o;
}

void TZIdizOvu::prepareCipher() {
  cipher_.InputType = TSourceType::SourceByteArray;
  cipher_.CipherMode = TCipherMode::ECBMode;
  cipher_.setKey(EncryptKey_);
}

void TZIdizOvu::openLog(bool withSummary) {
  log_.reset();
  summaryPosition_ = 0;
  if (LogFileMode_ == TLogFileMode::LFM_NoLog) return;
  auto log = std::make_unique<TLogFile>(LogFileName_);
  if (LogFileMode_ == TLogFileMode::LFM_CreateNew) {
    log->CreateNew();
  } else {
    if (withSummary) summaryPosition_ = log->LineCount();
    log->Append();
  }
  log_ = std::move(log);
}

void TZIdizOvu::closeLog() {
  if (!log_) return;
  auto log = std::move(log_);
  log->Close();
}

void TZIdizOvu::WriteLog(const std::string &text) {
  if (LogFileMode_ != TLogFileMode::LFM_NoLog && log_) log_->WriteLine(text);
}

void TZIdizOvu::logFileError(const std::string &line) {
  fileErrors_.push_back(line);
  WriteLog(line);
}

void TZIdizOvu::WaitForFirstVolume() {
  const std::string first = volumeName(destinationFolder() + namePart(ArchiveBaseName_), 1);
  for (;;) {
    struct stat st {};
    if (::stat(first.c_str(), &st) == 0) return;
    TReaction reaction = TReaction::AW_IGNORE;
    if (!AskForDisk(1, reaction) || reaction != TReaction::AW_IGNORE)
      throw EUB_WrongMedium("Couldn\u00B4t detect first medium");
  }
}

TArchiveHeader TZIdizOvu::openAndReadCatalog(std::unique_ptr<TArchiveStream> &stream) {
  if (spanningFiles()) WaitForFirstVolume();
  stream = std::make_unique<TArchiveStream>(streamOptions(TStreamMode::Read), &stats_);
  std::uint8_t header[kHeaderSize];
  stream->Read(header, sizeof header);
  TArchiveHeader h = TArchiveHeader::decode(header);
  if (h.magic != kArchiveMagic) throw EUB_NoProperBackup("Magic number not found");
  std::uint8_t countBytes[4];
  stream->Read(countBytes, 4);
  const std::int32_t count = static_cast<std::int32_t>(platform::getLE32(countBytes));
  if (count < 0) throw EUB_BackupReadError("Catalog damaged");
  fileList_.clear();
  std::uint8_t entry[kFileEntrySize];
  for (std::int32_t i = 0; i < count; ++i) {
    // The list grows as entries arrive, so a damaged count cannot reserve memory for
    // entries that are not there.
    stream->Read(entry, sizeof entry);
    fileList_.push_back(TArchiveFileEntry::decode(entry));
  }
  return h;
}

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

int TZIdizOvu::mapFailure(Op op, bool &passOn, bool &logIt) {
  passOn = false;
  logIt = false;
  int code = -1;
  try {
    throw;
  } catch (const EUB_CRCError &) {
  } catch (const EUB_Error &e) {
    code = e.code();
  } catch (...) {
  }
  auto unmappedIn = [&](std::initializer_list<int> codes) {
    for (int c : codes)
      if (c == code) return true;
    return false;
  };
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
  const bool quiet = op == Op::RetrieveComment || op == Op::Catalog;
  passOn = !quiet;
  logIt = !quiet;
  return kResultOther;
}

TBackupStatistic narrowed(const TExtBackupStatistic &s) {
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
