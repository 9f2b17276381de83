/*
 * Keeps the process-wide dispatcher and implements MainLoop and EventGate. MainLoop queues posted
 * work under a mutex and runs it on its owner thread with the lock released. EventGate gives each
 * engine object a shared Token. Every queued event holds that token and checks it before running,
 * so closing the gate drops those events and wakes any worker blocked in send().
 */
#include "platform/dispatcher.h"

#include <atomic>
#include <chrono>

namespace vantor::platform {

namespace {
InlineDispatcher inlineDispatcher;
// Atomic, because workers read the dispatcher while a front end may be installing another.
std::atomic<Dispatcher*> current{&inlineDispatcher};
} // namespace

Dispatcher& dispatcher() { return *current.load(); }
void setDispatcher(Dispatcher* d) { current.store(d ? d : &inlineDispatcher); }

void MainLoop::post(std::function<void()> fn) {
  // Notified under the lock: once the main thread has taken the event it may run it and
  // end the loop, so a poster that is not joined (a detached thread) must be done with
  // the loop by then.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

void MainLoop::send(std::function<void()> fn) {
  // On the owner thread the function runs directly: waiting there would block the only thread that
  // empties the queue.
  if (std::this_thread::get_id() == owner_) {
    fn();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool finished = false;
  // Captures locals by reference; this is valid because this call does not return until finished
  // is set.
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
  // Unlocked while fn runs, so fn may post to this same loop.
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
    // Also checked when the queue is empty, so done() is tested at least every waitMs even without
    // new work.
    if (done()) return;
    lock.lock();
    cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !queue_.empty(); });
  }
}

EventGate::EventGate() : token_(std::make_shared<Token>()) {}

EventGate::~EventGate() { close(); }

std::shared_ptr<EventGate::Token> EventGate::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

bool EventGate::open() const { return token()->open; }

void EventGate::close() {
  auto t = token();
  {
    std::lock_guard lock(t->mutex);
    t->open = false;
  }
  t->cv.notify_all();
}

void EventGate::reopen() {
  close();
  std::lock_guard lock(mutex_);
  // Events already posted hold the closed token and stay dropped; later ones get the new token.
  token_ = std::make_shared<Token>();
}

void EventGate::post(std::function<void()> fn) {
  auto t = token();
  if (!t->open) return;
  dispatcher().post([t, fn = std::move(fn)] {
    // Checked again on the main thread, so a close between posting and running drops the event.
    if (t->open) fn();
  });
}

void EventGate::raise(std::function<void()> fn) {
  if (dispatcher().onMainThread()) {
    if (open()) fn();
    return;
  }
  post(std::move(fn));
}

bool EventGate::send(std::function<void()> fn) {
  auto t = token();
  if (!t->open) return false;
  if (dispatcher().onMainThread()) {
    fn();
    return true;
  }
  struct State {
    bool done = false, ran = false;
  };
  auto state = std::make_shared<State>();
  dispatcher().post([t, state, fn = std::move(fn)] {
    const bool run = t->open;
    if (run) fn();
    {
      std::lock_guard lock(t->mutex);
      state->done = true;
      state->ran = run;
    }
    t->cv.notify_all();
  });
  std::unique_lock lock(t->mutex);
  // Wakes when the event finished or the gate closed. The result is true only if fn actually ran.
  t->cv.wait(lock, [&] { return state->done || !t->open; });
  return state->ran;
}

} // namespace vantor::platform
