#pragma once
// How engine events reach the front end's main thread. An engine worker never calls a
// window: it hands the event to the installed dispatcher. The GUI posts to the Qt main
// thread; the command-line tool runs a MainLoop; tests may run events inline.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vantor::platform {

class Dispatcher {
public:
  virtual ~Dispatcher() = default;
  // Runs fn on the main thread later; returns at once.
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn on the main thread and waits until it has run (a "synchronize" call).
  virtual void send(std::function<void()> fn) = 0;
  // Lets pending main-thread work run ("let the message queue run"); nothing by default.
  virtual void processMessages() {}
  // True on the thread whose events this dispatcher runs. By default the thread that
  // created the dispatcher (a front end creates it in main).
  virtual bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
  const std::thread::id mainThread_ = std::this_thread::get_id();
};

// Runs everything at once on the calling thread: the default, and what most tests want.
class InlineDispatcher final : public Dispatcher {
public:
  void post(std::function<void()> fn) override { fn(); }
  void send(std::function<void()> fn) override { fn(); }
  bool onMainThread() const override { return true; }
};

// A small main loop for a program without a window system: the thread that calls
// run() or runUntil() is the main thread.
class MainLoop final : public Dispatcher {
public:
  MainLoop() : owner_(std::this_thread::get_id()) {}
  void post(std::function<void()> fn) override;
  void send(std::function<void()> fn) override;
  void processMessages() override;
  bool onMainThread() const override { return std::this_thread::get_id() == owner_; }
  // Runs queued work until done() is true, checking after each item and at least every waitMs.
  void runUntil(const std::function<bool()>& done, int waitMs = 100);

private:
  bool runOne(std::unique_lock<std::mutex>& lock);
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_;
};

// The events of one engine object on their way to the main thread. While the gate is open
// they are delivered through the process-wide dispatcher; once it is closed (the object's
// destructor, or an abort that waits for the work) events still queued are dropped on the
// main thread and a worker waiting in send() is released, so the main thread may close
// the gate and then join the worker without a deadlock. reopen() starts a new generation:
// events of the closed one stay dropped.
class EventGate {
public:
  EventGate();
  ~EventGate(); // closes
  EventGate(const EventGate&) = delete;
  EventGate& operator=(const EventGate&) = delete;

  // Runs fn on the main thread later (dropped if the gate closes first).
  void post(std::function<void()> fn);
  // On the main thread: runs fn at once. From another thread: posts it.
  void raise(std::function<void()> fn);
  // On the main thread: runs fn at once. From another thread: posts it and waits until it
  // has run or the gate closed. True when fn ran.
  bool send(std::function<void()> fn);
  void close();
  void reopen();
  bool open() const;

private:
  struct Token {
    std::atomic<bool> open{true};
    std::mutex mutex;
    std::condition_variable cv;
  };
  std::shared_ptr<Token> token() const;
  mutable std::mutex mutex_;
  std::shared_ptr<Token> token_;
};

// The process-wide dispatcher; an InlineDispatcher until a front end installs its own.
Dispatcher& dispatcher();
void setDispatcher(Dispatcher* d); // nullptr restores the inline one

// Installs a dispatcher for the life of a scope (a command's main loop, a test) and puts the
// one before it back at the end, on every way out.
class ScopedDispatcher {
public:
  explicit ScopedDispatcher(Dispatcher& d) : previous_(&dispatcher()) { setDispatcher(&d); }
  ~ScopedDispatcher() { setDispatcher(previous_); }
  ScopedDispatcher(const ScopedDispatcher&) = delete;
  ScopedDispatcher& operator=(const ScopedDispatcher&) = delete;

private:
  Dispatcher* previous_;
};

} // namespace vantor::platform
