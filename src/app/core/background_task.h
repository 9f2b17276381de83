#pragma once
// One short piece of work off the window thread (a disc query, a folder's size): the work
// runs on a worker and returns what the main thread is to do with its result; that runs
// on the main thread through the dispatcher. Destroying the task waits for the worker and
// delivers nothing afterwards, so a window may own tasks and close at any time.

#include "platform/dispatcher.h"

#include <atomic>
#include <functional>
#include <thread>

namespace vantor::app {

class BackgroundTask {
public:
  using Continuation = std::function<void()>;
  BackgroundTask() = default;
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts work on a worker; its continuation runs on the main thread. False (and nothing
  // runs) while an earlier work has not delivered its continuation yet.
  bool run(std::function<Continuation()> work);
  bool running() const { return running_; }

private:
  platform::EventGate gate_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

} // namespace vantor::app
