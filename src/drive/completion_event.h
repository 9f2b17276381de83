#pragma once
// A manual-reset event that an ASPI library sets when a request sent with
// SRB_EVENT_NOTIFY completes; the sender waits on it instead of polling the status.

#include "aspi/aspi.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vantor::drive {

struct CompletionEvent : ASPI_EVENT {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;

  CompletionEvent() { Set = &CompletionEvent::set; }
  static void set(ASPI_EVENT* self) {
    auto* e = static_cast<CompletionEvent*>(self);
    std::lock_guard lock(e->mutex);
    e->signalled = true;
    e->cv.notify_all();
  }
  bool wait(uint32_t ms) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled; });
  }
};

} // namespace vantor::drive
