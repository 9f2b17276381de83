#pragma once
// Notices that a disc may have come or gone, from three sources, read through the Qt event
// loop: the kernel's udev events for optical drives (a media change, a drive added or
// removed), the virtual bus's device folders (each medium change raises the `generation`
// in its state.txt, which is replaced by a rename), and a timer that says when an idle
// drive should be asked (the kernel reports media changes only when something polls).
// Nothing here talks to a drive: the receiver asks its drive on a worker.

#include <QHash>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

struct udev;
struct udev_monitor;

namespace vantor::app {

class DeviceWatch final : public QObject {
  Q_OBJECT
public:
  explicit DeviceWatch(QObject* parent = nullptr);
  ~DeviceWatch() override;

  QTimer* pollTimer() const { return poll_; } // "TimerPoll", 3 s
  bool udevActive() const { return monitor_ != nullptr; }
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
  void startUdev();
  void readUdev();
  void watchFolders();

  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QFileSystemWatcher* files_ = nullptr;
  QTimer* poll_ = nullptr;
  QString busFolder_;
  QHash<QString, QString> generations_; // device folder -> its generation line
  QString busConfStamp_;
};

} // namespace vantor::app
