/*
 * Hands the settings window the other windows' controls it stores, and the windows its Close
 * returns to by code. It also gives the launcher's peers three functions that run the settings
 * window's load and registry removal.
 */
#include "app/settings/settings_wiring.h"

#include "app/audiodisc/frm_audio_burn.h"
#include "app/core/app_windows.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/discview/frm_clone.h"
#include "app/discview/frm_driveinfo.h"
#include "app/launcher/form1.h"
#include "app/settings/frm_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace vantor::app {

namespace {

// A null window yields null instead of a crash, and findChild searches the whole child tree by
// object name.
template <typename T> T *named(QWidget *window, const char *name) {
  return window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
}

} // namespace

void wireSettingsWindow(AppWindows &windows, LauncherPeers &peers) {
  TfrmSettings *settings = windows.frmSettings.get();
  QWidget *select = windows.frmSelect.get();
  // A control that cannot be found is passed as a null pointer, and the settings window keeps that
  // value itself.
  settings->setPeerControls({named<QCheckBox>(select, "cEject"), named<QCheckBox>(select, "cCloseDisc"),
                             named<QLineEdit>(select, "Edit1"),
                             named<QComboBox>(windows.frmDataBurn.get(), "cbSpeed"),
                             named<QComboBox>(windows.frmClone.get(), "Drives")});
  // The codes here are the same strings that showFrom and the Code field use.
  settings->setReturnWindow(QStringLiteral("1"), windows.form1.get());
  settings->setReturnWindow(QStringLiteral("2"), windows.frmAudioBurn.get());
  settings->setReturnWindow(QStringLiteral("3"), windows.frmDataBurn.get());
  settings->setReturnWindow(QStringLiteral("4"), windows.frmClone.get());
  if (QWidget *driveInfo = windows.frmDriveinfo.get())
    QObject::connect(settings, &TfrmSettings::driveInformationRequested, driveInfo, &QWidget::show);

  // Each lambda captures the settings pointer, so the window must outlive the launcher's use of
  // these functions.
  peers.loadRegistrySettings = [settings] { settings->LoadRegistrySettings(); };
  peers.loadTextSettings = [settings] { settings->LoadTextSettings(); };
  peers.removeRegistryKey = [settings] { settings->RemoveRegistryKey(); };
}

} // namespace vantor::app
