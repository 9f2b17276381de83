// The data window: its controls and panels, the drive and speed boxes, the compilation's
// size, the commands' state and the view side of the flows (DataBurnFlow runs them).

#include "app/datadisc/frm_data_burn.h"

#include "app/core/desktop_keys.h"
#include "app/core/exception_barrier.h"
#include "app/core/named_controls.h"
#include "app/datadisc/browser_panel.h"
#include "app/datadisc/compilation_model.h"
#include "app/datadisc/compilation_view.h"
#include "app/datadisc/disc_bar.h"
#include "app/datadisc/frm_select.h"
#include "app/datadisc/progress_panel.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/language/language.h"
#include "app/widgets/tool_button.h"
#include "drive/capabilities.h"
#include "drive/incomplete_track.h"
#include "platform/speech.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantor::app {

namespace {

// The language section shared by the window's designed texts (applyTexts) and its runtime texts
// (rt).
constexpr const char* kSection = "TfrmDataBurn";

// A speed box that asks the drive for its speeds when it opens.
class SpeedBox final : public QComboBox {
public:
  // Runs before the popup opens, so the box can be filled or marked as reading before its items
  // are drawn. When it is left empty, the popup just opens.
  std::function<void()> onDropDown;
  void showPopup() override {
    if (onDropDown) {
      onDropDown();
    }
    QComboBox::showPopup();
  }
};

} // namespace

// buildControls must come first. It creates flow_, the disc bar and the status bar that
// setStatusLine and applyLanguage below rely on.
TfrmDataBurn::TfrmDataBurn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmDataBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Data CD/DVD Burner)"));
  buildControls();
  // Escape leaves the window as its Close button does (a running write is asked about first).
  closeWithEscape(this);
  // Uses the menu bar that buildControls found or created for the Disc menu.
  if (auto* bar = findChild<QMenuBar*>()) {
    openMenusWithF10(this, bar);
  }
  // Answers true only when a select dialog peer exists and the user accepts it. Until setPeers
  // supplies one, it always answers false.
  askBurnOptions = [this] { return peers_.select && peers_.select->exec() == QDialog::Accepted; };

  setStatusLine(QStringLiteral("- ") + windowTitle());
  // The drive list comes from the drive services (setPeers); nothing is asked here.
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmDataBurn::applyLanguage);
}

TfrmDataBurn::~TfrmDataBurn() {
  // The flow first: its job and its drive work end while the window's controls still exist.
  delete flow_;
  flow_ = nullptr;
}

// The flow gets the same peers. Once the flow has drive services, the window follows their drive
// list and their media events.
void TfrmDataBurn::setPeers(const DataBurnPeers& peers) {
  peers_ = peers;
  flow_->setPeers(peers);
  if (DriveServices* d = flow_->drives()) {
    followDrives(*d);
  }
}

// Linear search by objectName over the actions made in buildControls. It returns null for an
// unknown name, and the callers check for that.
QAction* TfrmDataBurn::action(const char* name) const {
  for (QAction* a : actions_) {
    if (a->objectName() == QLatin1String(name)) {
      return a;
    }
  }
  return nullptr;
}

uint64_t TfrmDataBurn::capacityBytes() const { return discBar_->capacityBytes(); }

// Rebuilds the box only when the lines differ from the shown ones, order included. The blocker
// keeps clear and addItems from firing currentIndexChanged for each index along the way. The old
// choice is kept by its text when it is still listed; otherwise the first line is chosen, or none
// for an empty list. cdDrivesChange then runs once, and only if the chosen text changed. Example:
// shown {A, B} with B chosen and new lines {B, C}: B is found at index 0, so the text is unchanged
// and no drive change runs.
void TfrmDataBurn::fillDrives(const QStringList& lines) {
  QStringList shown;
  for (int i = 0; i < cdDrives_->count(); ++i) {
    shown << cdDrives_->itemText(i);
  }
  if (shown == lines) {
    return;
  }
  const QString current = cdDrives_->currentText();
  {
    const QSignalBlocker block(cdDrives_);
    cdDrives_->clear();
    cdDrives_->addItems(lines);
    const int again = cdDrives_->findText(current);
    cdDrives_->setCurrentIndex(again >= 0 ? again : (lines.isEmpty() ? -1 : 0));
  }
  if (cdDrives_->currentText() != current) {
    cdDrivesChange();
  }
}

