#pragma once
// The program's drives: the transport and the drive list, one DriveService per drive, and
// the selected writer. Every window and the tray reach a drive through here: they subscribe
// to the selected drive's DiscStatus (statusChanged) and its holder (busyChanged) and ask
// for work (checkDisc, ejectOrLoad, readSessions, or service(name) for their own). Nothing
// here sends a command on the window thread; results come back as signals on it.

#include "app/drives/disc_status.h"
#include "app/drives/drive_service.h"
#include "drive/scsi_device.h"
#include "drive/session_table.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantor::app {

// What the window thread knows of the selected writer (copied after each selection).
struct DriveSnapshot {
  QString line;       // the drive list line
  QString name;       // "sr0", "vsr0"; empty when none is selected
  QString deviceLine; // DeviceLine
  uint32_t capabilities = 0;
  uint32_t maxWriteSpeed = 0;
  uint16_t maxReadSpeed = 0;
};

// The disc and its sessions, for the session list.
struct SessionReport {
  bool present = false;
  drive::TDiscFigures figures;
  std::vector<drive::TSessionExtent> sessions;
};

// The drive name of a drive list line "H:T:L,NAME: ..."; empty when it has none.
QString driveNameOfLine(const QString& line);

class DriveServices final : public QObject {
  Q_OBJECT
public:
  explicit DriveServices(QObject* parent = nullptr);
  ~DriveServices() override;

  // The services the program runs (the newest alive), or nullptr before they exist.
  static DriveServices* current();

  static inline const QString kHolder = QStringLiteral("Disc check");

  // The service of a drive ("vsr0"), made at first use; "" is the bus (scans).
  DriveService* service(const QString& name);
  // The selected writer's service (nullptr before a selection was asked for).
  DriveService* selected();
  // The selected writer's disc, as last published.
  DiscStatus status() const;

  // Starts the transport when none runs and lists the drives: drivesListed follows.
  void listDrives();
  // Selects a drive list line: driveSelected follows once the drive has answered.
  void selectDrive(const QString& line);
  // The disc check of the selected writer; deferred while a job holds the drive, not queued twice.
  void checkDisc();
  // Opens (eject) or closes the tray: trayDone follows.
  void ejectOrLoad(bool eject);
  // Asks the idle selected drive whether a disc came or went.
  void probeMedia();
  // Reads the disc and its sessions: sessionsRead follows.
  void readSessions();

  const DriveSnapshot& drive() const { return drive_; }
  // The drive of the last selection asked for (selected, or waiting to be).
  QString currentDrive() const { return pendingName_; }
  bool transportReady() const { return transportReady_; }
  const QStringList& lines() const { return lines_; }
  // No service has work under way or queued.
  bool idle() const;
  // Whether the last check or probe found a disc (nullopt before the first).
  std::optional<bool> discPresent() const;

signals:
  void drivesListed(const QStringList& lines, const QString& error);
  void driveSelected(const vantor::app::DriveSnapshot& drive, const QString& error);
  // The selected drive's: its check begins, its status, a disc came or went, its holder.
  void checkStarted();
  void discChecked(const vantor::app::DiscStatus& status);
  void statusChanged(const vantor::app::DiscStatus& status);
  void mediaArrived();
  void mediaRemoved();
  void busyChanged(const QString& drive, const QString& holder);
  void trayDone(bool eject, bool ok);
  void sessionsRead(const vantor::app::SessionReport& report);
  // Work for the drive waits for the job named holder.
  void deferred(const QString& drive, const QString& holder);
  // Every service is idle again.
  void idleAgain();

private:
  bool isSelected(const DriveService* s) const { return s && s->drive() == pendingName_; }

  std::map<QString, std::unique_ptr<DriveService>> services_;
  DriveSnapshot drive_;
  QString pendingName_;
  QStringList lines_;
  bool transportReady_ = false;
  QPointer<DriveServices> previous_;
};

} // namespace vantor::app
