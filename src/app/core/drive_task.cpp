/*
 * Runs queued drive tasks one at a time: enqueue appends, pump starts the front task once its
 * drive can be claimed, and the worker posts finished back, which releases the claim, runs done
 * and pumps again. DriveUse::changed retries a task that found its drive taken.
 */
#include "app/core/drive_task.h"

namespace vantor::app {

DriveTaskRunner::DriveTaskRunner(QObject* parent) : QObject(parent) {
  // Queued: a claim or release of our own must not start the next task from inside itself.
  connect(&DriveUse::instance(), &DriveUse::changed, this, &DriveTaskRunner::pump, Qt::QueuedConnection);
}

DriveTaskRunner::~DriveTaskRunner() {
  // The gate closes first so the worker's posted finished is dropped, then queued tasks are
  // dropped and the join waits for the work under way.
  events_.close();
  tasks_.clear();
  if (worker_.joinable()) {
    worker_.join();
  }
}

void DriveTaskRunner::enqueue(Task task) {
  // Only queued tasks are checked: a task with the same key that is already running was popped, so
  // a second copy is accepted.
  if (!task.key.isEmpty() && queued(task.key)) {
    return;
  }
  tasks_.push_back(std::move(task));
  pump();
}

bool DriveTaskRunner::queued(const QString& key) const {
  for (const Task& t : tasks_) {
    if (t.key == key) {
      return true;
    }
  }
  return false;
}

void DriveTaskRunner::clear() { tasks_.clear(); }

void DriveTaskRunner::dropOtherDrives(const QString& keep) {
  std::erase_if(tasks_, [&](const Task& t) { return !t.drive.isEmpty() && t.drive != keep; });
  waiting_ = false;
  pump();
}

void DriveTaskRunner::pump() {
  if (running_ || tasks_.empty()) {
    return;
  }
  Task& next = tasks_.front();
  if (!next.drive.isEmpty()) {
    claim_ = DriveUse::instance().claim(next.drive, next.name);
    if (!claim_) {
      if (!waiting_) {
        // waiting_ makes deferred fire once per wait, not on every retry.
        waiting_ = true;
        emit deferred(next.drive, DriveUse::instance().holder(next.drive));
      }
      return; // DriveUse::changed brings us back
    }
  }
  waiting_ = false;
  Task task = std::move(next);
  tasks_.pop_front();
  running_ = true;
  currentName_ = task.name;
  done_ = std::move(task.done);
  if (task.started) {
    task.started();
  }
  worker_ = std::thread([this, work = std::move(task.work)] {
    try {
      work();
    } catch (...) {
      // The work reports its own failures through what done reads; nothing may end the thread.
    }
    events_.post([this] { finished(); });
  });
}

void DriveTaskRunner::finished() {
  if (worker_.joinable()) {
    worker_.join();
  }
  running_ = false;
  claim_.reset();
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) {
    done();
  }
  pump();
  if (idle()) {
    emit idleAgain();
  }
}

} // namespace vantor::app
