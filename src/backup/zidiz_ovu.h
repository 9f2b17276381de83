#pragma once
// TZIdizOvu: the backup engine. It collects files by include and exclude entries, writes
// them into an archive, and reads archives back (catalog, comment, restore, verify,
// delete). Each operation runs on the engine's own worker thread, one at a time; its
// events arrive on the main thread through the platform dispatcher, and failures end as
// integer result codes (ErrorText gives the text).
//
// Threads: Start() and Stop(), the properties and the event handlers belong to the main
// thread, and properties are not changed while an operation runs. Progress events
// (statistics, blocks, the per-folder and per-file scan events, attribute resets) are
// posted, the latest of each kind (a slow window skips values, never the last one);
// their cancel flag or AW_ABORT answer cancels the operation. Questions (the warning,
// disk, open and read error events, the start and end of the scan) are sent: the worker
// waits for the answer. Destroying the engine stops a running operation without waiting
// for the main thread: an unanswered question then counts as an abort.

#include "backup/archive_records.h"
#include "backup/archive_stream.h"
#include "backup/block_codec.h"
#include "backup/errors.h"
#include "backup/statistics.h"
#include "platform/job.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::platform {
class Dispatcher;
} // namespace vantor::platform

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

enum class TOperation { Backup, Restore, Verify, Catalog, RetrieveComment, DeleteFiles };

// What the running operation does now.
enum class TPhase {
  Idle,
  Scanning,            // backup: collecting files (done counts files)
  Writing,             // backup: storing files (bytes)
  ResettingAttributes, // backup: clearing archive marks (files)
  ReadingCatalog,      // every read operation: header and catalog (files)
  Restoring,           // restore (bytes of the selected files)
  Verifying,           // verify (bytes)
  Deleting,            // delete: building the reduced archive (files)
  CopyingBack,         // delete: writing it over the original (bytes)
};

// A snapshot of the running operation's progress, readable from any thread.
struct TEngineProgress {
  TOperation operation = TOperation::Backup;
  TPhase phase = TPhase::Idle;
  std::int64_t done = 0;
  std::int64_t total = 0; // 0 while not known
  std::int32_t filesDone = 0;
  std::string currentFile;
  int waitingForDisk = 0; // the disk asked for while the disk prompt is open
  // Disc target: the disk being burnt (0: none) and its bytes written of the session's.
  int burningDisk = 0;
  std::int64_t burnDone = 0;
  std::int64_t burnTotal = 0;
};

// For job adapters: told of progress, messages and the end of each operation on the
// worker thread itself. Calls must be quick and must not touch the engine.
class TOperationSink {
public:
  virtual ~TOperationSink() = default;
  virtual void progressed(const TEngineProgress &progress) = 0;
  virtual void message(platform::Severity severity, const std::string &text) = 0;
  // result: the operation's code; failure: the text of an unclassified failure (result 99).
  virtual void finished(int result, const std::string &failure) = 0;
};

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
  // Kept in backup sets; operations always run on the worker, so nothing waits for it.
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
  // The tape drive ("st0", "vst0"; empty: the first one), its block mode, which archive on
  // the tape is read (from 1), and whether a backup goes after the archives already there.
  VANTOR_PROPERTY(std::string, TapeDevice)
  VANTOR_PROPERTY(bool, TapeVariableBlocks, false)
  VANTOR_PROPERTY(int, TapeArchive, 1)
  VANTOR_PROPERTY(bool, TapeAppend, false)
  VANTOR_PROPERTY(TFTPConnection, FTPConnection)
  // The archive in volumes on CD/DVD discs, one volume a disc, burnt in DiscDrive (a drive
  // list line, "H:T:L" or a name such as "sr0"; empty: the first drive). MaxSplitSize is
  // the volume size (0: what the first disc holds); ArchiveBaseName names the volumes
  // (NAME.001 ...) and BackupDestination is not used. Volumes wait for their disc in a
  // private folder of DiscStagingFolder (empty: the cache folder). Each disc is waited for
  // DiscWaitSeconds at most (0: until cancelled); OnDiscNeeded tells the front end.
  VANTOR_PROPERTY(bool, BackupToDisc, false)
  VANTOR_PROPERTY(std::string, DiscDrive)
  VANTOR_PROPERTY(int, DiscWaitSeconds, 0)
  VANTOR_PROPERTY(std::string, DiscStagingFolder)
  VANTOR_PROPERTY(bool, UseExtStatistic, false)
  VANTOR_PROPERTY(bool, RedirectRestore, false)
  VANTOR_PROPERTY(std::string, RestoreTo)
  VANTOR_PROPERTY(bool, FlatRestore, false)
  VANTOR_PROPERTY(TRestoreMode, RestoreMode, TRestoreMode::RM_All)
  VANTOR_PROPERTY(bool, RestoreAttributes, false)
  // The files Verify compares (MatchEntry patterns, sub-folders included); empty: every
  // file. Kept apart from IncludeNames, which a window fills with its backup selection.
  VANTOR_PROPERTY(TStrings, VerifyNames)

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
  // Disc target: a disc is needed, refused or accepted (posted; nothing is answered: the
  // engine polls the drive and goes on once the right disc is in; CancelOperation stops
  // the wait). Progress().waitingForDisk names the disk while the wait lasts.
  std::function<void(const TDiscRequest &)> OnDiscNeeded;

  // Starts an operation on the worker and returns at once; done(result) follows on the
  // main thread after the operation's last event. Throws std::logic_error while another
  // operation runs.
  void Start(TOperation operation, std::function<void(int result)> done = {});
  bool Busy() const { return busy_.load(); }
  // Asks the running operation to stop (any thread): it ends with result 12 at its next
  // step, as if a handler had answered AW_ABORT.
  void CancelOperation();
  // Main thread: cancels the running operation, waits for its worker and delivers none
  // of its events or its completion afterwards. The destructor does the same.
  void Stop();
  TEngineProgress Progress() const;
  // Main thread, while idle; the sink must outlive the operations it is told of.
  void setOperationSink(TOperationSink *sink) { sink_ = sink; }
  TOperationSink *operationSink() const { return sink_; }

  // The same operations for callers that wait: start, then run a private main loop on
  // the calling thread (which receives the events) until the result is in. Each returns
  // its result code; an unclassified failure is passed on as the exception it was.
  int Backup();
  int Verify();
  int Restore();
  int Catalog();
  int RetrieveComment(std::string &comment);
  int DeleteFiles();

  // Adds a line to the running operation's log (also from a handler on the main thread).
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
  // The message of the last operation's unclassified failure (result 99), or what a tape
  // reported (result 10, for example "Write protection during write block"); empty otherwise.
  const std::string &LastFailure() const { return lastFailure_; }
  // The per-file failures of the last operation, as logged (also without a log).
  const TStrings &FileErrors() const { return fileErrors_; }
  // The tape drive the last operation opened ("vst0", "st0"), also the one found when
  // TapeDevice was empty; empty when no tape was opened.
  const std::string &TapeDriveUsed() const { return tapeDriveUsed_; }