// A list the services already hold is applied at once, so a window made after the first listing is
// not left empty until the next drivesListed.
void TfrmDataBurn::followDrives(DriveServices& d) {
  connect(&d, &DriveServices::drivesListed, this, [this](const QStringList& lines) { fillDrives(lines); });
  if (!d.lines().isEmpty()) {
    fillDrives(d.lines());
  }
  connect(&d, &DriveServices::mediaArrived, this, [this] { setStatusLine(discText("rt.discInserted")); });
  connect(&d, &DriveServices::mediaRemoved, this, [this] { setStatusLine(discText("rt.noDisc")); });
}

// The settings window's drive box chooses the writer for the whole program.
void TfrmDataBurn::showDriveIndex(int index) {
  // An index past the end is ignored. A negative one passes through to setCurrentIndex, which
  // leaves the box with no current item.
  if (index < cdDrives_->count()) {
    cdDrives_->setCurrentIndex(index);
  }
}

// The mode lives in the hidden EditType field, which other windows write. The exact text ISO picks
// the ISO buttons and caption; any other text picks the data ones.
bool TfrmDataBurn::isoMode() const { return editType_->text() == QLatin1String("ISO"); }

void TfrmDataBurn::buildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  // Each command has a data-mode button and an ISO-mode button, kept in dataButtons_ and
  // isoButtons_. showEvent shows one set and hides the other.
  dataButtons_ << toolButton(bar, "btnBurn", QStringLiteral("Burn Disc"), QStyle::SP_DialogApplyButton);
  isoButtons_ << toolButton(bar, "btnISOBurn", QStringLiteral("Burn ISO"), QStyle::SP_DialogApplyButton);
  btnISOBuild_ = toolButton(bar, "btnISOBuild", QStringLiteral("Build ISO"), QStyle::SP_DialogSaveButton);
  isoButtons_ << btnISOBuild_;
  btnAbort_ = toolButton(bar, "btnAbort", QStringLiteral("Abort Burning"), QStyle::SP_BrowserStop);
  dataButtons_ << toolButton(bar, "btnErase", QStringLiteral("Erase Disc"), QStyle::SP_TrashIcon);
  isoButtons_ << toolButton(bar, "btnIsoErase", QStringLiteral("Erase Disc"), QStyle::SP_TrashIcon);
  dataButtons_ << toolButton(bar, "btnClear", QStringLiteral("Clear List"), QStyle::SP_DialogResetButton);
  isoButtons_ << toolButton(bar, "btnIsoClearAll", QStringLiteral("Clear List"),
                            QStyle::SP_DialogResetButton);
  // These two are in neither mode list, so showEvent never shows them. They still exist because
  // the actCheckDisc wiring below looks them up by name.
  auto* check = toolButton(bar, "btnCheckDisc", QStringLiteral("Check Disc"), QStyle::SP_DriveCDIcon);
  auto* isoCheck = toolButton(bar, "btnIsoCheckDisc", QStringLiteral("Check Disc"), QStyle::SP_DriveCDIcon);
  check->hide();
  isoCheck->hide();
  bar->addStretch(1);
  dataButtons_ << toolButton(bar, "btnBurnerSettings", QStringLiteral("Program Setup"),
                             QStyle::SP_FileDialogDetailedView);
  isoButtons_ << toolButton(bar, "btnIsoProgramSetup", QStringLiteral("Program Setup"),
                            QStyle::SP_FileDialogDetailedView);
  dataButtons_ << toolButton(bar, "btnBurnerClose", QStringLiteral("Close DataBurner"),
                             QStyle::SP_DialogCloseButton);
  isoButtons_ << toolButton(bar, "btnISOClose", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
  // Hidden until updateActions sees a write under way.
  btnAbort_->hide();
  layout->addLayout(bar);

  // The drive and its disc.
  auto* driveRow = new QHBoxLayout;
  // The disc bar's picture goes into the drive row, its labels sit below that row, and its size
  // panel goes under the browser.
  discBar_ = new DiscBar(this);
  driveRow->addWidget(discBar_->picture());
  lDrive_ = new QLabel(QStringLiteral("  Drive :"), this);
  lDrive_->setObjectName(QStringLiteral("lDrive"));
  driveRow->addWidget(lDrive_);
  cdDrives_ = new QComboBox(this);
  cdDrives_->setObjectName(QStringLiteral("cdDrives"));
  cdDrives_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cdDrives_->setMinimumContentsLength(24);
  driveRow->addWidget(cdDrives_, 1);
  auto* speedLabel = new QLabel(QStringLiteral("Speed:"), this);
  speedLabel->setObjectName(QStringLiteral("LabelSpeed"));
  driveRow->addWidget(speedLabel);
  auto* speed = new SpeedBox;
  speed->setObjectName(QStringLiteral("cbSpeed"));
  speed->addItem(QStringLiteral("Max"));
  speed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The speed query runs through guarded, as the commands run through guardedSlot.
  speed->onDropDown = [this] { guarded(this, [this] { cbSpeedDropDown(); }); };
  cbSpeed_ = speed;
  driveRow->addWidget(cbSpeed_);
  layout->addLayout(driveRow);

  layout->addWidget(discBar_);

  // The browser and the compilation.
  compilation_ = new CompilationModel(this);
  browserPanel_ = new BrowserPanel(compilation_, this);
  layout->addWidget(browserPanel_, 1);
  connect(browserPanel_, &BrowserPanel::pathsChosen, this,
          [this](const QStringList& paths) { addPaths(paths); });
  // While sizes are still being counted, the bar redraws without warning; the warning waits for
  // settled.
  connect(compilation_, &CompilationModel::totalChanged, this, [this] { recomputeSize(false); });
  // Every size counted: the bar may warn now that the total is known.
  connect(compilation_, &CompilationModel::settled, this, [this] {
    recomputeSize(true);
    if (!busy()) {
      setPanel(1, rt("rt.idle"));
    }
  });
  // Warns only for a visible data-mode window whose sizing has finished. available and used come
  // in the bar's units: bytes on a CD, tens of bytes otherwise.
  connect(discBar_, &DiscBar::wontFit, this, [this](uint64_t available, uint64_t used) {
    if (isVisible() && !isoMode() && !compilation_->sizing()) {
      message(rt("rt.wontFit") + QStringLiteral("\nAvailable = ") +
              CompilationModel::groupedNumber(available) + QStringLiteral(" - Used = ") +
              CompilationModel::groupedNumber(used));
    }
  });

  // The size against the capacity.
  layout->addWidget(discBar_->sizePanel());

  // The progress of a write, in place of the size bar while one runs.
  progress_ = new ProgressPanel(this);
  layout->addWidget(progress_);
  progress_->hide();

  lblinf_ = new QLabel(this);
  lblinf_->setObjectName(QStringLiteral("lblinf"));
  lblinf_->setTextFormat(Qt::PlainText);
  lblinf_->setWordWrap(true);
  layout->addWidget(lblinf_);

  // Four panels: 0 holds the General caption, 1 the activity text, 2 the Time caption, and 3 the
  // clock written by the progress panel's clock signal and by Timer2Timer.
  QStatusBar* status = makeStatusBar(this, QStringLiteral("StatusBar1"), 4);
  layout->addWidget(status);
  setPanel(0, QStringLiteral("General:"));
  setPanel(2, QStringLiteral("Time:"));
  statusPanel(this, QStringLiteral("StatusBar1"), 0)->setObjectName(QStringLiteral("StatusBar1_Panel0"));

  // Hidden fields other windows read and write.
  editType_ = addNamed<QLineEdit>(layout, QStringLiteral("EditType"));
  editType_->hide();
  edtCopy_ = addNamed<QLineEdit>(layout, QStringLiteral("edtCopy"), QStringLiteral("edtCopy"));
  edtCopy_->hide();

  // One action per command; the buttons of both modes trigger it and follow its state.
  const auto command = [this](const char* name, void (TfrmDataBurn::*slot)(),
                              std::initializer_list<const char*> buttons) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, guardedSlot(this, [this, slot] { (this->*slot)(); }));
    for (const char* button : buttons) {
      auto* b = findChild<QToolButton*>(QString::fromLatin1(button));
      a->setText(b->text());
      connect(b, &QToolButton::clicked, a, &QAction::trigger);
      connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    }
    actions_ << a;
  };
  command("actBurn", &TfrmDataBurn::btnBurnClick, {"btnBurn"});
  command("actAbort", &TfrmDataBurn::btnAbortClick, {"btnAbort"});
  command("actErase", &TfrmDataBurn::btnEraseClick, {"btnErase", "btnIsoErase"});
  command("actClear", &TfrmDataBurn::btnClearClick, {"btnClear", "btnIsoClearAll"});
  command("actCheckDisc", &TfrmDataBurn::btnCheckDiscClick, {"btnCheckDisc", "btnIsoCheckDisc"});
  command("actSettings", &TfrmDataBurn::btnBurnerSettingsClick, {"btnBurnerSettings", "btnIsoProgramSetup"});
  command("actClose", &TfrmDataBurn::btnBurnerCloseClick, {"btnBurnerClose", "btnISOClose"});
  command("actIsoBurn", &TfrmDataBurn::btnISOBurnClick, {"btnISOBurn"});
  command("actIsoBuild", &TfrmDataBurn::btnISOBuildClick, {"btnISOBuild"});
  // The disc menu: a track a cut-short burn left open is closed with its session, so the
  // disc takes sessions again. Enabled only while the disc in the drive has one.
  command("actCloseTrack", &TfrmDataBurn::actCloseTrackClick, {});
  {
    // Reuses a menu bar that already exists under the window. Otherwise it creates MainMenu and
    // sets it as the top layout's menu bar, placing it above the tool bar row.
    auto* bar = findChild<QMenuBar*>();
    if (!bar) {
      bar = new QMenuBar(this);
      bar->setObjectName(QStringLiteral("MainMenu"));
      if (QLayout* top = QWidget::layout()) {
        top->setMenuBar(bar);
      }
    }
    QMenu* disc = bar->addMenu(QStringLiteral("&Disc"));
    disc->setObjectName(QStringLiteral("mnuDisc"));
    QAction* closeTrack = action("actCloseTrack");
    closeTrack->setText(QStringLiteral("Close &Incomplete Track"));
    disc->addAction(closeTrack);
  }
  // Another window (the settings window's drive change) may set the index too.
  connect(cdDrives_, &QComboBox::currentIndexChanged, this, guardedSlot(this, [this] { cdDrivesChange(); }));
  // activated fires only on a user's choice, unlike currentIndexChanged above, so only such a
  // choice is passed to selectDriveIndex and announced.
  connect(cdDrives_, &QComboBox::activated, this, [this](int index) {
    if (peers_.selectDriveIndex) {
      peers_.selectDriveIndex(index);
    }
    speak("Burner selected");
  });
  browserPanel_->addCommands(this);
  wireFlow();
  updateActions();
  resize(900, 640);
}

