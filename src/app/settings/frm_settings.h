#pragma once
// The settings window: the single copy of the burn options, the store that keeps them between runs, and the
// interface language box. Other windows read its controls directly.

#include "app/drives/disc_status.h"
#include "app/options/settings_store.h"
#include "app/options/settings_values.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;

namespace Ui {
class TfrmSettings;
}

namespace vantor::app {

enum class Language;
class DeviceWatch;
class DriveServices;
struct DriveSnapshot;
struct SessionReport;
struct SessionReport;

class TfrmSettings : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSettings(QWidget *parent = nullptr);
  ~TfrmSettings() override;

  // The settings store. Loading applies the values without running any change handler, then switches the
  // language when the store names one. Failures are shown, never thrown.
  void LoadRegistrySettings();
  void LoadTextSettings();
  void SaveRegistrySettings();
  void SaveSettings();
  void RemoveRegistryKey();
  // Start-up: the registry, then Settings.dat over it.
  void RestoreSettings();

  SettingsValues values() const;
  // Shows the window for the one whose code is given ("1" launcher, "2" music, "3" data): its
  // Close returns there.
  void showFrom(const QString &code);
  QString code() const;
  void applyValues(const SettingsValues &v);

  // 0 when no session is to be imported; set by "Save settings" and "Close settings".
  int SessionToImport() const { return sessionToImport_; }

  // Controls of other windows that the store keeps too. Until a window exists, its values are kept here.
  struct PeerControls {
    QPointer<QCheckBox> cEject;
    QPointer<QCheckBox> cCloseDisc;
    QPointer<QLineEdit> Edit1;
    QPointer<QComboBox> cbSpeed;
    QPointer<QComboBox> copyDrives;
  };
  void setPeerControls(const PeerControls &peers);

  // The window "Close settings" shows for a Code ("1" launcher, "2" music, "3" data, "4" copy).
  void setReturnWindow(const QString &code, QWidget *window);

  // The drive box's lines (the drive list); the stored index is applied again.
  void setDriveList(const QStringList &lines);

  // The store, for tests and the launcher.
  SettingsStore &store() { return *store_; }

  // The program's drive services (writer, disc check, tray, disc changes); every window
  // subscribes to the selected drive's status there.
  DriveServices &drives() { return *drives_; }
  DeviceWatch &deviceWatch() { return *watch_; }
  // Chooses the writer of the drive box's line index (as the user does in the box).
  void selectDriveIndex(int index);
  // The tray's eject item: runs on the drive's service; the item follows the status.
  void ejectOrLoad(bool eject);

  // The drive information and disc layout windows, made at each use by whoever wires the
  // windows together; nothing opens while they are empty.
  std::function<void(const DriveSnapshot &)> showDriveInfo;
  std::function<void(const DriveSnapshot &, const SessionReport &)> showSessions;
  // A disc came into, or went out of, the selected drive.
  void deviceArrival();
  void deviceRemoval();

signals:
  // The drive box's index changed (the data and copy windows follow it).
  void driveIndexChanged(int index);

public slots:
  void ToolButton1Click(); // "Save settings"
  void ToolButton2Click(); // "Close settings"
  void ToolButton3Click(); // "Drive Information"
  void ToolButton4Click(); // "Disc Layout"
  // Selects the writer of cbDrives for the whole program and checks its disc.
  void cbDrivesChange();
  // Fills every window's disc labels from the selected writer; deferred while a job holds it.
  void CheckDisc();
  void cBootableClick(bool checked);
  void cImportSessionClick(bool checked);
  void sCacheSizeChange(int position);
  void btnBrowseTempISOClick();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void buildLanguageControls();
  void languageChanged(Language language);
  void applyLanguage(std::optional<int> index);
  // The session check of both buttons; false when the session number is not one.
  bool checkSession();
  void speak(const char *phrase);
  void installHelp(QObject *control);
  QString rt(const char *key) const;
  void startDriveServices();
  void drivesListed(const QStringList &lines, const QString &error);
  void driveSelected(const QString &error);
  void showStatus(const DiscStatus &status);
  void discChecked(const DiscStatus &status);
  void sessionsRead(const SessionReport &report);
  void mediaMayHaveChanged(const QString &drive);
  void showTransportError();
  // Runs after the next disc check that starts from now on.
  void afterCheck(std::function<void()> step);

  std::unique_ptr<Ui::TfrmSettings> ui;
  std::unique_ptr<SettingsStore> store_;
  QMenu *languageMenu_ = nullptr;
  PeerControls peers_;
  SettingsValues kept_; // values of peer controls that do not exist, and the drive index without drives
  QMap<QString, QPointer<QWidget>> returnWindows_;
  int sessionToImport_ = 0;

  DriveServices *drives_ = nullptr;
  DeviceWatch *watch_ = nullptr;
  std::vector<std::function<void()>> afterNextCheck_; // for the check not yet begun
  std::vector<std::function<void()>> afterThisCheck_; // for the check under way
  bool listed_ = false;
  bool changeAfterListing_ = false;
  bool selecting_ = false;
  bool sessionsWanted_ = false;
  bool transportErrorShown_ = false;
};

} // namespace vantor::app
