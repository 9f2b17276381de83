#pragma once
// Notices that a disc may have come or gone, read through the Qt event loop from the
// engine's watcher (drive/device_watcher.h: the kernel's udev events for optical drives and
// the virtual bus's folders), and a timer that says when an idle drive should be asked (the
// kernel reports media changes only when something polls). Nothing here talks to a drive:
// the receiver asks its drive on a worker.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace vantor::drive {
class DeviceWatcher;
struct DeviceEvent;
} // namespace vantor::drive

namespace vantor::app {

class DeviceWatch final : public QObject {
  Q_OBJECT
public:
  explicit DeviceWatch(QObject* parent = nullptr);
  ~DeviceWatch() override;

  QTimer* pollTimer() const { return poll_; } // "TimerPoll", 3 s
  bool udevActive() const;
  // The virtual bus's folder ($VANTOR_VBUS_DIR, else $XDG_DATA_HOME/vantor/vbus).
  static QString virtualBusFolder();
  // Looks at the virtual bus's folders now (also done on every change the watcher reports).
  void scanVirtualBus();

signals:
  // drive: the kernel name ("sr0"); "vsr" for some drive of the virtual bus.
  void mediaMayHaveChanged(const QString& drive);
  // An optical drive was added or removed (udev), or the virtual bus's device list changed.
  void drivesChanged();
  void pollDue();

private:
  void deliver(const std::vector<drive::DeviceEvent>& events);

  std::unique_ptr<drive::DeviceWatcher> watcher_;
  QSocketNotifier* udevNotifier_ = nullptr;
  QSocketNotifier* folderNotifier_ = nullptr;
  QTimer* poll_ = nullptr;
};

} // namespace vantor::app