// Runs at construction, on each language change and on each show. The caption depends on the mode,
// and the size is redrawn without a warning.
void TfrmDataBurn::applyLanguage() {
  applyTexts(this, QString::fromLatin1(kSection));
  setWindowTitle(isoMode() ? rt("rt.captionIso") : designText(QString::fromLatin1(kSection), objectName()));
  compilation_->setHeaderLabels({rt("rt.columnR"), rt("rt.columnName"), rt("rt.columnSize")});
  showDriveName();
  recomputeSize(false);
}

// While the flow names no drive, the plain caption is shown.
void TfrmDataBurn::showDriveName() {
  const QString letter = flow_->driveName();
  lDrive_->setText(letter.isEmpty() ? QStringLiteral("  Drive :") : rt("rt.driveName").arg(letter));
}

QString TfrmDataBurn::rt(const char* key) const {
  return runtimeText(QString::fromLatin1(kSection), QString::fromLatin1(key));
}

// Only the two markers below turn the text red. Any other text restores the window palette, which
// undoes an earlier red.
void TfrmDataBurn::setStatusLine(const QString& text) {
  lblinf_->setText(text);
  // A failure stays readable at a glance, in the theme's own error colour where it has one.
  const bool failure =
      text.contains(QLatin1String("WITH ERROR")) || text.contains(QLatin1String("VERIFY FAILED"));
  QPalette pal = palette();
  if (failure) {
    pal.setColor(QPalette::WindowText, QColor(0xC0, 0x10, 0x10));
  }
  lblinf_->setPalette(pal);
  // The history is for review and tests; a long session keeps its last lines.
  statusLines_ << text;
  // At 2001 entries the oldest 1000 are dropped at once, so the history keeps between 1001 and
  // 2000 lines without shifting the list on every call.
  if (statusLines_.size() > 2000) {
    statusLines_.remove(0, 1000);
  }
}

