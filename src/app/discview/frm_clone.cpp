// The copy window's controls, its drive boxes, Eject, Program Setup and Close, and its texts.
// The copy itself is in clone_copy.cpp.

#include "app/discview/frm_clone.h"

#include "app/core/exception_barrier.h"
#include "app/core/named_controls.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "app/widgets/tool_button.h"
#include "disccopy/disc_copy_job.h"
#include "platform/speech.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

// The language section that applyTexts, designText and runtimeText look up for this window's
// texts.
constexpr const char* kSection = "TfrmClone";
constexpr int kDriveRole = Qt::UserRole;      // a source or target drive: "vsr0"
constexpr int kFolderRole = Qt::UserRole + 1; // a source folder
// The "Another folder..." entry stores true under this role. Mounted-disc and folder items carry
// no drive role, so sourceDrive() is empty for them and sourceFolder() is not.
constexpr int kOtherRole = Qt::UserRole + 2;  // the "Another folder..." entry

// The mounted optical discs: their mount point, the drive's kernel name and the label.
struct MountedDisc {
  QString root, drive, label;
};
// Keeps each mounted volume that is valid, ready and on a device whose path starts with "/dev/sr",
// in the order QStorageInfo::mountedVolumes() gives. An empty list means no such disc is mounted.
QList<MountedDisc> mountedDiscs() {
  QList<MountedDisc> out;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    const QString device = QString::fromLocal8Bit(v.device());
    if (v.isValid() && v.isReady() && device.startsWith(QLatin1String("/dev/sr"))) {
      // mid(5) drops the five characters of "/dev/", so "/dev/sr0" is stored as "sr0".
      out.push_back({v.rootPath(), device.mid(5), v.name()});
    }
  }
  return out;
}

} // namespace

// The order matters: applyLanguage needs the controls built, and updateActions does nothing until
// the actions exist. With no drive listed yet, Start Copy and Eject begin disabled.
TfrmClone::TfrmClone(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmClone"));
  setWindowTitle(QStringLiteral("Orvella CD/DVD CLONER"));
  buildControls();
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmClone::applyLanguage);
  updateActions();
}

TfrmClone::~TfrmClone() {
  // The job first: destroying it stops the copy and delivers nothing afterwards.
  watcher_.reset();
  job_.reset();
  // Cancels any work this window still has queued on the target's and the source's drive service.
  // A box with nothing selected gives an empty name, which is skipped.
  if (DriveServices* d = drives()) {
    for (const QString& name : {targetDrive(), sourceDrive()}) {
      if (!name.isEmpty()) {
        d->service(name)->cancelWork(this);
      }
    }
  }
}

