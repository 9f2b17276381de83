#include "platform/dispatcher.h"

#include <atomic>
#include <chrono>

namespace vantor::platform {

namespace {
InlineDispatcher inlineDispatcher;
std::atomic<Dispatcher*> current{&inlineDispatcher};
} // namespace

Dispatcher& dispatcher() { return *current.load(); }
void setDispatcher(Dispatcher* d) { current.store(d ? d : &inlineDispatcher); }

void MainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void MainLoop::send(std::function<void()> fn) {
  if (std::this_thread::get_id() == owner_) {
    fn();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool finished = false;
  post([&] {
    fn();
    std::lock_guard lock(doneMutex);
    finished = true;
    doneCv.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneCv.wait(lock, [&] { return finished; });
}

bool MainLoop::runOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  fn();
  lock.lock();
  return true;
}

void MainLoop::processMessages() {
  std::unique_lock lock(mutex_);
  while (runOne(lock)) {
  }
}

void MainLoop::runUntil(const std::function<bool()>& done, int waitMs) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (runOne(lock)) {
      lock.unlock();
      bool stop = done();
      lock.lock();
      if (stop) return;
    }
    lock.unlock();
    if (done()) return;
    lock.lock();
    cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !queue_.empty(); });
  }
}

} // namespace vantor::platform