// Unlike setStatusLine, it neither recolours the label nor records the text in the history.
void TfrmDataBurn::setStatusText(const QString& text) { lblinf_->setText(text); }

void TfrmDataBurn::setPanel(int panel, const QString& text) {
  if (QLabel* l = statusPanel(this, QStringLiteral("StatusBar1"), panel)) {
    l->setText(text);
  }
}

// Speaks only when a values peer exists and its chkAudio is set.
void TfrmDataBurn::speak(const char* phrase) {
  if (peers_.values && peers_.values().chkAudio) {
    platform::speech().say(phrase);
  }
}

void TfrmDataBurn::message(const QString& text) {
  dialogs().message(this, Dialogs::Kind::Information, windowTitle(), text);
}

// The mode buttons are set on every show because EditType may have changed while the window was
// hidden. If the settings' drive index differs from the box, changing the box runs cdDrivesChange,
// and the early return leaves the disc to that drive change.
void TfrmDataBurn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  progress_->startClock();
  updateActions();
  const bool iso = isoMode();
  for (QToolButton* b : dataButtons_) {
    b->setVisible(!iso);
  }
  for (QToolButton* b : isoButtons_) {
    b->setVisible(iso);
  }
  applyLanguage();
  if (peers_.values) {
    const int index = peers_.values().cbDrives;
    if (index >= 0 && index < cdDrives_->count() && index != cdDrives_->currentIndex()) {
      cdDrives_->setCurrentIndex(index); // runs cdDrivesChange
      return;
    }
  }
  if (!busy()) {
    refreshDisc();
  }
}

