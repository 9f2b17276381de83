/*
 * The settings window's controls are mirrored into a SettingsValues. values() reads them, together
 * with the peer controls that live in other windows, and applyValues writes a set back with all
 * signals blocked, and the store loads and saves through these two. The window also owns a
 * DriveServices and a DeviceWatch: listings fill cbDrives, and a user's drive choice queues a
 * selection and then a disc check. Steps registered with afterCheck run when the next check to
 * start has finished. Right or middle clicks on the listed controls show their help text instead
 * of a menu.
 */
#include "app/settings/frm_settings.h"

#include "app/core/desktop_keys.h"
#include "app/core/device_watch.h"
#include "app/core/web_addresses.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/language/language.h"
#include "app/language/language_selector.h"
#include "app/options/settings_registry.h"
#include "app/settings/help_texts.h"
#include "platform/app_paths.h"
#include "platform/speech.h"
#include "ui_frm_settings.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QIntValidator>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStandardPaths>

namespace vantor::app {

namespace {

// The section key for both applyTexts and the runtime texts fetched through rt.
const QString kSection = QStringLiteral("TfrmSettings");

// Folders are made on first use; when that fails the store still works on the path (and reports writes).
std::filesystem::path folderOr(std::filesystem::path (*make)(), QStandardPaths::StandardLocation fallback) {
  // When the platform folder cannot be made, the fallback is the standard writable location plus
  // "vantor".
  try {
    return make();
  } catch (const std::exception &) {
    return std::filesystem::path(QStandardPaths::writableLocation(fallback).toStdString()) / "vantor";
  }
}

// Both mappings fall back to Checked for a value outside their enum.
Qt::CheckState checkState(TriState s) {
  switch (s) {
  case TriState::Checked:
    return Qt::Checked;
  case TriState::Unchecked:
    return Qt::Unchecked;
  case TriState::Grayed:
    return Qt::PartiallyChecked;
  }
  return Qt::Checked;
}

TriState triState(Qt::CheckState s) {
  switch (s) {
  case Qt::Checked:
    return TriState::Checked;
  case Qt::Unchecked:
    return TriState::Unchecked;
  case Qt::PartiallyChecked:
    return TriState::Grayed;
  }
  return TriState::Checked;
}

QString qs(const std::string &s) { return QString::fromStdString(s); }
std::string ss(const QString &s) { return s.toStdString(); }

} // namespace

TfrmSettings::TfrmSettings(QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TfrmSettings>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("frmSettings")); // the form's instance name, as the other windows are named
  // The configuration and cache folders each fall back on their own.
  store_ =
      std::make_unique<SettingsStore>(folderOr(&platform::configFolder,
                                               QStandardPaths::GenericConfigLocation),
                                      folderOr(&platform::cacheFolder, QStandardPaths::GenericCacheLocation),
                                      settingsRegistry());

  ui->cPathInfo->setCheckState(Qt::PartiallyChecked); // a check state Designer cannot store
  // The same range, -1 to 99, is checked again by checkSession, since a validator still lets
  // part-typed text through.
  ui->eSession->setValidator(new QIntValidator(-1, 99, ui->eSession));
  ui->edtSilence->setValidator(new QIntValidator(0, 99999, ui->edtSilence));

  // "Text File" and "Registry": checking one unchecks the other, and one always stays chosen.
  auto *stores = new QButtonGroup(this);
  stores->setExclusive(true);
  stores->addButton(ui->CheckBox2);
  stores->addButton(ui->CheckBox3);

