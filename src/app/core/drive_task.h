#pragma once
// Short drive work that a window starts on its own (a disc check, a tray command, reading a
// disc's sessions, listing or copying files) runs here: one piece at a time, on a thread of
// its own, while the drive is held in DriveUse under the work's name. Work for a drive that
// a job holds waits until the job lets it go; the window thread never waits for a drive.
// The result reaches the main thread through `done`. Destroying the runner drops what is
// queued, waits for the piece under way (a drive command ends at its time-out at the latest)
// and delivers nothing afterwards.

#include "app/core/drive_use.h"
#include "platform/dispatcher.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace vantor::app {

class DriveTaskRunner final : public QObject {
  Q_OBJECT
public:
  explicit DriveTaskRunner(QObject* parent = nullptr);
  ~DriveTaskRunner() override;

  struct Task {
    QString drive;                 // held while the work runs; empty: no drive (a scan)
    QString name;                  // the holder's name in DriveUse ("Disc check")
    std::function<void()> started; // on the main thread, as the work begins (optional)
    std::function<void()> work;    // on the worker thread
    std::function<void()> done;    // on the main thread, after work
    QString key;                   // a queued task of the same key is not queued twice
  };

  // Queues the task; it runs when the runner is idle and its drive is free.
  void enqueue(Task task);
  bool queued(const QString& key) const;
  bool running() const { return running_; }
  bool idle() const { return !running_ && tasks_.empty(); }
  // The name of the task under way, empty when none.
  QString current() const { return running_ ? currentName_ : QString(); }
  // Drops queued tasks (their done never runs): all, or those for a drive other than keep.
  void clear();
  void dropOtherDrives(const QString& keep);

signals:
  // The first queued task waits because a job holds its drive.
  void deferred(const QString& drive, const QString& holder);
  void idleAgain();

private:
  void pump();
  void finished();

  std::deque<Task> tasks_;
  std::unique_ptr<DriveUse::Claim> claim_;
  std::function<void()> done_;
  QString currentName_;
  std::thread worker_;
  platform::EventGate events_;
  bool running_ = false;
  bool waiting_ = false;
};

} // namespace vantor::app