void TfrmDataBurn::closeEvent(QCloseEvent* event) {
  if (busy()) {
    // A write stops only through its engine: ask, abort, and close once it has ended.
    if (dialogs().askYesNo(this, windowTitle(),
                           rt("rt.burningActive") + QStringLiteral("\n\n") + rt("rt.abortAndClose"))) {
      // The workEnded handler in wireFlow closes the window once the aborted job ends. The close
      // event is ignored whether or not the user agrees.
      closeWhenIdle_ = true;
      btnAbortClick();
    }
    event->ignore();
    return;
  }
  progress_->stopClock();
  speak("OK");
  QWidget::closeEvent(event);
  // Closing the data window shows the launcher window again.
  if (peers_.launcher) {
    peers_.launcher->show();
  }
}

void TfrmDataBurn::btnBurnerCloseClick() { close(); }

void TfrmDataBurn::showCopyRunning(bool on) {
  edtCopy_->setText(on ? QStringLiteral("Copy") : QStringLiteral("edtCopy"));
}

void TfrmDataBurn::btnBurnerSettingsClick() {
  // Refused while a job runs. The window hides only when a showSettings peer exists to take over.
  if (busy()) {
    return;
  }
  speak("OK, please wait");
  if (peers_.showSettings) {
    peers_.showSettings();
    hide();
  }
}

// ---- The drive ------------------------------------------------------------------------------

void TfrmDataBurn::cdDrivesChange() {
  // Ignored while busy and while the box has no current item. The speeds go back to Max alone and
  // speedsAsked_ is cleared, so the next drop-down asks the new drive.
  if (busy() || cdDrives_->currentIndex() < 0) {
    return;
  }
  setPanel(1, rt("rt.changingDrive"));
  const QString line = cdDrives_->currentText();
  cdDrives_->setToolTip(line);
  cbSpeed_->clear();
  cbSpeed_->addItem(QStringLiteral("Max"));
  speedsAsked_ = false;
  setStatusLine(QStringLiteral("- Selecting: ") + line);
  flow_->selectDrive(line);
  showDriveName();
}

void TfrmDataBurn::refreshDisc() { flow_->refreshDisc(); }

void TfrmDataBurn::showStatus(const DiscStatus& st) {
  discBar_->showStatus(st);
  if (st.present() && st.type != drive::TDiscType::Unknown && !busy()) {
    setStatusLine(discStateText(st.state));
  }
  if (!busy()) {
    setPanel(1, rt("rt.systemIdle")); // the drive has answered
  }
  updateActions();
}

