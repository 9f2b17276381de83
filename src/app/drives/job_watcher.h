#pragma once
// A window's side of a platform::Job: it starts the job through its drive's service (which
// holds the drive for the job's whole run and starts it once earlier commands for the drive
// are done), polls progress() with a timer on the main thread, forwards the job's messages
// and its one completion as signals, and counts as busy from start() until that completion
// has arrived (not merely until Abort was clicked). The window keeps the job and the
// watcher; destroying the job stops it and delivers nothing afterwards, so the window may
// go at any time.

#include "app/drives/drive_service.h"
#include "platform/job.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;

namespace vantor::app {

class DriveServices;

class JobWatcher final : public QObject {
  Q_OBJECT
public:
  // drive: the drive the job writes to ("sr0", "vsr0"), or empty for a job without one.
  JobWatcher(platform::Job& job, QString drive, QObject* parent = nullptr);
  ~JobWatcher() override;

  // Drive commands the job needs first (the write speed), run on the drive's worker before
  // the job starts, while the drive is already held for it.
  void setPrepare(DriveService::Work prepare) { prepare_ = std::move(prepare); }
  // Starts the job, at once or once the drive's earlier commands are done. False when
  // another job holds the drive or waits for it (nothing starts then and no completion
  // follows); a job that refused to start completes as usual.
  bool start();
  void cancel();
  bool busy() const { return busy_; }
  // The job has started (it may still wait for its drive after start()).
  bool started() const { return started_; }
  QTimer* timer() const { return timer_; } // "Timer1", 500 ms by default

signals:
  void progressChanged(const vantor::platform::JobProgress& progress);
  void message(const vantor::platform::JobMessage& message);
  void finished(const vantor::platform::JobResult& result);
  void jobStarted();

private:
  void poll();
  void begin();
  platform::Job& job_;
  QString drive_;
  DriveService::Work prepare_;
  QPointer<DriveService> service_;
  std::unique_ptr<DriveServices> own_; // when no program-wide services run
  quint64 ticket_ = 0;
  QTimer* timer_ = nullptr;
  bool busy_ = false;
  bool started_ = false;
  bool cancelled_ = false;
  bool installed_ = false; // the job's callbacks are ours
};

} // namespace vantor::app