  connect(ui->ToolButton1, &QToolButton::clicked, this, &TfrmSettings::ToolButton1Click);
  connect(ui->ToolButton2, &QToolButton::clicked, this, &TfrmSettings::ToolButton2Click);
  connect(ui->ToolButton3, &QToolButton::clicked, this, &TfrmSettings::ToolButton3Click);
  connect(ui->ToolButton4, &QToolButton::clicked, this, &TfrmSettings::ToolButton4Click);
  // activated fires only for a user's choice, so setCurrentIndex in code never starts a drive
  // selection.
  connect(ui->cbDrives, &QComboBox::activated, this, &TfrmSettings::cbDrivesChange);
  // User signals for handlers with effects; value signals for what must follow every change.
  connect(ui->cBootable, &QCheckBox::clicked, this, &TfrmSettings::cBootableClick);
  // toggled follows changes made in code too; applyValues blocks it and calls the handler itself
  // afterwards.
  connect(ui->cImportSession, &QCheckBox::toggled, this, &TfrmSettings::cImportSessionClick);
  connect(ui->sCacheSize, &QScrollBar::valueChanged, this, &TfrmSettings::sCacheSizeChange);
  connect(ui->btnBrowseTempISO, &QToolButton::clicked, this, &TfrmSettings::btnBrowseTempISOClick);

  buildLanguageControls();
  // Each field is named by its own label, not by its group box's title.
  ui->Label1->setBuddy(ui->cbDrives);
  ui->Label12->setBuddy(ui->ColumnComboBox1);
  ui->Label13->setBuddy(ui->dirTempISO);
  ui->Label9->setBuddy(ui->edtSilence);
  // Escape acts as the OK button: it checks the session and returns to the calling window.
  closeWithEscape(this, [this] { ToolButton2Click(); });

  // A name that no child carries gives null, and installHelp skips nulls.
  for (const char *name : {"cJoliet", "cBootable", "cImportSession", "cUnderrunProtection", "cTestWrite",
                           "cShowFiles", "cQuickSaveISO", "cOPC", "CheckBox2", "CheckBox3", "Label14",
                           "cPathInfo", "edtSilence", "GroupBox4", "dirTempISO"})
    installHelp(findChild<QObject *>(QLatin1String(name)));

  // The cache label is filled once before any stored value arrives, since the signal only fires on
  // a change.
  sCacheSizeChange(ui->sCacheSize->value());
  // Runs before startDriveServices, so only the texts are applied here.
  languageChanged(CurrentLanguage::instance().language());
  startDriveServices();
}

TfrmSettings::~TfrmSettings() {
  // The drive services end their work here, while this is still the settings window: the
  // drives they let go of are announced, and whoever hears it may ask this window about them.
  delete watch_;
  watch_ = nullptr;
  delete drives_;
  drives_ = nullptr;
}

void TfrmSettings::buildLanguageControls() {
  // The language items live in the "General Settings" group's pop-up menu; they and the box follow the
  // current language.
  auto *selector = new LanguageSelector(this);
  languageMenu_ = new QMenu(this);
  languageMenu_->setObjectName(QStringLiteral("LanguageMenu"));
  selector->addItemsTo(languageMenu_);
  selector->bindBox(ui->ColumnComboBox1);
  ui->GroupBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu opens at the click point, mapped from the group box to screen coordinates.
  connect(ui->GroupBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { languageMenu_->popup(ui->GroupBox1->mapToGlobal(pos)); });
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmSettings::languageChanged);
}

void TfrmSettings::languageChanged(Language) {
  applyTexts(this, kSection);
  // The disc's words are taken again: the status speaks the new language at once.
  if (drives_ && drives_->status().presence != DiscStatus::Presence::Unknown) showStatus(drives_->status());
}

void TfrmSettings::applyLanguage(std::optional<int> index) {
  // Nothing changes when the store had no language or the index matches no language.
  if (!index) return;
  if (auto language = languageFromIndex(*index)) LanguageSelector::selectLanguage(*language);
}

