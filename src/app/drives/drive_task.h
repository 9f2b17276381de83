#pragma once
// A window's handle on the drive services for short drive work of its own (reading a disc's
// sessions, listing or copying files off a disc): each task goes to its drive's service,
// which runs it on its worker in turn with every other command for that drive, while the
// drive is held under the task's name. The handle only keeps count of its own tasks, so a
// window can tell when its work is done, drop what it queued, and close at any time:
// destroying it withdraws what is queued, waits for the task under way (whose work may use
// the window's engine objects) and lets nothing reach the window afterwards.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vantor::app {

class DriveService;
class DriveServices;

class DriveTaskRunner final : public QObject {
  Q_OBJECT
public:
  explicit DriveTaskRunner(QObject* parent = nullptr);
  ~DriveTaskRunner() override;

  struct Task {
    QString drive;                 // the drive's service runs it; empty: the bus (a scan)
    QString name;                  // the holder's name while it runs ("Show Files")
    std::function<void()> started; // on the main thread, as the work begins (optional)
    std::function<void()> work;    // on the drive service's worker
    std::function<void()> done;    // on the main thread, after work (also when it threw)
    QString key;                   // unused; kept for callers that name their tasks
  };

  void enqueue(Task task);
  bool idle() const { return pending_.empty(); }
  // Drops the queued tasks (their done never runs); one under way runs to its end.
  void clear();

signals:
  void idleAgain();

private:
  struct Pending {
    QPointer<DriveService> service;
    quint64 id = 0;
  };
  void ended(quint64 id, const std::function<void()>& done);

  std::vector<Pending> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<DriveServices> own_; // when no program-wide services run (a window alone)
};

} // namespace vantor::app
