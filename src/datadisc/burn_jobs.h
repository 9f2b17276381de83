#pragma once
// The data burner's work as jobs (platform::Job): the image build, the burn of the
// compilation and the burn of an image file. A job drives a TKesBurner the front end owns;
// while the job lives it holds the burner's OnWriteDone, OnDebugMessage and
// OnFinalizingTrack (and gives the earlier handlers back when it goes). Progress is read
// from the burner's counters when asked; messages and the one completion arrive on the
// main thread. Destroying a job mid-work aborts the burner's write and waits for it.
// One job drives a burner at a time: let the last one go before the next one starts.

#include "datadisc/kes_burner.h"
#include "platform/job.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vantor::datadisc {

// The part the three jobs share. Debug lines become messages: type 0 Error, types 3 and
// 4 (a capacity limit, a skipped item) Warning, ">>> " lines Info, the rest Debug.
class TBurnerJob : public platform::Job {
public:
  explicit TBurnerJob(TKesBurner& burner);
  ~TBurnerJob() override;
  void cancel() override; // AbortWrite
  TKesBurner& Burner() const { return burner_; }
  static platform::Severity SeverityOf(const std::string& text, int type);
  static const char* PhaseName(TBurnPhase phase);

protected:
  // Installs the handlers, marks the job started and calls begin (the burner's call).
  bool startWith(const std::function<bool()>& begin);
  void sample(platform::JobProgress& p) const override;
  void stopWork(); // for the derived destructor: abort, wait, give the handlers back

  TKesBurner& burner_;

private:
  void complete(const std::string& error);
  std::atomic<bool> completed_{false};
  bool installed_ = false;
  TWriteDoneEvent savedDone_;
  drive::TOnDebugMsg savedDebug_;
  std::function<void()> savedFinalizing_;
  // The phase as last seen, and when it began: the rate counts from there.
  mutable std::mutex phaseMutex_;
  mutable TBurnPhase seenPhase_ = TBurnPhase::Idle;
  mutable std::chrono::steady_clock::time_point seenSince_{};
};

// BuildImageFile: the compilation as an image file, laid out (and, when Quick, written) on
// the job's own thread.
class TImageBuildJob final : public TBurnerJob {
public:
  TImageBuildJob(TKesBurner& burner, std::string path, TImageBuild how = TImageBuild::Pipeline)
      : TBurnerJob(burner), path_(std::move(path)), how_(how) {}
  ~TImageBuildJob() override;
  std::string name() const override { return "Image build"; }
  bool start() override;

private:
  std::string path_;
  TImageBuild how_;
  std::thread builder_; // lays the image out, then starts the write
};

// BurnCompilation: the compilation as a new session on the disc in the burner's drive.
class TBurnJob final : public TBurnerJob {
public:
  explicit TBurnJob(TKesBurner& burner) : TBurnerJob(burner) {}
  ~TBurnJob() override { stopWork(); }
  std::string name() const override { return "Burn"; }
  bool start() override;
};

// BurnImage: an image file block for block from block 0.
class TImageBurnJob final : public TBurnerJob {
public:
  TImageBurnJob(TKesBurner& burner, std::string path) : TBurnerJob(burner), path_(std::move(path)) {}
  ~TImageBurnJob() override { stopWork(); }
  std::string name() const override { return "Image burn"; }
  bool start() override;

private:
  std::string path_;
};

// One entry of a compilation list: a file, or a folder with or without its subfolders.
struct TCompileSource {
  std::string Path;
  bool Folder = false;
  bool Recurse = true;
};

// Where a source lands: at the root, under its whole local folder path, or under its last
// folder only.
enum class TKeepPath { None, Full, LastFolder };

struct TCompileOptions {
  uint32_t MaxFiles = 600000;
  uint32_t MaxDirs = 20000;
  bool ArchiveOnly = false;
  TKeepPath KeepPath = TKeepPath::None;
  bool RemoveEmptyDirs = false;
  // Files whose long name is longer (UTF-16 units) are left out and listed; 0: the tree's own limit.
  size_t MaxNameLength = 0;
  // Lays the volume out as an image once the files are in, so that SessionBlocks() tells
  // its size before a burn asks the drive for anything.
  bool LayOut = false;
};

// Fills the burner's compilation from a list of sources on a worker of its own, so that a
// folder of a hundred thousand files never holds up the front end's main thread. Each
// file is checked on that worker (unreadable files and too long names are left out and
// listed, never waited for on the main thread); progress counts the bytes added, the item
// is the file being added. Cancel stops the walk: the tree then holds what was added.
// While the job runs nothing else may touch the burner's tree.
class TCompilationJob final : public platform::Job {
public:
  TCompilationJob(TKesBurner& burner, std::vector<TCompileSource> sources, TCompileOptions options)
      : burner_(burner), sources_(std::move(sources)), options_(options) {}
  ~TCompilationJob() override;
  std::string name() const override { return "Compilation"; }
  bool start() override;
  void cancel() override;

  // Read on the main thread once the completion has arrived.
  const std::vector<std::string>& Unreadable() const { return unreadable_; }
  const std::vector<std::string>& LongNames() const { return longNames_; }
  uint64_t FilesAdded() const { return files_; }

private:
  void work();
  TKesBurner& burner_;
  std::vector<TCompileSource> sources_;
  TCompileOptions options_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> files_{0};
  std::vector<std::string> unreadable_;
  std::vector<std::string> longNames_;
};

} // namespace vantor::datadisc
