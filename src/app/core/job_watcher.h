#pragma once
// A window's side of a platform::Job: it claims the job's drive, polls progress() with a
// timer on the main thread, forwards the job's messages and its one completion as signals,
// and counts as busy from start() until that completion has arrived (not merely until
// Abort was clicked). The window keeps the job and the watcher; destroying the job stops
// it and delivers nothing afterwards, so the window may go at any time.

#include "app/core/drive_use.h"
#include "platform/job.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace vantor::app {

class JobWatcher final : public QObject {
  Q_OBJECT
public:
  // drive: the drive the job writes to ("sr0", "vsr0"), or empty for a job without one.
  JobWatcher(platform::Job& job, QString drive, QObject* parent = nullptr);
  ~JobWatcher() override;

  // Starts the job. False when the drive is held by another job (nothing starts then and no
  // completion follows) or the job refused to start (its completion follows as usual).
  bool start();
  void cancel();
  bool busy() const { return busy_; }
  QTimer* timer() const { return timer_; } // "Timer1", 500 ms by default

signals:
  void progressChanged(const vantor::platform::JobProgress& progress);
  void message(const vantor::platform::JobMessage& message);
  void finished(const vantor::platform::JobResult& result);

private:
  void poll();
  platform::Job& job_;
  QString drive_;
  std::unique_ptr<DriveUse::Claim> claim_;
  QTimer* timer_ = nullptr;
  bool busy_ = false;
  bool installed_ = false; // the job's callbacks are ours
};

} // namespace vantor::app