SettingsValues TfrmSettings::values() const {
  // Starting from kept_ keeps the last applied value of any field whose control is absent, such as
  // a peer that has not been set.
  SettingsValues v = kept_;
  // An empty drive list keeps the stored index instead of writing -1.
  if (ui->cbDrives->count() > 0) v.cbDrives = ui->cbDrives->currentIndex();
  v.cJoliet = ui->cJoliet->isChecked();
  v.cBootable = ui->cBootable->isChecked();
  v.lblBootable = ss(ui->lblBootable->text());
  v.cImportSession = ui->cImportSession->isChecked();
  v.eSession = ss(ui->eSession->text());
  v.cUnderrunProtection = ui->cUnderrunProtection->isChecked();
  v.cTestWrite = ui->cTestWrite->isChecked();
  v.cShowFiles = ui->cShowFiles->isChecked();
  v.cArchiveOnly = ui->cArchiveOnly->isChecked();
  v.cQuickSaveISO = ui->cQuickSaveISO->isChecked();
  v.cOPC = ui->cOPC->isChecked();
  v.cPathInfo = triState(ui->cPathInfo->checkState());
  // None comes out only while neither store button is checked; the exclusive group keeps one
  // checked once either has been chosen.
  v.store = ui->CheckBox2->isChecked()   ? StoreChoice::TextFile
            : ui->CheckBox3->isChecked() ? StoreChoice::Registry
                                         : StoreChoice::None;
  v.CheckBox1 = ui->CheckBox1->isChecked();
  v.chkRemoveEmpty = ui->chkRemoveEmpty->isChecked();
  v.chkEraseQuick = ui->chkEraseQuick->isChecked();
  v.dirTempISO = ss(ui->dirTempISO->text());
  v.edtSilence = ss(ui->edtSilence->text());
  v.ColumnComboBox1 = ui->ColumnComboBox1->currentIndex();
  v.sCacheSize = ui->sCacheSize->value();
  v.chkAudio = ui->chkAudio->isChecked();
  if (peers_.cEject) v.cEject = peers_.cEject->isChecked();
  if (peers_.cCloseDisc) v.cCloseDisc = peers_.cCloseDisc->isChecked();
  if (peers_.Edit1) v.Edit1 = ss(peers_.Edit1->text());
  if (peers_.cbSpeed) v.cbSpeed = peers_.cbSpeed->currentIndex();
  if (peers_.copyDrives) v.copyDrives = peers_.copyDrives->currentIndex();
  // The language is taken from the current language, not from the box's index.
  v.language = ss(CurrentLanguage::instance().storedName());
  return v;
}

void TfrmSettings::applyValues(const SettingsValues &v) {
  kept_ = v;
  // Stored values are not user actions: no change handler runs for them.
  const QList<QWidget *> controls = findChildren<QWidget *>();
  std::vector<std::unique_ptr<QSignalBlocker>> blockers;
  // Every child and every present peer is blocked until blockers.clear() below.
  for (QWidget *w : controls) blockers.push_back(std::make_unique<QSignalBlocker>(w));
  for (QWidget *w : {static_cast<QWidget *>(peers_.cEject), static_cast<QWidget *>(peers_.cCloseDisc),
                     static_cast<QWidget *>(peers_.Edit1), static_cast<QWidget *>(peers_.cbSpeed),
                     static_cast<QWidget *>(peers_.copyDrives)})
    if (w) blockers.push_back(std::make_unique<QSignalBlocker>(w));

  // An index from an older drive list may point past the current one: take the first drive then.
  auto clampIndex = [](QComboBox *box, int index) {
    // Worked example: with 3 items, an index of 5 or -1 becomes 0 and 1 stays 1; an empty box is
    // left alone.
    if (box->count() > 0) box->setCurrentIndex(index >= 0 && index < box->count() ? index : 0);
  };
  clampIndex(ui->cbDrives, v.cbDrives);
  ui->cJoliet->setChecked(v.cJoliet);
  ui->cBootable->setChecked(v.cBootable);
  ui->lblBootable->setText(qs(v.lblBootable));
  ui->cImportSession->setChecked(v.cImportSession);
  ui->eSession->setText(qs(v.eSession));
  ui->cUnderrunProtection->setChecked(v.cUnderrunProtection);
  ui->cTestWrite->setChecked(v.cTestWrite);
  ui->cShowFiles->setChecked(v.cShowFiles);
  ui->cArchiveOnly->setChecked(v.cArchiveOnly);
  ui->cQuickSaveISO->setChecked(v.cQuickSaveISO);
  ui->cOPC->setChecked(v.cOPC);
  ui->cPathInfo->setCheckState(checkState(v.cPathInfo));
  // For None neither button is touched, so the previous choice stays.
  if (v.store == StoreChoice::TextFile) ui->CheckBox2->setChecked(true);
  if (v.store == StoreChoice::Registry) ui->CheckBox3->setChecked(true);
  ui->CheckBox1->setChecked(v.CheckBox1);
  ui->chkRemoveEmpty->setChecked(v.chkRemoveEmpty);
  ui->chkEraseQuick->setChecked(v.chkEraseQuick);
  ui->dirTempISO->setText(qs(v.dirTempISO));
  ui->edtSilence->setText(qs(v.edtSilence));
  // An out-of-range language index leaves the box as it is.
  if (v.ColumnComboBox1 >= 0 && v.ColumnComboBox1 < ui->ColumnComboBox1->count())
    ui->ColumnComboBox1->setCurrentIndex(v.ColumnComboBox1);
  ui->sCacheSize->setValue(v.sCacheSize);
  ui->chkAudio->setChecked(v.chkAudio);
  if (peers_.cEject) peers_.cEject->setChecked(v.cEject);
  if (peers_.cCloseDisc) peers_.cCloseDisc->setChecked(v.cCloseDisc);
  if (peers_.Edit1) peers_.Edit1->setText(qs(v.Edit1));
  if (peers_.cbSpeed) clampIndex(peers_.cbSpeed, v.cbSpeed);
  if (peers_.copyDrives) clampIndex(peers_.copyDrives, v.copyDrives);
  // Signals come back on before the follow-ups, so anything those follow-ups set notifies as
  // usual.
  blockers.clear();

  // What follows every value, stored or typed.
  sCacheSizeChange(ui->sCacheSize->value());
  cImportSessionClick(ui->cImportSession->isChecked());
}