void TfrmClone::buildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  // The command lambda below finds each button by these object names, so a name changed here must
  // also change there.
  toolButton(bar, "ToolButton1", QStringLiteral("&Start Copy"), QStyle::SP_MediaPlay);
  toolButton(bar, "btnAbort", QStringLiteral("&Abort Copy"), QStyle::SP_BrowserStop);
  toolButton(bar, "SpeedButton2", QStringLiteral("&Eject"), QStyle::SP_ArrowUp);
  bar->addStretch(1);
  toolButton(bar, "ToolButton2", QStringLiteral("Program Set&up "), QStyle::SP_FileDialogDetailedView);
  toolButton(bar, "ToolButton3", QStringLiteral("C&lose CLONER"), QStyle::SP_DialogCloseButton);
  layout->addLayout(bar);

  // The drives: where from, where to.
  auto* box = new QGroupBox(this);
  box->setObjectName(QStringLiteral("GroupDrives"));
  auto* grid = new QGridLayout(box);
  // Makes each label the buddy of its box, so the label's & mnemonic moves the focus to that box.
  const auto label = [box](const char* name, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, box);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    return l;
  };
  drive1_ = new QComboBox(box);
  drive1_->setObjectName(QStringLiteral("Drive1"));
  drives_ = new QComboBox(box);
  drives_->setObjectName(QStringLiteral("Drives"));
  for (QComboBox* c : {drive1_, drives_}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(36);
  }
  grid->addWidget(label("Label3", QStringLiteral("S&ource drive:"), drive1_), 0, 0);
  grid->addWidget(drive1_, 0, 1);
  grid->addWidget(label("Label1", QStringLiteral("&Target burner:"), drives_), 1, 0);
  grid->addWidget(drives_, 1, 1);
  grid->setColumnStretch(1, 1);
  layout->addWidget(box);

  // The ways to copy: at most one checked; none checked copies nothing.
  auto* modes = new QGroupBox(this);
  modes->setObjectName(QStringLiteral("GroupModes"));
  auto* modeLayout = new QVBoxLayout(modes);
  checkBox2_ =
      addNamed<QCheckBox>(modeLayout, QStringLiteral("CheckBox2"), QStringLiteral("&Direct Copy (Fastest)"));
  checkBox1_ = addNamed<QCheckBox>(modeLayout, QStringLiteral("CheckBox1"),
                                   QStringLiteral("Create &ISO and Burn (Safest)"));
  checkBox3_ = addNamed<QCheckBox>(modeLayout, QStringLiteral("CheckBox3"),
                                   QStringLiteral("E&xact copy (image of the disc)"));
  chkVerify_ =
      addNamed<QCheckBox>(modeLayout, QStringLiteral("chkVerify"), QStringLiteral("&Verify the copy"));
  // Direct Copy starts checked, so mode() returns Direct until the user picks another way.
  checkBox2_->setChecked(true);
  for (QCheckBox* c : {checkBox2_, checkBox1_, checkBox3_}) {
    // Listens to clicked, not toggled, so the setChecked(false) calls in modeClicked do not run
    // the handler again.
    connect(c, &QCheckBox::clicked, this, [this, c] { modeClicked(c); });
  }
  layout->addWidget(modes);

  // The figures of the copy under way.
  auto* figures = new QGroupBox(this);
  figures->setObjectName(QStringLiteral("GroupProgress"));
  auto* fgrid = new QGridLayout(figures);
  // Each gauge is a 0 to 100 bar with a caption label in the column to its left, placed on the
  // given grid row.
  const auto gauge = [figures, fgrid](const char* name, const char* caption, const QString& text, int row) {
    auto* p = new QProgressBar(figures);
    p->setObjectName(QString::fromLatin1(name));
    p->setRange(0, 100);
    p->setValue(0);
    auto* l = new QLabel(text, figures);
    l->setObjectName(QString::fromLatin1(caption));
    l->setBuddy(p);
    fgrid->addWidget(l, row, 0);
    fgrid->addWidget(p, row, 1);
    return p;
  };
  adv1_ = gauge("AdvProgress1", "Label4", QStringLiteral("Progress:"), 0);
  adv2_ = gauge("AdvProgress2", "Label5", QStringLiteral("Drive buffer:"), 1);
  adv3_ = gauge("AdvProgress3", "Label6", QStringLiteral("Program buffer:"), 2);
  fgrid->setColumnStretch(1, 1);
  layout->addWidget(figures);
  layout->addStretch(1);

  // "1" while a copy through an image is between its two stages.
  edit1_ = addNamed<QLineEdit>(layout, QStringLiteral("Edit1"), QStringLiteral("0"));
  // Never shown; its text serves only as the flag described above.
  edit1_->hide();
  // The status bar has six panels. This file writes to panel 1 (status), panel 3 (source) and
  // panel 5 (target), and shows those as plain text, so drive lines and folder paths appear
  // exactly as given.
  QStatusBar* status = makeStatusBar(this, QStringLiteral("StatusBar1"), 6);
  layout->addWidget(status);
  for (int i : {1, 3, 5}) {
    statusPanel(this, QStringLiteral("StatusBar1"), i)->setTextFormat(Qt::PlainText);
  }
  // The status text takes the room the drive names leave.
  statusPanel(this, QStringLiteral("StatusBar1"), 1)->setMinimumWidth(120);
  // An Ignored horizontal policy keeps a long status text from widening the window, while the
  // minimum width keeps the panel readable.
  statusPanel(this, QStringLiteral("StatusBar1"), 1)
      ->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (int i : {3, 5}) {
    statusPanel(this, QStringLiteral("StatusBar1"), i)
        ->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  }

  // One action per command; its button triggers it and follows its state.
  const auto command = [this](const char* name, void (TfrmClone::*slot)(), const char* button) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, guardedSlot(this, [this, slot] { (this->*slot)(); }));
    auto* b = findChild<QToolButton*>(QString::fromLatin1(button));
    a->setText(b->text());
    connect(b, &QToolButton::clicked, a, &QAction::trigger);
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    addAction(a);
    actions_ << a;
  };
  command("actStart", &TfrmClone::ToolButton1Click, "ToolButton1");
  command("actAbort", &TfrmClone::btnAbortClick, "btnAbort");
  command("actEject", &TfrmClone::SpeedButton2Click, "SpeedButton2");
  command("actSetup", &TfrmClone::ToolButton2Click, "ToolButton2");
  command("actClose", &TfrmClone::ToolButton3Click, "ToolButton3");
  // These shortcuts work anywhere in the window because each action was added to it with
  // addAction.
  action("actStart")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  action("actAbort")->setShortcut(QKeySequence(Qt::Key_Escape));
  action("actEject")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  // Only the user's choice of a box runs its handler; the window's own setting does not.
  connect(drives_, &QComboBox::activated, this, guardedSlot(this, [this] { DrivesChange(); }));
  connect(drive1_, &QComboBox::activated, this, guardedSlot(this, [this] { Drive1Change(); }));
  // The launcher and the settings window set the target's index too: the panel follows it.
  connect(drives_, &QComboBox::currentIndexChanged, this, [this] {
    showTargetPanel();
    updateActions();
  });
  // The starting size; the layouts can still grow it.
  resize(820, 460);
}

