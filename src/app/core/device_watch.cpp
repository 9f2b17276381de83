#include "app/core/device_watch.h"

#include "drive/device_watcher.h"

#include <QSocketNotifier>
#include <QTimer>

namespace vantor::app {

DeviceWatch::DeviceWatch(QObject* parent)
    // No drive commands from this thread: a media change is a notice to probe the drive on its worker.
    : QObject(parent),
      watcher_(std::make_unique<drive::DeviceWatcher>(virtualBusFolder().toStdString(), false)) {
  poll_ = new QTimer(this);
  poll_->setObjectName(QStringLiteral("TimerPoll"));
  poll_->setInterval(3000);
  connect(poll_, &QTimer::timeout, this, [this] {
    // A bus folder made after start-up is watched from here on.
    scanVirtualBus();
    emit pollDue();
  });
  poll_->start();

  if (watcher_->FolderFd() >= 0) {
    folderNotifier_ = new QSocketNotifier(watcher_->FolderFd(), QSocketNotifier::Read, this);
    connect(folderNotifier_, &QSocketNotifier::activated, this, [this] { scanVirtualBus(); });
  }
  if (watcher_->UdevFd() >= 0) {
    udevNotifier_ = new QSocketNotifier(watcher_->UdevFd(), QSocketNotifier::Read, this);
    connect(udevNotifier_, &QSocketNotifier::activated, this, [this] { deliver(watcher_->ReadUdev()); });
  }
}

// The notifiers go before the watcher that owns their descriptors.
DeviceWatch::~DeviceWatch() {
  delete udevNotifier_;
  delete folderNotifier_;
}

bool DeviceWatch::udevActive() const { return watcher_->UdevFd() >= 0; }

QString DeviceWatch::virtualBusFolder() { return QString::fromStdString(drive::VirtualBusFolder()); }

void DeviceWatch::scanVirtualBus() { deliver(watcher_->ScanVirtualBus()); }

void DeviceWatch::deliver(const std::vector<drive::DeviceEvent>& events) {
  bool drives = false;
  for (const auto& e : events) {
    if (e.Kind == drive::DeviceEventKind::DriveAdded || e.Kind == drive::DeviceEventKind::DriveRemoved) {
      drives = true;
      continue;
    }
    // Drives of the virtual bus are all probed on a change of any of them.
    const QString name = QString::fromStdString(e.Drive);
    emit mediaMayHaveChanged(name.startsWith(QLatin1String("vsr")) ? QStringLiteral("vsr") : name);
  }
  if (drives) emit drivesChanged();
}

} // namespace vantor::app