void TfrmSettings::setPeerControls(const PeerControls &peers) {
  // The values are read while the old peers (or kept_) still answer, and are then written into the
  // new peers.
  SettingsValues v = values();
  peers_ = peers;
  for (QObject *peer : {static_cast<QObject *>(peers_.cEject), static_cast<QObject *>(peers_.cCloseDisc),
                        static_cast<QObject *>(peers_.Edit1)})
    installHelp(peer);
  applyValues(v);
}

void TfrmSettings::setReturnWindow(const QString &code, QWidget *window) { returnWindows_[code] = window; }

void TfrmSettings::setDriveList(const QStringList &lines) {
  // Reading the values first saves the chosen index through clear(), and applyValues then clamps
  // it to the new list. Example: a stored index of 2 with a one-line list becomes 0.
  SettingsValues v = values();
  {
    const QSignalBlocker block(ui->cbDrives);
    ui->cbDrives->clear();
    ui->cbDrives->addItems(lines);
  }
  applyValues(v);
}

void TfrmSettings::LoadRegistrySettings() {
  SettingsValues v = values();
  try {
    // The store fills v and may return a language index; when loading throws, whatever v holds by
    // then is still applied before the warning.
    auto language = store_->LoadRegistrySettings(v);
    applyValues(v);
    applyLanguage(language);
  } catch (const std::exception &e) {
    applyValues(v);
    dialogs().warn(this, windowTitle().trimmed(), rt("rt.cannotLoad") + QString::fromLocal8Bit(e.what()));
  }
}

void TfrmSettings::LoadTextSettings() {
  SettingsValues v = values();
  try {
    auto language = store_->LoadTextSettings(v);
    applyValues(v);
    applyLanguage(language);
  } catch (const std::exception &e) {
    dialogs().warn(this, windowTitle().trimmed(), rt("rt.cannotLoad") + QString::fromLocal8Bit(e.what()));
  }
}

// The text file is read second, on top of what the registry load put into the controls.
void TfrmSettings::RestoreSettings() {
  LoadRegistrySettings();
  LoadTextSettings();
}

void TfrmSettings::SaveRegistrySettings() {
  try {
    store_->SaveRegistrySettings(values());
  } catch (const std::exception &e) {
    dialogs().error(this, windowTitle().trimmed(), rt("rt.cannotSave") + QString::fromLocal8Bit(e.what()));
  }
}

