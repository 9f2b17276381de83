/*
 * Keeps one process-wide Speech pointer, silent by default, and one beep hook guarded by a mutex;
 * beep() runs a copy of the hook outside the lock.
 */
#include "platform/speech.h"

#include <atomic>
#include <mutex>

namespace vantor::platform {

namespace {
Speech silent;
std::atomic<Speech*> current{&silent};

std::mutex beepMutex;
std::function<void()>& beepHook() {
  static std::function<void()> hook;
  return hook;
}
} // namespace

Speech& speech() { return *current.load(); }

void setSpeech(Speech* s) { current = s ? s : &silent; }

void beep() {
  std::function<void()> hook;
  {
    std::lock_guard lock(beepMutex);
    // Calling a copy after unlocking lets the hook itself call setBeepHook without deadlocking.
    hook = beepHook();
  }
  if (hook) {
    hook();
  }
}

void setBeepHook(std::function<void()> hook) {
  std::lock_guard lock(beepMutex);
  beepHook() = std::move(hook);
}

} // namespace vantor::platform