void TfrmDataBurn::cbSpeedDropDown() {
  // A query still in flight blocks a second one; the callback clears the flag.
  if (speedsAsked_) {
    return;
  }
  // The list takes the drive many commands: it fills the box when it arrives; the box shows
  // that it is being read meanwhile.
  const bool asked =
      flow_->readSpeeds(cbSpeed_->currentIndex(), [this](const std::vector<std::string>& list, int selected) {
        speedsAsked_ = false;
        const int placeholder = cbSpeed_->findText(rt("rt.readingSpeeds"));
        if (placeholder >= 0) {
          cbSpeed_->removeItem(placeholder);
        }
        showSpeeds(list, selected);
      });
  // When the flow declines, no placeholder is added and the next drop-down asks again.
  if (asked) {
    speedsAsked_ = true;
    cbSpeed_->addItem(rt("rt.readingSpeeds"));
  }
}

// An empty answer leaves the box as it was, with only the placeholder removed. Otherwise selected
// is clamped into the new list: selected 7 with 4 entries picks index 3, and -1 picks 0.
void TfrmDataBurn::showSpeeds(const std::vector<std::string>& list, int selected) {
  if (list.empty()) {
    return;
  }
  cbSpeed_->clear();
  for (const auto& entry : list) {
    cbSpeed_->addItem(QString::fromStdString(entry));
  }
  cbSpeed_->setCurrentIndex(std::clamp(selected, 0, cbSpeed_->count() - 1));
}

QString TfrmDataBurn::speedText() const {
  // With no current item but some entries, the first entry is reported, which is Max after a
  // reset.
  return cbSpeed_->currentIndex() < 0 && cbSpeed_->count() > 0 ? cbSpeed_->itemText(0)
                                                               : cbSpeed_->currentText();
}

int TfrmDataBurn::speedIndex() const { return cbSpeed_->currentIndex(); }

// ---- The list and the size bar --------------------------------------------------------------

void TfrmDataBurn::addPaths(const QStringList& paths) {
  // Paths are refused while busy. Panel 1 returns to idle at once when adding ended during the
  // call; otherwise the settled handler resets it.
  if (busy()) {
    return;
  }
  setPanel(1, rt("rt.addingDrop"));
  compilation_->addPaths(paths);
  if (!compilation_->adding()) {
    setPanel(1, rt("rt.idle"));
  }
}

// The menu's choices warn at once, unlike the capacities that showStatus sets from the disc.
void TfrmDataBurn::CD700MB1Click() { discBar_->setCapacity(DiscBar::kCD700, false, true); }
void TfrmDataBurn::CD800MB1Click() { discBar_->setCapacity(DiscBar::kCD800, false, true); }
void TfrmDataBurn::DVD47GB1Click() { discBar_->setCapacity(DiscBar::kDVD47, true, true); }
void TfrmDataBurn::DVD85GB1Click() { discBar_->setCapacity(DiscBar::kDVD85, true, true); }

void TfrmDataBurn::recomputeSize(bool warn) { discBar_->showTotal(compilation_->totalBytes(), warn); }

// Refused while busy. Both the model and the flow's side of the compilation are cleared, then the
// bar is redrawn at zero without a warning.
void TfrmDataBurn::btnClearClick() {
  if (busy()) {
    return;
  }
  compilation_->clear();
  flow_->clearCompilation();
  recomputeSize(false);
}

// ---- The flows ------------------------------------------------------------------------------

