#include "app/shell/settings_wiring.h"

#include "app/audiodisc/frm_audio_burn.h"
#include "app/backup/frm_backup_burn.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/discview/frm_clone.h"
#include "app/drives/drive_services.h"
#include "app/launcher/form1.h"
#include "app/settings/frm_settings.h"
#include "app/shell/app_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace vantor::app {

namespace {

template <typename T> T *named(QWidget *window, const char *name) {
  return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

} // namespace

void wireSettingsWindow(AppWindows &windows, LauncherPeers &peers) {
  TfrmSettings *settings = windows.frmSettings.get();
  QWidget *select = windows.frmSelect.get();
  settings->setPeerControls({named<QCheckBox>(select, "cEject"), named<QCheckBox>(select, "cCloseDisc"),
                             named<QLineEdit>(select, "Edit1"),
                             named<QComboBox>(windows.frmDataBurn.get(), "cbSpeed"),
                             named<QComboBox>(windows.frmClone.get(), "Drives")});
  settings->setReturnWindow(QStringLiteral("1"), windows.form1.get());
  settings->setReturnWindow(QStringLiteral("2"), windows.frmAudioBurn.get());
  settings->setReturnWindow(QStringLiteral("3"), windows.frmDataBurn.get());
  settings->setReturnWindow(QStringLiteral("4"), windows.frmClone.get());
  // Each window follows the selected drive's status in its own controls.
  DriveServices &drives = settings->drives();
  windows.frmBackupBurn->followDrives(drives);
  QObject::connect(settings, &TfrmSettings::driveIndexChanged, windows.frmClone.get(),
                   &TfrmClone::showDriveIndex);
  // The backup window says "OK" when the settings window's voice option is on.
  windows.frmBackupBurn->setSpeechOption([settings] { return settings->values().chkAudio; });
  // The tray's item loads while the drive has no disc (its tray open, or empty), ejects otherwise.
  TForm1 *launcher = windows.form1.get();
  QObject::connect(&drives, &DriveServices::statusChanged, launcher, [launcher](const DiscStatus &s) {
    if (s.presence != DiscStatus::Presence::Unknown) launcher->setEjectItemLoads(!s.present());
  });
  QObject::connect(&drives, &DriveServices::mediaArrived, launcher,
                   [launcher] { launcher->setEjectItemLoads(false); });
  QObject::connect(&drives, &DriveServices::trayDone, launcher, [launcher](bool eject, bool ok) {
    if (ok) launcher->setEjectItemLoads(eject);
  });

  peers.loadRegistrySettings = [settings] { settings->LoadRegistrySettings(); };
  peers.loadTextSettings = [settings] { settings->LoadTextSettings(); };
  peers.removeRegistryKey = [settings] { settings->RemoveRegistryKey(); };
  peers.drivesChange = [settings] { settings->cbDrivesChange(); };
  peers.checkDisc = [settings] { settings->CheckDisc(); };
  // The tray command runs on the drive services' worker; the tray item follows when it is done.
  peers.ejectOrLoad = [settings](bool eject) {
    settings->ejectOrLoad(eject);
    return false;
  };
  peers.currentDrive = [settings] { return settings->drives().currentDrive(); };
  peers.values = [settings] { return settings->values(); };
  peers.settingsCode = [settings] { return settings->code(); };
}

} // namespace vantor::app