// A linear search over the five actions by object name. An unknown name gives nullptr.
QAction* TfrmClone::action(const char* name) const {
  for (QAction* a : actions_) {
    if (a->objectName() == QLatin1String(name)) {
      return a;
    }
  }
  return nullptr;
}

// Texts come from the language section first. The title gets the working suffix while a copy runs.
// Each action's text is taken again from its button, because applyTexts has just renamed the
// buttons. The "Another folder..." entry and both panels are rewritten because they are built from
// rt texts.
void TfrmClone::applyLanguage() {
  applyTexts(this, QString::fromLatin1(kSection));
  QString title = designText(QString::fromLatin1(kSection), objectName());
  if (busy()) {
    title += rt("rt.working");
  }
  setWindowTitle(title);
  for (QAction* a : actions_) {
    // Maps each action to the button it was built from. Any name not listed falls through to
    // ToolButton3, which covers actClose.
    const QString button = a->objectName() == QLatin1String("actStart")   ? QStringLiteral("ToolButton1")
                           : a->objectName() == QLatin1String("actAbort") ? QStringLiteral("btnAbort")
                           : a->objectName() == QLatin1String("actEject") ? QStringLiteral("SpeedButton2")
                           : a->objectName() == QLatin1String("actSetup") ? QStringLiteral("ToolButton2")
                                                                          : QStringLiteral("ToolButton3");
    if (auto* b = findChild<QToolButton*>(button)) {
      a->setText(b->text());
    }
  }
  const int other = drive1_->findData(true, kOtherRole);
  if (other >= 0) {
    drive1_->setItemText(other, rt("rt.otherFolder"));
  }
  showSourcePanel();
  showTargetPanel();
}

QString TfrmClone::rt(const char* key) const {
  return runtimeText(QString::fromLatin1(kSection), QString::fromLatin1(key));
}

// The text is also the tooltip, so a panel cut short by its width can still be read on hover. A
// missing panel is ignored.
void TfrmClone::setPanel(int panel, const QString& text) {
  if (QLabel* l = statusPanel(this, QStringLiteral("StatusBar1"), panel)) {
    l->setText(text);
    l->setToolTip(text);
  }
}

// Panel 1 always shows the text, but the history skips a repeat of its last line. When the history
// passes 2000 lines, the oldest 1000 are dropped: at 2001 lines, 1001 remain.
void TfrmClone::setStatus(const QString& text) {
  setPanel(1, text);
  if (statusLines_.isEmpty() || statusLines_.last() != text) {
    statusLines_ << text;
  }
  if (statusLines_.size() > 2000) {
    statusLines_.remove(0, 1000);
  }
}

// Speaks only when a values callback is set and its chkAudio setting is on.
void TfrmClone::speak(const char* phrase) const {
  if (peers_.values && peers_.values().chkAudio) {
    platform::speech().say(phrase);
  }
}

void TfrmClone::message(const QString& text) {
  dialogs().message(this, Dialogs::Kind::Information, windowTitle(), text);
}

