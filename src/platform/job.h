#pragma once
// One way to run long work (an image build, a burn, an erase, a backup) for every front
// end. A job runs on a worker thread of its engine; the front end polls progress() from
// its main thread (a timer in a window, the progress line of the command-line tool) and
// receives messages and the one completion on the main thread, through the dispatcher.
//
// Lifetime: destroying a job cancels it, waits for its threads and delivers no event
// afterwards, so a window may be closed at any time. The main thread never waits for a
// worker that may be waiting for it: everything a job reports is posted, and a question a
// job asks (Dispatcher::send) is answered before the worker goes on.

#include "platform/dispatcher.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vantor::platform {

enum class Severity { Debug, Info, Warning, Error };

const char* severityName(Severity s); // "debug", "info", "warning", "error"

struct JobMessage {
  Severity severity = Severity::Info;
  std::string text;
};

enum class JobOutcome { Succeeded, Failed, Cancelled };

struct JobResult {
  JobOutcome outcome = JobOutcome::Succeeded;
  std::string error; // the reason, empty on success
  bool ok() const { return outcome == JobOutcome::Succeeded; }
};

// A snapshot of a job's progress. done and total count units (bytes or blocks, as unit
// says); total 0 means not known yet. rate is units per second since the phase began.
struct JobProgress {
  std::string phase; // what the job does now: "Writing", "Closing session", "Verifying"
  std::string unit;  // "bytes", "blocks", "files"
  uint64_t done = 0;
  uint64_t total = 0;
  double rate = 0;
  std::string item; // the active item: a file name, a track, a volume
  int percent() const { return total ? static_cast<int>(done * 100 / total) : 0; }
};

class Job {
public:
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // A derived job must stop and join its threads in its own destructor (call finishWork()
  // or its engine's equivalent) before its members go.
  virtual ~Job();

  virtual std::string name() const = 0; // "Burn", "Erase", "Backup"
  // Starts the work; returns at once. False when nothing was started: the completion
  // (with the reason) has been posted all the same, so a caller handles one path only.
  virtual bool start() = 0;
  // Asks the work to stop; the completion follows with JobOutcome::Cancelled (or with the
  // result the work reached if it could not stop any more). Safe from any thread.
  virtual void cancel() = 0;

  // Any thread.
  JobProgress progress() const;
  bool running() const;
  bool cancelRequested() const;

  // Called on the main thread. onFinished runs exactly once per start().
  std::function<void(const JobMessage&)> onMessage;
  std::function<void(const JobResult&)> onFinished;

protected:
  // Lets a job whose engine keeps its own counters fill the snapshot (done, total, item)
  // when progress() is asked; any thread. A rate it leaves at 0 is computed afterwards.
  virtual void sample(JobProgress& p) const { (void)p; }
  // For the job's own threads (and for the engine callbacks it forwards).
  void setPhase(std::string phase, std::string unit = {}, uint64_t total = 0);
  void setProgress(uint64_t done, uint64_t total);
  void setItem(std::string item);
  void report(Severity severity, std::string text); // posted to onMessage
  void finish(JobResult result);                    // posted to onFinished; ends running()
  void markStarted();                               // running() true, clears the last state
  void markCancelRequested();
  // Called first in the derived destructor: from then on nothing more is delivered.
  void silence();

private:
  // Carries messages and the completion; closed by silence(), so an event that arrives
  // after the job is gone finds out on the main thread and does nothing.
  EventGate gate_;

  mutable std::mutex mutex_;
  JobProgress progress_;
  std::chrono::steady_clock::time_point phaseStart_ = std::chrono::steady_clock::now();
  bool running_ = false;
  bool cancelRequested_ = false;
};

} // namespace vantor::platform
