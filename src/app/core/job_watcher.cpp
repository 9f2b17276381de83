/*
 * Runs one platform job while holding its drive, turning the job's callbacks into signals and
 * polling its progress every 500 ms until it finishes.
 */
#include "app/core/job_watcher.h"

#include <QTimer>

namespace vantor::app {

JobWatcher::JobWatcher(platform::Job& job, QString drive, QObject* parent)
    : QObject(parent), job_(job), drive_(std::move(drive)) {
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, &JobWatcher::poll);
}

JobWatcher::~JobWatcher() {
  // The job may outlive the watcher for a moment; it must not call into it.
  if (installed_) {
    job_.onMessage = nullptr;
    job_.onFinished = nullptr;
  }
}

bool JobWatcher::start() {
  if (busy_) {
    return false;
  }
  if (!drive_.isEmpty()) {
    // The claim's cancel callback lets DriveUse stop this job; a drive that is already claimed
    // makes start fail before the job runs.
    claim_ = DriveUse::instance().claim(drive_, QString::fromStdString(job_.name()), [this] { cancel(); });
    if (!claim_) {
      return false;
    }
  }
  busy_ = true;
  installed_ = true;
  job_.onMessage = [this](const platform::JobMessage& m) { emit message(m); };
  job_.onFinished = [this](const platform::JobResult& r) {
    timer_->stop();
    // One last poll reports the final progress; the drive is released before finished is emitted.
    poll();
    busy_ = false;
    claim_.reset();
    emit finished(r);
  };
  timer_->start();
  return job_.start();
}

void JobWatcher::cancel() {
  if (busy_) {
    job_.cancel();
  }
}

void JobWatcher::poll() { emit progressChanged(job_.progress()); }

} // namespace vantor::app
