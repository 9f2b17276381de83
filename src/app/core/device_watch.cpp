#include "app/core/device_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <libudev.h>

namespace vantor::app {

namespace {

QString generationOf(const QString& stateFile) {
  QFile f(stateFile);
  if (!f.open(QIODevice::ReadOnly)) {
    return QStringLiteral("none");
  }
  while (!f.atEnd()) {
    const QByteArray line = f.readLine().trimmed();
    if (line.startsWith("generation")) {
      return QString::fromLatin1(line);
    }
  }
  return QStringLiteral("none");
}

QString stampOf(const QString& file) {
  const QFileInfo info(file);
  return info.exists() ? QStringLiteral("%1/%2/%3")
                             .arg(info.lastModified().toMSecsSinceEpoch())
                             .arg(info.size())
                             .arg(info.birthTime().toMSecsSinceEpoch())
                       : QString();
}

} // namespace

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent) {
  poll_ = new QTimer(this);
  poll_->setObjectName(QStringLiteral("TimerPoll"));
  poll_->setInterval(3000);
  connect(poll_, &QTimer::timeout, this, [this] {
    // A bus folder made after start-up is picked up here.
    if (!QFileInfo::exists(busFolder_) || files_->directories().isEmpty()) {
      watchFolders();
    }
    emit pollDue();
  });
  poll_->start();

  files_ = new QFileSystemWatcher(this);
  connect(files_, &QFileSystemWatcher::directoryChanged, this, [this] { scanVirtualBus(); });
  busFolder_ = virtualBusFolder();
  watchFolders();
  startUdev();
}

DeviceWatch::~DeviceWatch() {
  delete notifier_;
  if (monitor_) {
    udev_monitor_unref(monitor_);
  }
  if (udev_) {
    udev_unref(udev_);
  }
}

QString DeviceWatch::virtualBusFolder() {
  const QString dir = qEnvironmentVariable("VANTOR_VBUS_DIR");
  if (!dir.isEmpty()) {
    return dir;
  }
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) {
    data = QDir::homePath() + QStringLiteral("/.local/share");
  }
  return data + QStringLiteral("/vantor/vbus");
}

void DeviceWatch::watchFolders() {
  if (!QFileInfo::exists(busFolder_)) {
    return;
  }
  QStringList wanted{busFolder_};
  const QDir bus(busFolder_);
  for (const QString& dev : bus.entryList({QStringLiteral("dev-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
    wanted << bus.filePath(dev);
  }
  const QStringList watched = files_->directories();
  for (const QString& dir : wanted) {
    if (!watched.contains(dir)) {
      files_->addPath(dir);
      generations_.insert(dir, generationOf(dir + QStringLiteral("/state.txt")));
    }
  }
  if (busConfStamp_.isEmpty()) {
    busConfStamp_ = stampOf(bus.filePath(QStringLiteral("bus.conf")));
  }
}

void DeviceWatch::scanVirtualBus() {
  watchFolders();
  const QDir bus(busFolder_);
  const QString stamp = stampOf(bus.filePath(QStringLiteral("bus.conf")));
  if (stamp != busConfStamp_) {
    busConfStamp_ = stamp;
    emit drivesChanged();
  }
  bool changed = false;
  for (auto it = generations_.begin(); it != generations_.end(); ++it) {
    const QString now = generationOf(it.key() + QStringLiteral("/state.txt"));
    if (now != it.value()) {
      it.value() = now;
      changed = true;
    }
  }
  if (changed) {
    emit mediaMayHaveChanged(QStringLiteral("vsr"));
  }
}

void DeviceWatch::startUdev() {
  udev_ = udev_new();
  if (!udev_) {
    return;
  }
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    if (monitor_) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
    return; // no udev (a container, a test machine): the poll still finds changes
  }
  notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
  connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatch::readUdev);
}

void DeviceWatch::readUdev() {
  while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
    const QString name = QString::fromLocal8Bit(udev_device_get_sysname(dev));
    const QByteArray action = udev_device_get_action(dev);
    if (name.startsWith(QLatin1String("sr"))) {
      if (action == "add" || action == "remove") {
        emit drivesChanged();
      } else if (action == "change") {
        emit mediaMayHaveChanged(name);
      }
    }
    udev_device_unref(dev);
  }
}

} // namespace vantor::app
