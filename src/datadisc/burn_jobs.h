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

// BuildImageFile: the compilation as an image file. Quick writes on the job's own thread.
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
  std::thread quick_;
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

} // namespace vantor::datadisc
