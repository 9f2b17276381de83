/*
 * Builds every window of the program and connects them. The constructor runs three steps in a
 * fixed order: it registers one table entry per window, has the registry create the windows in
 * that order, then passes each window the functions and pointers it needs to reach the others.
 * Most of these run on the settings window, which owns the drive services and the burn values. The
 * object also watches the workflow windows as they are shown, to update the launcher's part text.
 * The destructor frees the windows in the reverse order while the registry still exists.
 */
#include "app/shell/app_windows.h"

#include "app/audiodisc/frm_audio_burn.h"
#include "app/backup/frm_backup_burn.h"
#include "app/backup/selection_form.h"
#include "app/backup/view_log_form.h"
#include "app/cover/frm_cover.h"
#include "app/cover/frm_qrep.h"
#include "app/datadisc/form4.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/discview/frm_clone.h"
#include "app/discview/frm_driveinfo.h"
#include "app/discview/frm_sessions.h"
#include "app/discview/frm_view.h"
#include "app/launcher/form1.h"
#include "app/launcher/form9.h"
#include "app/launcher/frm_convert.h"
#include "app/launcher/frm_splash.h"
#include "app/settings/frm_settings.h"
#include "app/shell/settings_wiring.h"
#include "platform/registry.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>

namespace vantor::app {

namespace {

// The factory captures the member slot by reference and stores the new window there, so the
// AppWindows member owns each window the registry creates. A second call would replace, and so
// delete, the first window.
template <class T> std::function<QWidget*()> make(std::unique_ptr<T>& slot) {
  return [&slot] {
    slot = std::make_unique<T>();
    return slot.get();
  };
}

// Returns null when the window is null or has no child of that type and name.
template <class T> T* childOf(QWidget* window, const char* name) {
  return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// True only when the EditType field exists and reads exactly "ISO". An empty field or any other
// text counts as data mode.
bool dataWindowInIsoMode(const QWidget* w) {
  const auto* mode = w->findChild<QLineEdit*>(QStringLiteral("EditType"));
  return mode && mode->text() == QLatin1String("ISO");
}

} // namespace

// The creation order is the table's order.
void AppWindows::registerWindows() {
  using C = WindowCode;
  // Entries are created in the order they are added, so the launcher exists before any other
  // window.
  registry_.add({C::Launcher, "Form1", "TForm1", {}, make(form1), {}, {}});
  registry_.add({C::None, "Form4", "TForm4", {}, make(form4), {}, {}});
  // Opened from the launcher it reports that it came from there (its Close returns to it).
  registry_.add({C::Settings,
                 "frmSettings",
                 "TfrmSettings",
                 {},
                 make(frmSettings),
                 [](QWidget* w) {
                   // Setting Code to "1" makes the settings window's Close return to the launcher.
                   if (auto* code = childOf<QLineEdit>(w, "Code")) {
                     code->setText(QStringLiteral("1"));
                   }
                 },
                 {}});
  // The data window from the Data button takes the settings window's drive.
  registry_.add({C::Data,
                 "frmDataBurn",
                 "TfrmDataBurn",
                 {},
                 make(frmDataBurn),
                 [this](QWidget* w) {
                   // Clearing EditType takes the shared data window out of ISO mode, so the Data
                   // entry's test matches it again.
                   if (auto* mode = childOf<QLineEdit>(w, "EditType")) {
                     mode->setText(QString());
                   }
                   // Copies the index as a number, so both boxes must list the drives in the same
                   // order. If either box is missing, the step is skipped.
                   auto* from = childOf<QComboBox>(frmSettings.get(), "cbDrives");
                   auto* to = childOf<QComboBox>(w, "cdDrives");
                   if (from && to) {
                     to->setCurrentIndex(from->currentIndex());
                   }
                 },
                 [](const QWidget* w) { return !dataWindowInIsoMode(w); }});
  // This entry has no factory and reuses the data window's object name. It is the same window in
  // ISO mode, told apart from Data only by EditType.
  registry_.add({C::Iso,
                 "frmDataBurn",
                 "TfrmDataBurn",
                 "rt.captionIso",
                 {},
                 [](QWidget* w) {
                   if (auto* mode = childOf<QLineEdit>(w, "EditType")) {
                     mode->setText(QStringLiteral("ISO"));
                   }
                 },
                 dataWindowInIsoMode});
  registry_.add({C::Music, "frmAudioBurn", "TfrmAudioBurn", {}, make(frmAudioBurn), {}, {}});
  registry_.add({C::Backup, "frmBackupBurn", "TfrmBackupBurn", {}, make(frmBackupBurn), {}, {}});
  registry_.add({C::None, "SelectionForm", "TSelectionForm", {}, make(selectionForm), {}, {}});
  registry_.add({C::None, "ViewLogForm", "TViewLogForm", {}, make(viewLogForm), {}, {}});
  registry_.add({C::None, "Form9", "TForm9", {}, make(form9), {}, {}});
  registry_.add({C::Copy, "frmClone", "TfrmClone", {}, make(frmClone), {}, {}});
  registry_.add({C::None, "frmConvert", "TfrmConvert", {}, make(frmConvert), {}, {}});
  registry_.add({C::None, "frmQRep", "TfrmQRep", {}, make(frmQRep), {}, {}});
  registry_.add({C::None, "frmSelect", "TfrmSelect", {}, make(frmSelect), {}, {}});
  registry_.add({C::Covers, "frmCover", "TfrmCover", {}, make(frmCover), {}, {}});
}

// Wiring must follow createWindows, because every later step reads the created members.
AppWindows::AppWindows(TfrmSplash* splash) {
  registerWindows();
  registry_.createWindows();

  LauncherPeers peers;
  peers.windows = &registry_;
  peers.splash = splash;
  peers.removeRegistryKey = [] { platform::RegistryKey::remove("SOFTWARE\\ORVELLA_VANTOR5"); };
  wireSettingsWindow(*this, peers);
  DataBurnPeers dataPeers;
  // Each code tells the settings window which window its Close returns to: "3" data, "2" music,
  // "4" copy.
  dataPeers.showSettings = [s = frmSettings.get()] { s->showFrom(QStringLiteral("3")); };
  dataPeers.select = frmSelect.get();
  dataPeers.statistics = form4.get();
  dataPeers.launcher = form1.get();
  dataPeers.values = [s = frmSettings.get()] { return s->values(); };
  dataPeers.sessionToImport = [s = frmSettings.get()] { return s->SessionToImport(); };
  // The data, music and copy windows all share the settings window's drive services, not a copy of
  // them.
  dataPeers.drives = &frmSettings->drives();
  dataPeers.selectDriveIndex = [s = frmSettings.get()](int index) { s->selectDriveIndex(index); };
  frmDataBurn->setPeers(dataPeers);
  // After this, a drive chosen in the settings window also shows in the data window's drive box.
  QObject::connect(frmSettings.get(), &TfrmSettings::driveIndexChanged, frmDataBurn.get(),
                   &TfrmDataBurn::showDriveIndex);
  AudioBurnPeers audioPeers;
  audioPeers.showSettings = [s = frmSettings.get()] { s->showFrom(QStringLiteral("2")); };
  audioPeers.launcher = form1.get();
  audioPeers.drives = &frmSettings->drives();
  // The music and copy windows get copies of the same function objects, so all three read values
  // and select drives in one place.
  audioPeers.values = dataPeers.values;
  audioPeers.selectDriveIndex = dataPeers.selectDriveIndex;
  frmAudioBurn->setPeers(audioPeers);
  frmCover->setLauncher(form1.get());
  frmCover->setPrintLayouts(frmQRep.get());
  // The copy window: its target is the program's writer; while it copies, the data window's
  // copy marker says so.
  ClonePeers clonePeers;
  clonePeers.showSettings = [s = frmSettings.get()] { s->showFrom(QStringLiteral("4")); };
  clonePeers.launcher = form1.get();
  clonePeers.drives = &frmSettings->drives();
  clonePeers.values = dataPeers.values;
  clonePeers.selectDriveIndex = dataPeers.selectDriveIndex;
  // Lets the copy window turn the data window's copy marker on and off.
  clonePeers.copyRunning = [w = frmDataBurn.get()](bool on) { w->showCopyRunning(on); };
  frmClone->setPeers(clonePeers);
  // "Show files before burning" shows the compilation in the contents viewer.
  frmDataBurn->preview = [w = frmDataBurn.get()](const datadisc::TDEntry& root) {
    return TfrmView::preview(w, root);
  };
  // The settings window's drive information and disc layout windows, made at each use.
  frmSettings->showDriveInfo = [s = frmSettings.get()](const DriveSnapshot& drive) {
    (new TfrmDriveinfo(drive, s))->show();
  };
  // The settings window is the parent, so Qt deletes any such window that is still open when the
  // settings window goes.
  frmSettings->showSessions = [s = frmSettings.get()](const DriveSnapshot& drive,
                                                      const SessionReport& report) {
    (new TfrmSessions(drive, report, s))->show();
  };
  // The peers are moved into the launcher last, after wireSettingsWindow and the steps above have
  // filled them in.
  peers.about = form9.get();
  form1->setPeers(std::move(peers));

  // Ctrl+Q quits and F1 opens the help from every window, not only from the launcher (which
  // is hidden meanwhile).
  auto* quit = form1->findChild<QAction*>(QStringLiteral("Exit1"));
  auto* help = form1->findChild<QAction*>(QStringLiteral("OnlineHelp1"));
  for (const WindowEntry& e : registry_.entries()) {
    // Entries without a factory, such as Iso, are skipped so that the shared data window is
    // handled only once.
    QWidget* w = e.factory ? registry_.window(e.objectName) : nullptr;
    if (!w) {
      continue;
    }
    // Only workflow windows get the filter. The launcher and the windows without a code never
    // change the part text.
    if (e.code != WindowCode::None && e.code != WindowCode::Launcher) {
      w->installEventFilter(this);
    }
    // The launcher has these actions already, and dialogs are left without them.
    if (w != form1.get() && !qobject_cast<QDialog*>(w)) {
      w->addActions({quit, help});
    }
  }
}

// Destroyed in the reverse order of creation.
AppWindows::~AppWindows() {
  // The explicit resets run before any member is destroyed, so every window is gone while
  // registry_, which is declared after them, still exists.
  frmCover.reset();
  frmSelect.reset();
  frmQRep.reset();
  frmConvert.reset();
  frmClone.reset();
  form9.reset();
  viewLogForm.reset();
  selectionForm.reset();
  frmBackupBurn.reset();
  frmAudioBurn.reset();
  frmDataBurn.reset();
  frmSettings.reset();
  form4.reset();
  form1.reset();
}

bool AppWindows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && form1) {
    // The registry turns the shown widget into its code. For the shared data window, this is where
    // Data or Iso is chosen.
    const WindowCode code = registry_.codeOf(qobject_cast<QWidget*>(watched));
    if (code != WindowCode::None) {
      form1->setPart(partText(code));
    }
  }
  // The filter only observes: it always returns the base result and never stops the event.
  return QObject::eventFilter(watched, event);
}

} // namespace vantor::app
