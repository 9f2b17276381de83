#include "app/drives/drive_task.h"

#include "app/drives/drive_services.h"

namespace vantor::app {

DriveTaskRunner::DriveTaskRunner(QObject* parent) : QObject(parent) {}

DriveTaskRunner::~DriveTaskRunner() {
  *alive_ = false;
  // Work under way may use the owner's engine objects: it ends before they do.
  for (const Pending& p : pending_) {
    if (p.service) {
      p.service->cancelWork(this);
    }
  }
  pending_.clear();
}

void DriveTaskRunner::enqueue(Task task) {
  DriveServices* services = DriveServices::current();
  if (!services) {
    if (!own_) {
      own_ = std::make_unique<DriveServices>();
    }
    services = own_.get();
  }
  DriveService* service = services->service(task.drive);
  auto id = std::make_shared<quint64>(0);
  std::weak_ptr<bool> alive = alive_;
  *id = service->submit({task.name,
                         [work = std::move(task.work)](drive::TSCSIDevice&) {
                           if (work) {
                             work();
                           }
                         },
                         [this, alive, id, done = std::move(task.done)](const QString&) {
                           if (alive.expired() || !*alive.lock()) {
                             return;
                           }
                           ended(*id, done);
                         },
                         std::move(task.started),
                         {},
                         this});
  pending_.push_back({service, *id});
}

void DriveTaskRunner::ended(quint64 id, const std::function<void()>& done) {
  // Counted out first: the last task's done sees the runner idle.
  std::erase_if(pending_, [id](const Pending& p) { return p.id == id; });
  if (done) {
    done();
  }
  if (pending_.empty()) {
    emit idleAgain();
  }
}

void DriveTaskRunner::clear() {
  // Queued tasks go; the one under way (if any) stays counted until it ends.
  std::erase_if(pending_, [](const Pending& p) {
    if (!p.service) {
      return true;
    }
    return p.service->withdraw(p.id);
  });
}

} // namespace vantor::app