void TfrmSettings::SaveSettings() {
  try {
    store_->SaveSettings(values());
  } catch (const std::exception &e) {
    dialogs().error(this, windowTitle().trimmed(), rt("rt.cannotSave") + QString::fromLocal8Bit(e.what()));
  }
}

void TfrmSettings::RemoveRegistryKey() {
  // Runs while the program closes: a key that cannot be removed is recreated with defaults next time anyway.
  try {
    store_->RemoveRegistryKey(values());
  } catch (const std::exception &) {
  }
}

bool TfrmSettings::checkSession() {
  // Without import, the session to import is 0 and nothing is checked.
  if (!ui->cImportSession->isChecked()) {
    sessionToImport_ = 0;
    return true;
  }
  bool ok = false;
  const int session = ui->eSession->text().trimmed().toInt(&ok);
  // Worked cases: " 5 " gives 5; "abc" or "100" give a warning and move focus to the field. Zero
  // is accepted with a notice.
  if (!ok || session < -1 || session > 99) {
    dialogs().warn(this, windowTitle().trimmed(), rt("rt.badSession"));
    ui->eSession->setFocus();
    return false;
  }
  if (session == 0) dialogs().notice(this, windowTitle().trimmed(), rt("rt.zeroSession"), NoticeStyle::Plain);
  sessionToImport_ = session;
  return true;
}

void TfrmSettings::speak(const char *phrase) {
  if (ui->chkAudio->isChecked()) platform::speech().say(phrase);
}

void TfrmSettings::ToolButton1Click() {
  speak("Saving,");
  // An invalid session stops the save.
  if (!checkSession()) return;
  SaveSettings();
}

void TfrmSettings::showFrom(const QString &code) {
  // The code chosen here selects, in ToolButton2Click, which registered window is shown again.
  ui->Code->setText(code);
  show();
}

QString TfrmSettings::code() const { return ui->Code->text(); }

void TfrmSettings::ToolButton2Click() {
  speak("OK");
  if (!checkSession()) return;
  hide();
  // An unregistered code shows no window. The code then goes back to "1".
  if (QWidget *window = returnWindows_.value(ui->Code->text())) window->show();
  ui->Code->setText(QStringLiteral("1"));
}

void TfrmSettings::closeEvent(QCloseEvent *event) {
  // The window manager's close button is "Close settings", so the user lands back where they came from.
  if (event->spontaneous()) {
    event->ignore();
    ToolButton2Click();
    return;
  }
  QWidget::closeEvent(event);
}

void TfrmSettings::cBootableClick(bool checked) {
  // Unchecking does nothing. Cancelling the file dialog unchecks again, and setChecked does not
  // emit clicked, so this handler is not re-entered.
  if (!checked) return;
  const QString image = dialogs().openFile(
      this, rt("rt.bootImageTitle"), ui->lblBootable->text(),
      QStringLiteral("All Image Files (*.IMG *.IMA *.BIN *.ISO *.img *.ima *.bin *.iso);;All Files (*)"));
  if (image.isEmpty())
    ui->cBootable->setChecked(false);
  else
    ui->lblBootable->setText(image);
}

void TfrmSettings::cImportSessionClick(bool checked) { ui->eSession->setEnabled(checked); }

void TfrmSettings::sCacheSizeChange(int position) {
  // Right-aligned in a width of 2: position 8 gives " 8 MB".
  ui->Label8->setText(QStringLiteral("%1 MB").arg(position, 2));
}

void TfrmSettings::btnBrowseTempISOClick() {
  const QString folder = dialogs().folder(this, rt("rt.tempFolderTitle"), ui->dirTempISO->text());
  if (!folder.isEmpty()) ui->dirTempISO->setText(folder);
}

void TfrmSettings::installHelp(QObject *control) {
  if (control) control->installEventFilter(this);
}

