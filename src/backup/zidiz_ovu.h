#pragma once
// TZIdizOvu: the backup engine. It collects files by include and exclude entries, writes
// them into an archive, and reads archives back (catalog, comment, restore, verify,
// delete). Each operation runs on the calling thread inside one call and reports
// through the events; failures end as integer result codes (ErrorText gives the text).

#include "backup/archive_records.h"
#include "backup/archive_stream.h"
#include "backup/block_codec.h"
#include "backup/blowfish.h"
#include "backup/errors.h"
#include "backup/statistics.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor::backup {

class TLogFile;
class BlockPipeline;

enum class TLogFileMode { LFM_NoLog = 0, LFM_CreateNew = 1, LFM_Append = 2 };
enum class TBackupMode { BM_Full = 0, BM_Incremental = 1, BM_Differential = 2, BM_Special = 3 };
enum class TRestoreMode { RM_All = 0, RM_Newer = 1, RM_NewerAndNew = 2 };
enum class TWarningType { MissingDir };
// Whether a backup set keeps the encryption key and the FTP password.
enum class TSetSecrets { Omit, InClear };

using TStrings = std::vector<std::string>;

// A published property: Name() reads it, setName(value) writes it.
#define VANTOR_PROPERTY(Type, Name, ...)                                                                     \
public:                                                                                                      \
  const Type &Name() const { return Name##_; }                                                               \
  void set##Name(Type value) { Name##_ = std::move(value); }                                                 \
                                                                                                             \
private:                                                                                                     \
  Type Name##_ = Type{__VA_ARGS__};

class TZIdizOvu {
public:
  TZIdizOvu();
  ~TZIdizOvu();
  TZIdizOvu(const TZIdizOvu &) = delete;
  TZIdizOvu &operator=(const TZIdizOvu &) = delete;

  VANTOR_PROPERTY(bool, DebugAttrib, false)
  VANTOR_PROPERTY(TLogFileMode, LogFileMode, TLogFileMode::LFM_NoLog)
  VANTOR_PROPERTY(std::string, LogFileName)
  VANTOR_PROPERTY(bool, EncryptData, false)
  VANTOR_PROPERTY(std::string, EncryptKey)
  VANTOR_PROPERTY(TCompressData, CompressData, TCompressData::CDM_NoCompression)
  VANTOR_PROPERTY(std::string, Comment)
  VANTOR_PROPERTY(bool, RunInBackground, false)
  VANTOR_PROPERTY(bool, ContinueAfterError, false)
  VANTOR_PROPERTY(TStrings, Messages)
  VANTOR_PROPERTY(TStrings, IncludeNames)
  VANTOR_PROPERTY(TStrings, ExcludeNames)
  VANTOR_PROPERTY(bool, RecurseSubDir, false)
  VANTOR_PROPERTY(bool, BackupHiddenSysFiles, false)
  VANTOR_PROPERTY(bool, BackupOpenFiles, false)
  VANTOR_PROPERTY(TBackupMode, BackupMode, TBackupMode::BM_Full)
  VANTOR_PROPERTY(double, SpecialBackupDate, 0.0)
  VANTOR_PROPERTY(bool, VerifyDuringBackup, false)
  VANTOR_PROPERTY(TReaction, HandleOpenError, TReaction::AW_RETRY)
  VANTOR_PROPERTY(TReaction, HandleFileReadError, TReaction::AW_RETRY)
  VANTOR_PROPERTY(std::string, BackupDestination)
  VANTOR_PROPERTY(std::string, ArchiveBaseName)
  VANTOR_PROPERTY(bool, BackupToTape, false)
  VANTOR_PROPERTY(bool, BackupToFTP, false)
  VANTOR_PROPERTY(bool, EraseTargetDir, false)
  VANTOR_PROPERTY(bool, SpanDisks, false)
  VANTOR_PROPERTY(bool, AskForNextDisk, true)
  VANTOR_PROPERTY(std::int64_t, MaxSplitSize, 0)
  VANTOR_PROPERTY(bool, KeepArchiveFlags, false)
  VANTOR_PROPERTY(bool, AskForFirstDisk, false)
  VANTOR_PROPERTY(bool, NoFileCRCs, false)
  VANTOR_PROPERTY(bool, TapeFileMarks, false)
  VANTOR_PROPERTY(bool, EjectTape, false)
  VANTOR_PROPERTY(TFTPConnection, FTPConnection)
  VANTOR_PROPERTY(bool, UseExtStatistic, false)
  VANTOR_PROPERTY(bool, RedirectRestore, false)
  VANTOR_PROPERTY(std::string, RestoreTo)
  VANTOR_PROPERTY(bool, FlatRestore, false)
  VANTOR_PROPERTY(TRestoreMode, RestoreMode, TRestoreMode::RM_All)
  VANTOR_PROPERTY(bool, RestoreAttributes, false)

public:
  // Events, in their published order.
  std::function<void(TWarningType, const std::string &atFile, TReaction &)> OnWarning;
  std::function<void(const TBackupStatistic &, bool &cancel)> OnStatistic;
  std::function<void(const TExtBackupStatistic &, bool &cancel)> OnExtStatistic;
  std::function<void(const std::string &name, int done, int total)> OnNextBlock;
  std::function<void(int diskNo, TReaction &)> OnNextDisk;
  std::function<void(const TExtBackupStatistic &, bool &cancel)> OnResetAttributes;
  std::function<void(const std::string &fileName, TReaction &)> OnCantOpenFile;
  std::function<void(const std::string &fileName, TReaction &)> OnCantReadFromFile;
  std::function<void(const std::string &dirName, TReaction &)> OnStartFileScan;
  std::function<void(const std::string &dirName, TReaction &)> OnScanNextDir;
  std::function<void(const std::string &fileName, TReaction &)> OnScanNextFile;
  std::function<void(const std::string &dirName, TReaction &)> OnEndFileScan;

  // Operations; each returns its result code.
  int Backup();
  int Verify();
  int Restore();
  int Catalog();
  int RetrieveComment(std::string &comment);
  int DeleteFiles();

  void WriteLog(const std::string &text);
  void SetIncludes(const TStrings &lines) { IncludeNames_ = lines; }
  void SetExcludes(const TStrings &lines) { ExcludeNames_ = lines; }
  void SetMessageLines(const TStrings &lines) { Messages_ = lines; }
  void ClearIncludes() { IncludeNames_.clear(); }
  void ClearExcludes() { ExcludeNames_.clear(); }
  void AddToIncludes(const std::string &text) { IncludeNames_.push_back(text); }
  void AddToExcludes(const std::string &text) { ExcludeNames_.push_back(text); }

  // Backup sets. The key and the FTP password are written only when asked for.
  void SaveSet(const std::filesystem::path &fileName, TSetSecrets secrets = TSetSecrets::Omit);
  void LoadSet(const std::filesystem::path &fileName);

  static std::string ErrorText(int code) { return backup::ErrorText(code); }
  // Messages[0] with the disk number and the destination put in.
  std::string DiskPromptText(int diskNo) const;

  // The catalog of the last operation (skip = 1 marks entries not selected).
  const std::vector<TArchiveFileEntry> &FileList() const { return fileList_; }
  const TExtBackupStatistic &Statistic() const { return stats_; }
  // The result of the last operation, also when an unclassified failure was passed on.
  int LastResult() const { return lastResult_; }
  // The per-file failures of the last operation, as logged (also without a log).
  const TStrings &FileErrors() const { return fileErrors_; }

private:
  enum class Op { Backup, Restore, Verify, DeleteFiles, RetrieveComment, Catalog };
  struct LogScope;

  // Shared routines.
  bool AskForDisk(int diskNo, TReaction &reaction);
  bool statisticsCall();
  void letMessagesRun();
  std::string destinationFolder() const;
  std::string archivePath() const;
  TStreamOptions streamOptions(TStreamMode mode);
  void prepareCipher();
  void openLog(bool withSummary);
  void closeLog();
  void WaitForFirstVolume();
  bool spanningFiles() const;
  TArchiveHeader openAndReadCatalog(std::unique_ptr<TArchiveStream> &stream);
  int mapFailure(Op op, bool &passOn, bool &log);
  // Inside a catch handler: maps the failure, logs "prefix + its text", closes the log and
  // passes the exception on when the operation's table says so; returns the result code.
  int endWithFailure(Op op, const std::string &prefix);
  void logFileError(const std::string &line);

  // Backup.
  int scanFiles(const std::string &entry, bool recursive);
  bool isOwnArchive(const std::string &path) const;
  void storeFile(std::size_t index);
  void writeEndOfFile();
  void resetArchiveAttributes();
  void writeBackupSummary(std::chrono::steady_clock::time_point started, std::time_t startTime);

  // Restore side.
  void ExtractFile(const TArchiveFileEntry &entry, bool encrypted, const std::string *target);
  bool restoreTarget(const TArchiveFileEntry &entry, std::string &target) const;

  std::vector<TArchiveFileEntry> fileList_;
  TExtBackupStatistic stats_;
  int errorCount_ = 0;
  int warningCount_ = 0;
  int unchangedCount_ = 0;
  int lastResult_ = 0;
  TStrings fileErrors_;
  std::unique_ptr<TArchiveStream> stream_;
  std::unique_ptr<TLogFile> log_;
  int summaryPosition_ = 0;
  TBlowFish cipher_;
  BlockCodec codec_;
  std::unique_ptr<BlockPipeline> encoder_; // during a backup
};

#undef VANTOR_PROPERTY

} // namespace vantor::backup
