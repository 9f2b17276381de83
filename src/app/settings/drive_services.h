#pragma once
// The settings window's drive services: the transport and the drive list, the selected
// writer, the disc check, the tray's eject and load, and the question whether a disc came
// or went. Every command goes to the drive from a DriveTaskRunner's thread, on a device
// object of these services, while the drive is held in DriveUse ("Disc check"): a drive
// that a job is writing, erasing or reading gets nothing until the job ends, and the
// window thread never waits for a drive. Results come back as signals on the main thread.

#include "app/core/drive_task.h"
#include "drive/scsi_device.h"
#include "drive/session_table.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
  uint16_t maxWriteSpeed = 0;
  uint16_t maxReadSpeed = 0;
};

// One disc check's answer.
struct DiscReport {
  bool present = false;
  drive::TDiscFigures figures;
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

  static inline const QString kHolder = QStringLiteral("Disc check");

  // Starts the transport when none runs and lists the drives: drivesListed follows.
  void listDrives();
  // Selects a drive list line: driveSelected follows once the drive has answered.
  void selectDrive(const QString& line);
  // The disc check; deferred while a job holds the drive, and not queued twice.
  void checkDisc();
  // Opens (eject) or closes the tray: trayDone follows.
  void ejectOrLoad(bool eject);
  // Asks an idle drive whether a disc came or went (GET EVENT STATUS NOTIFICATION and TEST
  // UNIT READY): mediaArrived or mediaRemoved follows when it did. Skipped while other work
  // for the drive is queued or the drive is held.
  void probeMedia();
  // Reads the disc and its sessions: sessionsRead follows.
  void readSessions();

  const DriveSnapshot& drive() const { return drive_; }
  // The drive of the last selection asked for (selected, or waiting to be).
  QString currentDrive() const { return pendingName_; }
  bool transportReady() const { return transportReady_; }
  const QStringList& lines() const { return lines_; }
  DriveTaskRunner& runner() { return runner_; }
  // Whether the last check or probe found a disc (nullopt before the first).
  std::optional<bool> discPresent() const { return lastPresent_; }

signals:
  void drivesListed(const QStringList& lines, const QString& error);
  void driveSelected(const vantor::app::DriveSnapshot& drive, const QString& error);
  void checkStarted();
  void discChecked(const vantor::app::DiscReport& report);
  void trayDone(bool eject, bool ok);
  void mediaArrived();
  void mediaRemoved();
  void sessionsRead(const vantor::app::SessionReport& report);
  // Work for the drive waits for the job named holder.
  void deferred(const QString& drive, const QString& holder);

private:
  // Made by the first task and used only on the runner's thread (scanning sends commands).
  std::unique_ptr<drive::TSCSIDevice> device_;
  DriveTaskRunner runner_; // declared after the device: it ends its thread first
  DriveSnapshot drive_;
  QString pendingName_;
  QStringList lines_;
  bool transportReady_ = false;
  std::optional<bool> lastPresent_;
};

} // namespace vantor::app
