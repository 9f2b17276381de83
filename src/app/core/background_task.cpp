#include "app/core/background_task.h"

#include <exception>

namespace vantor::app {

BackgroundTask::~BackgroundTask() {
  // Closing first lets a worker waiting in an engine's send go, so the join cannot hang.
  gate_.close();
  if (worker_.joinable()) {
    worker_.join();
  }
}

bool BackgroundTask::run(std::function<Continuation()> work) {
  if (running_) {
    return false;
  }
  if (worker_.joinable()) {
    worker_.join(); // it has ended: its continuation ran
  }
  running_ = true;
  worker_ = std::thread([this, work = std::move(work)] {
    Continuation then;
    try {
      then = work();
    } catch (const std::exception&) {
      then = nullptr; // the work says what failed through its result; an exception only ends it
    }
    gate_.post([this, then = std::move(then)] {
      running_ = false;
      if (then) {
        then();
      }
    });
  });
  return true;
}

} // namespace vantor::app