bool TfrmSettings::eventFilter(QObject *watched, QEvent *event) {
  // A help text takes the place of the control's own context menu.
  if (event->type() == QEvent::ContextMenu && !settingsHelpText(watched->objectName().toStdString()).empty())
    return true;
  if (event->type() == QEvent::MouseButtonPress) {
    const auto *press = static_cast<QMouseEvent *>(event);
    // A right or middle press on a control with help shows the help and is swallowed; other
    // presses pass on.
    if (press->button() == Qt::RightButton || press->button() == Qt::MiddleButton) {
      const std::string_view help = settingsHelpText(watched->objectName().toStdString());
      if (!help.empty()) {
        dialogs().notice(this, windowTitle().trimmed(),
                         QString::fromUtf8(help.data(), qsizetype(help.size())), NoticeStyle::Tinted);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString TfrmSettings::rt(const char *key) const { return runtimeText(kSection, QLatin1String(key)); }

} // namespace vantor::app

namespace vantor::app {

// ---- drive services

void TfrmSettings::startDriveServices() {
  // Both are children of this window.
  drives_ = new DriveServices(this);
  watch_ = new DeviceWatch(this);
  connect(drives_, &DriveServices::drivesListed, this, &TfrmSettings::drivesListed);
  connect(drives_, &DriveServices::driveSelected, this,
          [this](const DriveSnapshot &, const QString &error) { driveSelected(error); });
  // Steps registered while a check is already running wait for the next check, because only those
  // waiting at its start are moved over.
  connect(drives_, &DriveServices::checkStarted, this, [this] {
    afterThisCheck_ = std::move(afterNextCheck_);
    afterNextCheck_.clear();
  });
  connect(drives_, &DriveServices::statusChanged, this, &TfrmSettings::showStatus);
  connect(drives_, &DriveServices::discChecked, this, &TfrmSettings::discChecked);
  connect(drives_, &DriveServices::sessionsRead, this, &TfrmSettings::sessionsRead);
  connect(drives_, &DriveServices::mediaArrived, this, &TfrmSettings::deviceArrival);
  connect(drives_, &DriveServices::mediaRemoved, this, &TfrmSettings::deviceRemoval);
  connect(drives_, &DriveServices::deferred, this, [this](const QString &drive, const QString &holder) {
    ui->lblStatus->setText(rt("rt.driveBusy").arg(drive, holder));
  });
  connect(watch_, &DeviceWatch::mediaMayHaveChanged, this, &TfrmSettings::mediaMayHaveChanged);
  // A poll from the watch asks whether a disc came or went, and a change in the drive set lists
  // the drives again.
  connect(watch_, &DeviceWatch::pollDue, drives_, &DriveServices::probeMedia);
  connect(watch_, &DeviceWatch::drivesChanged, drives_, &DriveServices::listDrives);
  drives_->listDrives();
}

void TfrmSettings::drivesListed(const QStringList &lines, const QString &) {
  const bool first = !listed_;
  listed_ = true;
  const QString current = ui->cbDrives->currentText();
  QStringList shown;
  for (int i = 0; i < ui->cbDrives->count(); ++i) shown << ui->cbDrives->itemText(i);
  // The first listing always fills the box, even an empty one; later listings refill it only when
  // the lines differ.
  if (first || shown != lines) setDriveList(lines);
  // A drive list that changed under a selected writer keeps it when it is still there.
  if (!first && !current.isEmpty() && ui->cbDrives->currentText() != current) {
    const int index = ui->cbDrives->findText(current);
    if (index >= 0) {
      const QSignalBlocker block(ui->cbDrives);
      ui->cbDrives->setCurrentIndex(index);
    }
  }
  // While the window is hidden the error waits for showEvent.
  if (!drives_->transportReady() && isVisible()) showTransportError();
  // A drive choice made before the first listing is carried out now.
  if (changeAfterListing_) {
    changeAfterListing_ = false;
    cbDrivesChange();
  }
}

void TfrmSettings::showTransportError() {
  // At most once per showing; showEvent clears the flag.
  if (transportErrorShown_) return;
  transportErrorShown_ = true;
  dialogs().error(this, windowTitle().trimmed(), rt("rt.aspiError").arg(webAddress(WebPage::SupportForum)));
}

void TfrmSettings::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Shown at every showing while no transport runs.
  transportErrorShown_ = false;
  if (listed_ && !drives_->transportReady()) showTransportError();
}

void TfrmSettings::cbDrivesChange() {
  if (!listed_) {
    changeAfterListing_ = true; // the list is still being read
    return;
  }
  ui->lblStatus->setText(rt("rt.changingDrive"));
  const int index = ui->cbDrives->currentIndex();
  // Sent before selecting, even when the index is -1.
  emit driveIndexChanged(index);
  ui->cbDrives->setToolTip(ui->cbDrives->currentText());
  if (index < 0) {
    ui->lblStatus->setText(rt("rt.noDrive"));
    return;
  }
  // The wait cursor stays until the after-check step below or a selection error clears it.
  selecting_ = true;
  setCursor(Qt::WaitCursor);
  drives_->selectDrive(ui->cbDrives->currentText());
}

void TfrmSettings::selectDriveIndex(int index) {
  if (index >= 0 && index < ui->cbDrives->count()) ui->cbDrives->setCurrentIndex(index);
}

void TfrmSettings::driveSelected(const QString &error) {
  if (!error.isEmpty()) {
    selecting_ = false;
    unsetCursor();
    ui->lblStatus->setText(rt("rt.driveFailed").arg(error));
    return;
  }
  // Registered before CheckDisc queues its check, so the step belongs to the next check to start.
  afterCheck([this] {
    // Only the first step to run clears the state when several selections overlap.
    if (!selecting_) return;
    selecting_ = false;
    unsetCursor();
    ui->lblStatus->setText(rt("rt.burnerSelected").arg(drives_->drive().name));
    speak("Default Burner selected");
  });
  CheckDisc();
}

void TfrmSettings::afterCheck(std::function<void()> step) { afterNextCheck_.push_back(std::move(step)); }

void TfrmSettings::CheckDisc() { drives_->checkDisc(); }

void TfrmSettings::showStatus(const DiscStatus &status) {
  // An unknown status leaves the labels showing their last text.
  if (status.presence == DiscStatus::Presence::Unknown) return;
  if (!status.present()) {
    ui->lblStatus->setText(rt("rt.errorGettingInfo"));
    for (QLabel *l : {ui->lTotal, ui->lUsed, ui->lFree, ui->lType}) l->setText(QStringLiteral("N/A"));
    return;
  }
  ui->lblStatus->setText(discStateText(status.state));
  ui->lFree->setText(megabytesText(status.freeBlocks));
  ui->lType->setText(status.typeName);
  ui->lTotal->setText(megabytesText(status.totalBlocks));
  ui->lUsed->setText(megabytesText(status.usedBlocks));
}

void TfrmSettings::discChecked(const DiscStatus &) {
  // Run from a local list and empty the member, so the steps of one check never run twice.
  auto steps = std::move(afterThisCheck_);
  afterThisCheck_.clear();
  for (auto &step : steps) step();
}

void TfrmSettings::ejectOrLoad(bool eject) { drives_->ejectOrLoad(eject); }

void TfrmSettings::mediaMayHaveChanged(const QString &drive) {
  const QString current = drives_->currentDrive();
  // A "vsr" event matches any current drive whose name starts with it, such as "vsr0"; events for
  // other drives are ignored.
  if (drive == current || (drive == QLatin1String("vsr") && current.startsWith(drive))) drives_->probeMedia();
}

void TfrmSettings::deviceArrival() {}

void TfrmSettings::deviceRemoval() {
  // No check is started here: the text waits for the next check to finish.
  afterCheck([this] { ui->lblStatus->setText(discText("rt.noDisc")); });
}

// ---- drive information and disc layout

void TfrmSettings::ToolButton3Click() {
  speak("Getting drive info");
  // From what the last selection read: no command goes to the drive here.
  if (showDriveInfo) showDriveInfo(drives_->drive());
}

void TfrmSettings::ToolButton4Click() {
  // Only a report that was asked for opens the session view; the flag is cleared at the first
  // report.
  sessionsWanted_ = true;
  drives_->readSessions();
}

void TfrmSettings::sessionsRead(const SessionReport &report) {
  if (!sessionsWanted_) return;
  sessionsWanted_ = false;
  if (showSessions) showSessions(drives_->drive(), report);
}

} // namespace vantor::app
