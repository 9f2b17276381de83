/*
 * Runs a platform::Job on behalf of a window. start() either begins at once (no drive) or hands
 * the job to its drive's service, which calls begin() when the drive is free and cancel() when
 * asked to stop. begin() installs the job's callbacks, starts the 500 ms progress poll and then
 * the job. The completion callback stops the timer, polls once more, gives back the service ticket
 * and emits finished. The ticket is released at most once: whichever of begin(), the completion or
 * the destructor first sees it non-zero.
 */
#include "app/drives/job_watcher.h"

#include "app/drives/drive_services.h"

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
  // A watcher destroyed while its job still holds or waits for the drive gives its ticket back, so
  // the drive does not stay claimed.
  if (service_ && ticket_ != 0) {
    service_->release(ticket_);
  }
}

bool JobWatcher::start() {
  if (busy_) {
    return false;
  }
  if (drive_.isEmpty()) {
    busy_ = true;
    begin();
    return true;
  }
  DriveServices* services = DriveServices::current();
  // Without program-wide services, the watcher owns a private set that lives exactly as long as it
  // does.
  if (!services) {
    own_ = std::make_unique<DriveServices>();
    services = own_.get();
  }
  service_ = services->service(drive_);
  const quint64 ticket = service_->startJob(
      QString::fromStdString(job_.name()), prepare_, [this] { begin(); }, [this] { cancel(); });
  // Ticket 0 means the service refused: busy_ stays false and no finished signal will follow.
  if (ticket == 0) {
    return false;
  }
  ticket_ = ticket;
  busy_ = true;
  return true;
}

void JobWatcher::begin() {
  if (cancelled_) {
    // Cancelled while it waited for the drive: it never starts, and ends as cancelled.
    busy_ = false;
    if (service_ && ticket_ != 0) {
      // Zeroing ticket_ before the release keeps the destructor from releasing the same ticket a
      // second time.
      const quint64 ticket = ticket_;
      ticket_ = 0;
      service_->release(ticket);
    }
    emit finished({platform::JobOutcome::Cancelled, "cancelled"});
    return;
  }
  started_ = true;
  installed_ = true;
  job_.onMessage = [this](const platform::JobMessage& m) { emit message(m); };
  job_.onFinished = [this](const platform::JobResult& r) {
    // Stopping the timer and polling once more makes the last progressChanged reflect the finished
    // job before finished is emitted.
    timer_->stop();
    poll();
    busy_ = false;
    if (service_ && ticket_ != 0) {
      const quint64 ticket = ticket_;
      ticket_ = 0;
      service_->release(ticket);
    }
    emit finished(r);
  };
  timer_->start();
  emit jobStarted();
  job_.start();
}

void JobWatcher::cancel() {
  if (!busy_) {
    return;
  }
  if (started_) {
    job_.cancel();
  } else {
    // Before begin() has run there is no job to abort; the flag makes begin() end the watcher as
    // cancelled instead of starting it.
    cancelled_ = true;
  }
}

void JobWatcher::poll() { emit progressChanged(job_.progress()); }

} // namespace vantor::app