private:
  using Op = TOperation;
  struct Run;

  // The worker.
  void startOn(TOperation operation, platform::Dispatcher &events, std::function<void(int)> done);
  void work(TOperation operation, std::shared_ptr<Run> run, std::function<void(int)> done);
  int perform(TOperation operation);
  int waitHere(TOperation operation);
  void joinWorker();
  int doBackup();
  int doRestore();
  int doVerify();
  int doCatalog();
  int doRetrieveComment();
  int doDeleteFiles();

  // Events, from the worker. notify() posts the latest value of a progress event; ask()
  // runs a question on the main thread and waits for its answer (throwing
  // EUB_UserAbortion when the operation is cancelled or stopped before the answer came).
  enum class Kind { Statistic, NextBlock, ScanNextDir, ScanNextFile, ResetAttributes, Count };
  void notify(Kind kind, std::function<void(Run &)> call);
  static void requestCancel(Run &run); // from a handler's answer, on the main thread
  TReaction ask(TReaction preset, std::function<void(TReaction &)> handler);
  void cancelPoint(const char *message);
  void pause(std::chrono::milliseconds time);
  void publish(TPhase phase, std::int64_t done, std::int64_t total, const std::string &file);
  void publishDone(std::int64_t done, const std::string &file); // same phase and total
  void publishDisk(int diskNo);
  void report(platform::Severity severity, const std::string &text);

  // Shared routines.
  bool AskForDisk(int diskNo, TReaction &reaction);
  bool statisticsCall();
  std::string destinationFolder() const;
  std::string archivePath() const;
  TStreamOptions streamOptions(TStreamMode mode);
  void openLog(bool withSummary);
  void closeLog();
  void WaitForFirstVolume();
  bool spanningFiles() const;
  // The archive can be found: a tape, a base name on discs, or a folder and a name.
  bool locationGiven() const;
  // Volumes whose names take no extension: spanned files and discs.
  bool volumeNameClash() const;
  // "DEST/NAME", "discs in vsr0 (NAME)": where the archive is, for log lines.
  std::string archiveText() const;
  void discRequest(const TDiscRequest &request);
  TArchiveHeader openAndReadCatalog(std::unique_ptr<TArchiveStream> &stream);
  int mapFailure(Op op, bool &passOn, bool &log);
  void reportFtpFailure();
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
  std::mutex logMutex_; // log_ and its lines: WriteLog may come from the main thread
  int summaryPosition_ = 0;
  BlockCodec codec_;
  std::unique_ptr<BlockPipeline> encoder_; // during a backup
  std::unique_ptr<BlockPipeline> decoder_; // during a restore or verify
  void startDecoder();

  std::string lastFailure_;
  std::string tapeDriveUsed_;
  std::exception_ptr passedOn_; // for the waiting callers
  TOperationSink *sink_ = nullptr;
  std::shared_ptr<Run> run_; // the running (or last) operation
  std::thread worker_;
  std::atomic<bool> busy_{false};
  mutable std::mutex progressMutex_;
  TEngineProgress progress_;
};

#undef VANTOR_PROPERTY

} // namespace vantor::backup