// The window counts as busy only while a watcher exists and reports itself busy.
bool TfrmClone::busy() const { return watcher_ && watcher_->busy(); }

// Checks the boxes in order Direct, ViaImage, Exact. modeClicked keeps at most one of them
// checked, so the order only decides between boxes that were checked in code.
TfrmClone::Mode TfrmClone::mode() const {
  if (checkBox2_->isChecked()) return Mode::Direct;
  if (checkBox1_->isChecked()) return Mode::ViaImage;
  if (checkBox3_->isChecked()) return Mode::Exact;
  return Mode::None;
}

// The boxes are made exclusive by hand rather than with a button group, so all three can be
// unchecked, which gives Mode::None.
void TfrmClone::modeClicked(QCheckBox* box) {
  if (!box->isChecked()) {
    return; // unchecking leaves none chosen: Start Copy then does nothing
  }
  for (QCheckBox* c : {checkBox2_, checkBox1_, checkBox3_}) {
    if (c != box) {
      c->setChecked(false);
    }
  }
}

// Start Copy needs the window idle, a target, and either a source drive or a source folder. Eject
// needs the window idle and a target. Abort is enabled only while working. The boxes are locked
// during a copy, so its settings cannot change under it.
void TfrmClone::updateActions() {
  if (actions_.isEmpty()) {
    return; // still being built
  }
  const bool working = busy();
  action("actStart")
      ->setEnabled(!working && !targetDrive().isEmpty() &&
                   (!sourceDrive().isEmpty() || !sourceFolder().isEmpty()));
  action("actAbort")->setEnabled(working);
  action("actEject")->setEnabled(!working && !targetDrive().isEmpty());
  action("actSetup")->setEnabled(!working);
  for (QWidget* w :
       std::initializer_list<QWidget*>{drives_, drive1_, checkBox1_, checkBox2_, checkBox3_, chkVerify_}) {
    w->setEnabled(!working);
  }
}

// ---- The drives -------------------------------------------------------------------------------

DriveServices* TfrmClone::drives() const { return peers_.drives ? peers_.drives : DriveServices::current(); }

// If the service already has a drive list, the boxes are filled at once. Otherwise they are filled
// when drivesListed arrives. With no service, nothing is connected.
void TfrmClone::setPeers(const ClonePeers& peers) {
  peers_ = peers;
  DriveServices* d = drives();
  if (!d) {
    return;
  }
  connect(d, &DriveServices::drivesListed, this, [this](const QStringList& lines) { fillDrives(lines); });
  if (!d->lines().isEmpty()) {
    fillDrives(d->lines());
  }
  // The target is the program's writer: its checks and its discs coming and going show here.
  connect(d, &DriveServices::checkStarted, this, [this] { showTargetPanel(); });
  // showDiscStatus itself drops the reports that do not concern the target.
  connect(d, &DriveServices::statusChanged, this, [this](const DiscStatus& s) { showDiscStatus(s); });
  connect(d, &DriveServices::mediaArrived, this, [this] {
    // While a copy runs, disc arrival and removal texts are skipped, so they do not replace the
    // copy's phase in the status panel.
    if (!busy()) setStatus(discText("rt.discInserted"));
  });
  connect(d, &DriveServices::mediaRemoved, this, [this] {
    if (!busy()) setStatus(discText("rt.noDisc"));
  });
}

// An unchanged list returns early, which keeps both boxes' selections as they are. The target box
// is refilled with its signals blocked, so currentIndexChanged does not fire for each item; that
// is why the panel and actions are updated by hand at the end.
void TfrmClone::fillDrives(const QStringList& lines) {
  if (lines == driveLines_) {
    return;
  }
  driveLines_ = lines;
  const QString target = targetDrive();
  {
    const QSignalBlocker block(drives_);
    drives_->clear();
    for (const QString& line : lines) {
      drives_->addItem(line, driveNameOfLine(line));
    }
    // The previous target is kept if it is still listed. Otherwise the service's current drive is
    // used, and otherwise std::max turns -1 into the first item.
    int index = drives_->findData(target, kDriveRole);
    if (index < 0 && drives()) {
      index = drives_->findData(drives()->currentDrive(), kDriveRole);
    }
    drives_->setCurrentIndex(std::max(index, 0));
  }
  fillSources(lines);
  showTargetPanel();
  updateActions();
}