void TfrmDataBurn::wireFlow() {
  // wireFlow runs inside buildControls, so flow_ exists before the first applyLanguage and
  // updateActions. The flow is parented to the window, and the destructor deletes it first.
  flow_ = new DataBurnFlow(*this, *compilation_, this);
  connect(flow_, &DataBurnFlow::workChanged, this, &TfrmDataBurn::updateActions);
  connect(flow_, &DataBurnFlow::driveBusyChanged, this, &TfrmDataBurn::updateActions);
  connect(flow_, &DataBurnFlow::statusShown, this, &TfrmDataBurn::showStatus);
  connect(flow_, &DataBurnFlow::driveSelected, this, &TfrmDataBurn::showDriveName);
  connect(flow_, &DataBurnFlow::workEnded, this, [this] {
    emit workEnded();
    if (closeWhenIdle_) {
      closeWhenIdle_ = false;
      close();
    }
  });
  connect(flow_, &DataBurnFlow::isoBuilt, btnISOBuild_, &QWidget::show);
  // The progress panel shows the job under way.
  connect(flow_, &DataBurnFlow::jobStarted, progress_, &ProgressPanel::start);
  connect(flow_, &DataBurnFlow::ticked, progress_, &ProgressPanel::showElapsed);
  connect(flow_, &DataBurnFlow::percentDone, progress_, &ProgressPanel::showPercent);
  connect(flow_, &DataBurnFlow::writeProgress, progress_, &ProgressPanel::showWrite);
  connect(flow_, &DataBurnFlow::blocksDone, progress_, &ProgressPanel::showBlocks);
  connect(flow_, &DataBurnFlow::blocksToWrite, progress_, &ProgressPanel::setBlocks);
  connect(flow_, &DataBurnFlow::driveBufferKnown, progress_, &ProgressPanel::setDriveBufferSize);
  connect(flow_, &DataBurnFlow::activeItem, progress_, &ProgressPanel::setActive);
  connect(flow_, &DataBurnFlow::writtenReset, progress_, [this] { progress_->setWritten(0); });
  connect(progress_, &ProgressPanel::clock, this, [this](const QString& time) { setPanel(3, time); });
}

void TfrmDataBurn::btnBurnClick() { flow_->burn(); }
void TfrmDataBurn::btnAbortClick() { flow_->abort(); }
void TfrmDataBurn::btnEraseClick() { flow_->erase(); }
void TfrmDataBurn::actCloseTrackClick() { flow_->closeTrack(); }
void TfrmDataBurn::btnCheckDiscClick() { flow_->checkDisc(); }
void TfrmDataBurn::btnISOBurnClick() { flow_->burnIso(); }
void TfrmDataBurn::btnISOBuildClick() { flow_->buildIso(); }
// Timer1Timer asks the flow to show its progress; Timer2Timer writes the wall-clock time into
// panel 3.
void TfrmDataBurn::Timer1Timer() { flow_->showProgress(); }
void TfrmDataBurn::Timer2Timer() { setPanel(3, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); }

// Every action is disabled while busy, and then Erase, Abort and Close Track get rules of their
// own. Abort follows writing alone, so it stays usable while everything else is locked.
void TfrmDataBurn::updateActions() {
  const bool working = busy();
  // The progress panel and Abort belong to a write under way, not to a question before it.
  const bool writing = flow_->writing();
  progress_->setVisible(writing);
  discBar_->sizePanel()->setVisible(!writing);
  for (QAction* a : actions_) {
    a->setEnabled(!working);
  }
  const DiscStatus& status = flow_->status();
  // A disc the check found not erasable (a CD-R, a pressed disc, a DVD-R, a BD-R) offers no
  // Erase; a rewritable one (CD-RW, DVD-RW, DVD+RW, DVD-RAM, BD-RE) is blanked or formatted
  // by the erase job; an unknown one is asked when the user erases.
  if (QAction* erase = action("actErase")) {
    // Erase is allowed with no disc present, where the erase job asks, or with a disc the check
    // marked erasable.
    erase->setEnabled(!working && (!status.present() || status.erasable));
    for (const char* name : {"btnErase", "btnIsoErase"}) {
      if (auto* b = findChild<QToolButton*>(QLatin1String(name))) {
        // The buttons' imageIndex property follows whether Erase is enabled while a disc is
        // present.
        b->setProperty("imageIndex", erase->isEnabled() && status.present() ? 22 : 21);
      }
    }
  }
  if (QAction* abort = action("actAbort")) {
    abort->setEnabled(writing);
  }
  if (QAction* closeTrack = action("actCloseTrack")) {
    closeTrack->setEnabled(!working && status.incompleteTrack && drive::CanCloseIncompleteTrack(status.type));
  }
  // During an erase the Abort button stays hidden even though its action is enabled.
  btnAbort_->setVisible(writing && work() != Work::Erasing);
  // The drive box, the speed box and the compilation view lock together with the actions, so
  // neither the drive nor the list changes under a running job.
  cdDrives_->setEnabled(!working);
  cbSpeed_->setEnabled(!working);
  browserPanel_->view()->setEnabled(!working);
}

} // namespace vantor::app
