#pragma once
// The write thread: takes the cache's buffers in order and hands them to a target until
// the data ends, reading fails, the target fails or the user aborts; then closes the
// target and reports the result text (empty for success).

#include "datadisc/cache_thread.h"
#include "datadisc/write_target.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vantor::datadisc {

// The counters and flags the front end reads while the threads run.
struct TWriteProgress {
  std::atomic<uint64_t> BytesWritten{0};
  std::atomic<bool> WritingActive{false};
  std::atomic<bool> AbortRequested{false};
};

class TThWrite {
public:
  // onDone runs on the write thread after the target is closed.
  TThWrite(TCacheThread& cache, std::unique_ptr<TWriteTarget> target, TWriteProgress& progress,
           uint64_t sessionBytes, std::function<void(const std::string&)> onDone);
  ~TThWrite();
  TThWrite(const TThWrite&) = delete;
  TThWrite& operator=(const TThWrite&) = delete;

  void Start();
  // Runs the write loop on the calling thread (a worker of the burner) instead.
  void Run();
  // Waits for the end of the thread (not from the thread itself).
  void Join();
  bool IsCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
  void run();

  TCacheThread& cache_;
  std::unique_ptr<TWriteTarget> target_;
  TWriteProgress& progress_;
  uint64_t sessionBytes_;
  std::function<void(const std::string&)> onDone_;
  std::thread thread_;
};

} // namespace vantor::datadisc