// Items are added in this order: the drive lines, then the mounted discs, then an earlier chosen
// folder, then "Another folder..." last. Because the drive lines come first, an index into lines
// is also the same item's index in the box.
void TfrmClone::fillSources(const QStringList& lines) {
  const QString drive = sourceDrive();
  const QString folder = sourceFolder();
  const QSignalBlocker block(drive1_);
  drive1_->clear();
  for (const QString& line : lines) {
    drive1_->addItem(line, driveNameOfLine(line));
  }
  // A disc the desktop has mounted is read through its files; so is any folder chosen.
  for (const MountedDisc& m : mountedDiscs()) {
    // For example, drive "sr0" with label "DATA" mounted at "/media/d" becomes "sr0: [DATA]
    // /media/d".
    drive1_->addItem(QStringLiteral("%1: [%2] %3").arg(m.drive, m.label, QDir::toNativeSeparators(m.root)));
    drive1_->setItemData(drive1_->count() - 1, m.root, kFolderRole);
  }
  // A folder chosen before is added back after a refresh, unless it is already present as a
  // mounted disc's root.
  if (!folder.isEmpty() && drive1_->findData(folder, kFolderRole) < 0) {
    drive1_->addItem(QDir::toNativeSeparators(folder));
    drive1_->setItemData(drive1_->count() - 1, folder, kFolderRole);
  }
  drive1_->addItem(rt("rt.otherFolder"));
  drive1_->setItemData(drive1_->count() - 1, true, kOtherRole);
  // The source proposed: as before, else a drive other than the target, else the target.
  int index =
      !folder.isEmpty() ? drive1_->findData(folder, kFolderRole) : drive1_->findData(drive, kDriveRole);
  // When nothing was chosen, or the earlier choice is gone, this takes the first drive line that
  // is not the target. With lines sr0 and sr1 and target sr0, index becomes 1. If no line differs,
  // index stays -1 and std::max selects the first item.
  if (index < 0 || (drive.isEmpty() && folder.isEmpty())) {
    index = -1;
    for (int i = 0; i < lines.size(); ++i) {
      if (driveNameOfLine(lines[i]) != targetDrive()) {
        index = i;
        break;
      }
    }
  }
  drive1_->setCurrentIndex(std::max(index, 0));
  showSourcePanel();
}

// Each of these returns an empty string when the current item lacks that role. Callers use this to
// tell a drive from a folder.
QString TfrmClone::targetDrive() const { return drives_->currentData(kDriveRole).toString(); }
QString TfrmClone::sourceDrive() const { return drive1_->currentData(kDriveRole).toString(); }
QString TfrmClone::sourceFolder() const { return drive1_->currentData(kFolderRole).toString(); }

void TfrmClone::showSourcePanel() {
  const QString drive = sourceDrive();
  const QString folder = sourceFolder();
  setPanel(3, !drive.isEmpty()    ? rt("rt.sourceDrive").arg(drive)
              : !folder.isEmpty() ? QDir::toNativeSeparators(folder)
                                  : QString());
}

void TfrmClone::showTargetPanel() {
  const QString drive = targetDrive();
  setPanel(5, drive.isEmpty() ? QStringLiteral("  Drive :") : rt("rt.targetDrive").arg(drive));
}

// The target's disc, after each check: its state, then whether a copy can go on it.
void TfrmClone::showDiscStatus(const DiscStatus& s) {
  // Reports are ignored during a copy, for drives other than the target, and while presence is
  // unknown.
  if (busy() || s.drive != targetDrive() || s.presence == DiscStatus::Presence::Unknown) {
    return;
  }
  if (!s.present()) {
    setStatus(discText("rt.noDisc"));
    return;
  }
  // Two status lines follow: first the disc's state, then "not empty" if any block is used,
  // otherwise "ready".
  setStatus(discStateText(s.state));
  setStatus(s.usedBlocks != 0 ? discText("rt.discNotEmpty") : discText("rt.ready"));
}

// Ignored while busy or when the index is out of range. setCurrentIndex also fires the
// currentIndexChanged handler, which repeats the panel and action update.
void TfrmClone::showDriveIndex(int index) {
  if (!busy() && index >= 0 && index < drives_->count()) {
    drives_->setCurrentIndex(index);
    showTargetPanel();
    updateActions();
  }
}

// Runs only on the user's choice. It passes the index to the peers' callback if one is set, and
// otherwise selects the drive by its shown text in the service.
void TfrmClone::DrivesChange() {
  if (peers_.selectDriveIndex) {
    peers_.selectDriveIndex(drives_->currentIndex());
  } else if (DriveServices* d = drives()) {
    d->selectDrive(drives_->currentText());
  }
  showTargetPanel();
  showSourcePanel();
  updateActions();
}

// Choosing "Another folder..." opens a folder dialog at the home folder. Cancelling it goes back
// to the first item rather than staying on the entry.
void TfrmClone::Drive1Change() {
  if (drive1_->currentData(kOtherRole).toBool()) {
    const QString folder = dialogs().folder(this, rt("rt.folderCaption"), QDir::homePath());
    if (!folder.isEmpty()) {
      chooseSourceFolder(folder);
    } else {
      drive1_->setCurrentIndex(0);
    }
  }
  showSourcePanel();
  updateActions();
}

void TfrmClone::chooseSourceFolder(const QString& folder) {
  // cleanPath makes equal folders match: "/home/u/disc/" and "/home/u/disc" both become
  // "/home/u/disc", so the same folder is not added twice.
  const QString clean = QDir::cleanPath(folder);
  int index = drive1_->findData(clean, kFolderRole);
  if (index < 0) {
    const QSignalBlocker block(drive1_);
    // "Another folder..." is always the last item, because fillSources appends it last and this
    // inserts just before it.
    index = drive1_->count() - 1; // before "Another folder..."
    drive1_->insertItem(index, QDir::toNativeSeparators(clean));
    drive1_->setItemData(index, clean, kFolderRole);
  }
  drive1_->setCurrentIndex(index);
  showSourcePanel();
  updateActions();
}

// ---- Eject, Program Setup, Close --------------------------------------------------------------

void TfrmClone::SpeedButton2Click() {
  DriveServices* d = drives();
  const QString drive = targetDrive();
  if (busy() || !d || drive.isEmpty()) {
    return;
  }
  // The tray opens only when it is not locked: the cache is written out, removal allowed,
  // and then the tray opened. The answer to the eject alone decides the text.
  auto ok = std::make_shared<bool>(false);
  // The wait cursor stays until the done callback unsets it.
  setCursor(Qt::WaitCursor);
  // The submission ends with this window, the same pointer the destructor passes to cancelWork.
  d->service(drive)->submit({QStringLiteral("Eject"),
                             [ok](drive::TSCSIDevice& device) { *ok = ejectMedium(device); },
                             [this, ok](const QString&) {
                               unsetCursor();
                               setStatus(*ok ? rt("rt.ejectDone") : rt("rt.ejectFailed"));
                             },
                             {},
                             QStringLiteral("eject"),
                             this});
}

// Refused during a copy. The window hides only when a settings callback exists to show the
// settings window instead.
void TfrmClone::ToolButton2Click() {
  if (busy()) {
    return;
  }
  speak("OK, please wait");
  if (peers_.showSettings) {
    peers_.showSettings();
    hide();
  }
}

// Goes through closeEvent, so a running copy is asked about first.
void TfrmClone::ToolButton3Click() { close(); }

// While busy, the close is always refused for now; a "yes" only records closeWhenIdle_ and cancels
// the job. When idle, the window closes and the launcher, if any, is shown again.
void TfrmClone::closeEvent(QCloseEvent* event) {
  if (busy()) {
    // A copy stops only through its job: ask, cancel, and close once it has ended.
    if (dialogs().askYesNo(this, windowTitle(), rt("rt.copyRunning"))) {
      closeWhenIdle_ = true;
      watcher_->cancel();
    }
    event->ignore();
    return;
  }
  speak("OK");
  QWidget::closeEvent(event);
  if (peers_.launcher) {
    peers_.launcher->show();
  }
}

// The first showing asks the service for a drive list. Later showings refill the source box from
// the known list instead. Both are skipped during a copy.
void TfrmClone::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (DriveServices* d = drives(); d && !busy()) {
    if (d->lines().isEmpty()) {
      d->listDrives();
    } else {
      fillSources(d->lines()); // a disc mounted meanwhile
    }
  }
  updateActions();
}

} // namespace vantor::app
