// The data window's controls, its drive and disc display, the compilation list and the size
// bar, and the timers. The flows (burn, erase, ISO) are in data_burn_flows.cpp.

#include "app/datadisc/frm_data_burn.h"

#include "app/core/desktop_keys.h"
#include "app/core/exception_barrier.h"
#include "app/core/named_controls.h"
#include "app/datadisc/compilation_model.h"
#include "app/datadisc/compilation_view.h"
#include "app/datadisc/frm_select.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/burner_work.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/drives/drive_use.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "app/widgets/ex_drag_drop.h"
#include "app/widgets/file_browser.h"
#include "app/widgets/tool_button.h"
#include "datadisc/kes_burner.h"
#include "drive/capabilities.h"
#include "drive/incomplete_track.h"
#include "platform/format_number.h"
#include "platform/job.h"
#include "platform/speech.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDynamicPropertyChangeEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace vantor::app {

namespace {

constexpr const char* kSection = "TfrmDataBurn";

// The capacities of the size bar's menu, in bytes.
constexpr uint64_t kCD700 = 734003200;
constexpr uint64_t kCD800 = 838860800;
constexpr uint64_t kDVD47 = 4700372990;
constexpr uint64_t kDVD85 = 8547993600;

// A speed box that asks the drive for its speeds when it opens.
class SpeedBox final : public QComboBox {
public:
  std::function<void()> onDropDown;
  void showPopup() override {
    if (onDropDown) {
      onDropDown();
    }
    QComboBox::showPopup();
  }
};

QProgressBar* gauge(const char* name) {
  auto* g = new QProgressBar;
  g->setObjectName(QString::fromLatin1(name));
  g->setRange(0, 100);
  g->setValue(0);
  g->setTextVisible(true);
  return g;
}

QString megabytes(uint64_t bytes) {
  return QString::fromStdString(platform::formatNumber(static_cast<double>(bytes) / 1048576.0, 2));
}

int clampToInt(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7fffffff)); }

// The disc check names the disc by an image index on the icon (12, 13 DVD and BD; 14, 16,
// 17 CD; 15 none); the icon follows it.
class DiscIconFollower : public QObject {
public:
  explicit DiscIconFollower(QLabel* icon) : QObject(icon), icon_(icon) { icon->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == icon_ && e->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "imageIndex") {
      const int index = icon_->property("imageIndex").toInt();
      const bool dvd = index == 12 || index == 13;
      const QIcon image =
          icon_->style()->standardIcon(dvd ? QStyle::SP_DriveDVDIcon : QStyle::SP_DriveCDIcon);
      icon_->setPixmap(image.pixmap(24, 24, index == 15 ? QIcon::Disabled : QIcon::Normal));
    }
    return false;
  }

private:
  QLabel* icon_;
};

} // namespace

TfrmDataBurn::TfrmDataBurn(QWidget* parent)
    : QWidget(parent), kesb_(std::make_unique<datadisc::TKesBurner>()) {
  setObjectName(QStringLiteral("frmDataBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Data CD/DVD Burner)"));
  buildControls();
  // Escape leaves the window as its Close button does (a running write is asked about first).
  closeWithEscape(this);
  if (auto* bar = findChild<QMenuBar*>()) {
    openMenusWithF10(this, bar);
  }

  // The design values of the burner.
  kesb_->UnderrunProtection = true;
  kesb_->PerformOPC = true;
  kesb_->WritePostGap = true;
  kesb_->FinalizeDisc = false;
  kesb_->TestWrite = false;
  kesb_->SetReplaceFile(false);
  kesb_->SetCacheSize(8392704);
  isoFileName_ = QDir::home().filePath(QStringLiteral("abc.iso"));
  kesb_->OnDebugMessage = [this](drive::TSCSIDevice*, const std::string& text, uint8_t) {
    QString line = QString::fromStdString(text);
    // The scan lines of the built-in transport: "- (SPTI n)".
    const auto spti = line.indexOf(QLatin1String("(SPTI "));
    if (line.startsWith(QLatin1String(">>> ")) && spti >= 0) {
      line = QStringLiteral("- ") + line.mid(spti, 8);
    }
    setStatusLine(line);
  };
  kesb_->OnBeep = [] { platform::beep(); };

  askBurnOptions = [this] { return peers_.select && peers_.select->exec() == QDialog::Accepted; };

  setStatusLine(QStringLiteral("- ") + windowTitle());
  // The drive list comes from the drive services (setPeers); nothing is asked here.
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmDataBurn::applyLanguage);
}

TfrmDataBurn::~TfrmDataBurn() {
  *alive_ = false;
  // The job first: it stops the burner's work and gives its handlers back.
  watcher_.reset();
  job_.reset();
  // Work of ours queued on a drive's service uses the burner: it goes, and the piece under
  // way ends before the burner does.
  if (DriveServices* d = drives()) {
    for (const QString& name : {drive_, QString()}) {
      d->service(name)->cancelWork(this);
    }
  }
  kesb_->AbortAndWait();
}

void TfrmDataBurn::setPeers(const DataBurnPeers& peers) {
  peers_ = peers;
  if (DriveServices* d = drives()) {
    followDrives(*d);
  }
}

DriveServices* TfrmDataBurn::drives() const {
  return peers_.drives ? peers_.drives : DriveServices::current();
}

DriveService* TfrmDataBurn::service() const {
  DriveServices* d = drives();
  return d && !drive_.isEmpty() ? d->service(drive_) : nullptr;
}

QAction* TfrmDataBurn::action(const char* name) const {
  for (QAction* a : actions_) {
    if (a->objectName() == QLatin1String(name)) {
      return a;
    }
  }
  return nullptr;
}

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
  if (index < cdDrives_->count()) {
    cdDrives_->setCurrentIndex(index);
  }
}

bool TfrmDataBurn::isoMode() const { return editType_->text() == QLatin1String("ISO"); }

void TfrmDataBurn::buildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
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
  btnAbort_->hide();
  layout->addLayout(bar);

  // The drive and its disc.
  auto* driveRow = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("CDIcon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(24, 24));
  new DiscIconFollower(icon);
  driveRow->addWidget(icon);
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
  speed->onDropDown = [this] { guarded(this, [this] { cbSpeedDropDown(); }); };
  cbSpeed_ = speed;
  driveRow->addWidget(cbSpeed_);
  layout->addLayout(driveRow);

  auto* discRow = new QHBoxLayout;
  for (auto [name, target] : {std::pair{"lType", &lType_}, std::pair{"lTotal", &lTotal_},
                              std::pair{"lUsed", &lUsed_}, std::pair{"lFree", &lFree_}}) {
    *target = new QLabel(this);
    (*target)->setObjectName(QString::fromLatin1(name));
    discRow->addWidget(*target, 1);
  }
  layout->addLayout(discRow);

  // The browser and the compilation.
  auto* split = new QSplitter(Qt::Horizontal, this);
  browser_ = new FileBrowser(split);
  compilation_ = new CompilationModel(this);
  clBox_ = new CompilationView(compilation_, split);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  layout->addWidget(split, 1);
  dragDrop_ = new TExDragDrop(this);
  dragDrop_->setObjectName(QStringLiteral("ExplorerDragDrop"));
  dragDrop_->setControl(clBox_);
  dragDrop_->OnDropped = [this](TExDragDrop*, int count) { ExplorerDragDropDropped(count); };
  connect(compilation_, &CompilationModel::totalChanged, this, [this] { recomputeSize(false); });
  // Every size counted: the bar may warn now that the total is known.
  connect(compilation_, &CompilationModel::settled, this, [this] {
    recomputeSize(true);
    if (!busy()) {
      setPanel(1, rt("rt.idle"));
    }
  });

  // The size against the capacity.
  sizePanel_ = new QWidget(this);
  sizePanel_->setObjectName(QStringLiteral("SizePanel"));
  auto* sizeRow = new QHBoxLayout(sizePanel_);
  sizeRow->setContentsMargins(0, 0, 0, 0);
  sizeBar_ = new QProgressBar(sizePanel_);
  sizeBar_->setObjectName(QStringLiteral("SizeBar"));
  sizeBar_->setRange(0, clampToInt(kCD700));
  sizeBar_->setValue(0);
  sizeBar_->setTextVisible(true);
  sizeBar_->setContextMenuPolicy(Qt::CustomContextMenu);
  sizeRow->addWidget(sizeBar_, 1);
  lblTot_ = new QLabel(QStringLiteral(" B"), sizePanel_);
  lblTot_->setObjectName(QStringLiteral("lblTot"));
  lblTot_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0,000,000,000,000 B")));
  lblTot_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sizeRow->addWidget(lblTot_);
  layout->addWidget(sizePanel_);
  popupSize_ = new QMenu(this);
  popupSize_->setObjectName(QStringLiteral("PopupSize"));
  const auto item = [this](const char* name, const QString& text, void (TfrmDataBurn::*slot)()) {
    QAction* a = popupSize_->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    if (slot) {
      connect(a, &QAction::triggered, this, slot);
    }
  };
  item("CD700MB1", QStringLiteral("CD - 700 MB"), &TfrmDataBurn::CD700MB1Click);
  item("CD800MB1", QStringLiteral("CD - 800 MB"), &TfrmDataBurn::CD800MB1Click);
  item("DVD47GB1", QStringLiteral("DVD - 4,7 GB"), &TfrmDataBurn::DVD47GB1Click);
  item("DVD85GB1", QStringLiteral("DVD - 8,5 GB"), &TfrmDataBurn::DVD85GB1Click);
  item("MiniCD50MB1", QStringLiteral("Mini CD - 50 MB"), nullptr);
  item("MiniCD185MB1", QStringLiteral("Mini CD - 185 MB"), nullptr);
  connect(sizeBar_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupSize_->popup(sizeBar_->mapToGlobal(at)); });

  // The progress of a write, in place of the size bar while one runs.
  progressPanel_ = new QWidget(this);
  progressPanel_->setObjectName(QStringLiteral("Panel1"));
  auto* grid = new QGridLayout(progressPanel_);
  grid->setContentsMargins(0, 0, 0, 0);
  pcd_ = gauge("pcd");
  pBuf_ = gauge("pBuf");
  phBuf_ = gauge("phBuf");
  const auto caption = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, progressPanel_);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  grid->addWidget(caption("LabelWritten", QStringLiteral("Written:")), 0, 0);
  grid->addWidget(pcd_, 0, 1, 1, 3);
  grid->addWidget(caption("LabelBuffer", QStringLiteral("Program buffer:")), 1, 0);
  grid->addWidget(pBuf_, 1, 1);
  grid->addWidget(caption("LabelDriveBuffer", QStringLiteral("Drive buffer:")), 1, 2);
  grid->addWidget(phBuf_, 1, 3);
  lblActive_ = new QLabel(progressPanel_);
  lblActive_->setObjectName(QStringLiteral("lblActive"));
  lblActive_->setTextFormat(Qt::PlainText);
  lblActive_->setMinimumWidth(100);
  lblActive_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(lblActive_, 2, 0, 1, 2);
  lblElapsed_ = new QLabel(progressPanel_);
  lblElapsed_->setObjectName(QStringLiteral("lblElapsed"));
  grid->addWidget(lblElapsed_, 2, 2);
  lblSpeed_ = new QLabel(progressPanel_);
  lblSpeed_->setObjectName(QStringLiteral("lblSpeed"));
  grid->addWidget(lblSpeed_, 2, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addWidget(progressPanel_);
  progressPanel_->hide();

  lblinf_ = new QLabel(this);
  lblinf_->setObjectName(QStringLiteral("lblinf"));
  lblinf_->setTextFormat(Qt::PlainText);
  lblinf_->setWordWrap(true);
  layout->addWidget(lblinf_);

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

  timer2_ = new QTimer(this);
  timer2_->setObjectName(QStringLiteral("Timer2"));
  timer2_->setInterval(1000);
  connect(timer2_, &QTimer::timeout, this, &TfrmDataBurn::Timer2Timer);
  timer3_ = new QTimer(this);
  timer3_->setObjectName(QStringLiteral("Timer3"));
  timer3_->setInterval(1000);
  connect(timer3_, &QTimer::timeout, this, &TfrmDataBurn::Timer3Timer);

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
  connect(cdDrives_, &QComboBox::activated, this, [this](int index) {
    if (peers_.selectDriveIndex) {
      peers_.selectDriveIndex(index);
    }
    speak("Burner selected");
  });
  compilationCommands_ =
      new CompilationCommands(this, clBox_, browser_, [this](const QStringList& paths) { addPaths(paths); });
  updateActions();
  resize(900, 640);
}

void TfrmDataBurn::applyLanguage() {
  applyTexts(this, QString::fromLatin1(kSection));
  setWindowTitle(isoMode() ? rt("rt.captionIso") : designText(QString::fromLatin1(kSection), objectName()));
  compilation_->setHeaderLabels({rt("rt.columnR"), rt("rt.columnName"), rt("rt.columnSize")});
  showDriveName();
  recomputeSize(false);
}

void TfrmDataBurn::showDriveName() {
  const QString letter = driveName();
  lDrive_->setText(letter.isEmpty() ? QStringLiteral("  Drive :") : rt("rt.driveName").arg(letter));
}

QString TfrmDataBurn::rt(const char* key) const {
  return runtimeText(QString::fromLatin1(kSection), QString::fromLatin1(key));
}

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
  if (statusLines_.size() > 2000) {
    statusLines_.remove(0, 1000);
  }
}

void TfrmDataBurn::setPanel(int panel, const QString& text) {
  if (QLabel* l = statusPanel(this, QStringLiteral("StatusBar1"), panel)) {
    l->setText(text);
  }
}

void TfrmDataBurn::speak(const char* phrase) const {
  if (peers_.values && peers_.values().chkAudio) {
    platform::speech().say(phrase);
  }
}

void TfrmDataBurn::message(const QString& text, const QString& title) {
  dialogs().message(this, Dialogs::Kind::Information, title.isEmpty() ? windowTitle() : title, text);
}

void TfrmDataBurn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer2_->start();
  Timer2Timer();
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
      closeWhenIdle_ = true;
      btnAbortClick();
    }
    event->ignore();
    return;
  }
  timer2_->stop();
  speak("OK");
  QWidget::closeEvent(event);
  if (peers_.launcher) {
    peers_.launcher->show();
  }
}

void TfrmDataBurn::btnBurnerCloseClick() { close(); }

void TfrmDataBurn::showCopyRunning(bool on) {
  edtCopy_->setText(on ? QStringLiteral("Copy") : QStringLiteral("edtCopy"));
}

void TfrmDataBurn::btnBurnerSettingsClick() {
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
  if (busy() || cdDrives_->currentIndex() < 0) {
    return;
  }
  setPanel(1, rt("rt.changingDrive"));
  const QString line = cdDrives_->currentText();
  // What this window queued for the drive it leaves is moot (the piece under way ends).
  if (DriveService* old = service()) {
    old->cancelWork(this, false);
  }
  drive_ = driveNameOfLine(line);
  cdDrives_->setToolTip(line);
  showDriveName();
  cbSpeed_->clear();
  cbSpeed_->addItem(QStringLiteral("Max"));
  speedsAsked_ = false;
  setStatusLine(QStringLiteral("- Selecting: ") + line);
  // The burner selects its drive on the drive's worker: selection asks the drive.
  if (DriveService* s = service()) {
    // The window follows this drive's status and holder from now on.
    disconnect(statusLink_);
    disconnect(busyLink_);
    statusLink_ = connect(s, &DriveService::statusChanged, this, &TfrmDataBurn::showStatus);
    busyLink_ = connect(s, &DriveService::busyChanged, this, [this] { updateActions(); });
    datadisc::TKesBurner* kesb = kesb_.get();
    const std::string wanted = line.toStdString();
    s->submit({QStringLiteral("Select"),
               [kesb, wanted](drive::TSCSIDevice&) { selectBurner(*kesb, wanted); },
               [this](const QString&) { showDriveName(); },
               {},
               {},
               this});
    if (s->status().presence != DiscStatus::Presence::Unknown) {
      showStatus(s->status());
    }
  }
  refreshDisc();
}

void TfrmDataBurn::refreshDisc() {
  // A drive held by a job keeps what the window shows; the job's end checks it again.
  DriveService* s = service();
  if (busy() || !s || s->jobRunning()) {
    return;
  }
  s->checkDisc();
}

void TfrmDataBurn::btnCheckDiscClick() {
  if (busy()) {
    return;
  }
  queryDisc(false, [this](const DiscState& s) {
    showDisc(s);
    setStatusLine(s.ready ? QStringLiteral("- DRIVE IS READY") : QStringLiteral("- DRIVE IS NOT READY "));
  });
}

void TfrmDataBurn::actCloseTrackClick() {
  DriveService* service = this->service();
  if (busy() || !service) {
    return;
  }
  setStatusLine(QStringLiteral("- CLOSING THE INCOMPLETE TRACK"));
  service->submit({QStringLiteral("Close track"),
                   [](drive::TSCSIDevice& device) {
                     const std::string error = drive::CloseIncompleteTrack(device);
                     if (!error.empty()) {
                       throw std::runtime_error(error);
                     }
                   },
                   [this](const QString& error) {
                     setStatusLine(error.isEmpty() ? QStringLiteral("- INCOMPLETE TRACK CLOSED")
                                                   : QStringLiteral("- ") + error);
                     if (DriveService* s = this->service()) {
                       s->checkDisc();
                     }
                   },
                   {},
                   {},
                   this});
}

void TfrmDataBurn::queryDisc(bool speeds, std::function<void(const DiscState&)> then) {
  DriveService* service = this->service();
  if (!service) {
    then(DiscState{});
    return;
  }
  datadisc::TKesBurner* kesb = kesb_.get();
  const int chosen = cbSpeed_->currentIndex();
  auto s = std::make_shared<DiscState>();
  // The burner asks on the drive's worker, in turn with every other command for the drive.
  service->submit(
      {QStringLiteral("Disc check"),
       [kesb, speeds, chosen, s](drive::TSCSIDevice&) { *s = queryBurner(*kesb, speeds, chosen); },
       [s, then](const QString& error) {
         if (!error.isEmpty()) {
           s->ready = false;
         }
         then(*s);
       },
       {},
       {},
       this});
}

void TfrmDataBurn::showDisc(const DiscState& s) {
  canWrite_ = (s.capabilities & (drive::capWriteCDR | drive::capWriteDVDR | drive::capWriteDVDRAM |
                                 drive::capWriteBDR | drive::capWriteBDRE)) != 0;
  const auto& f = s.figures;
  DiscStatus st;
  st.drive = drive_;
  const bool present = s.ready && f.Type != drive::TDiscType::Unknown;
  st.presence = present ? DiscStatus::Presence::Present : DiscStatus::Presence::Empty;
  if (present) {
    st.type = f.Type;
    st.typeName = QString::fromLatin1(drive::DiscTypeName(f.Type));
    st.state = f.Status;
    st.sessions = f.Sessions;
    st.erasable = f.Erasable;
    st.incompleteTrack = f.Incomplete.found();
    st.usedBlocks = f.UsedBlocks;
    st.freeBlocks = f.FreeBlocks;
    st.totalBlocks = f.TotalBlocks;
    st.imageIndex = discImageIndex(st.typeName);
  }
  showStatus(st);
}

void TfrmDataBurn::showStatus(const DiscStatus& st) {
  if (st.presence == DiscStatus::Presence::Unknown) {
    return;
  }
  status_ = st;
  const bool present = st.present() && st.type != drive::TDiscType::Unknown;
  disc_.reset();
  if (present) {
    drive::TDiscFigures f;
    f.Type = st.type;
    f.Status = st.state;
    f.Sessions = st.sessions;
    f.Erasable = st.erasable;
    f.UsedBlocks = st.usedBlocks;
    f.FreeBlocks = st.freeBlocks;
    f.TotalBlocks = st.totalBlocks;
    disc_ = f;
    lType_->setText(rt("rt.discType") + st.typeName);
    lTotal_->setText(rt("rt.discTotal") + megabytesText(st.totalBlocks));
    lUsed_->setText(rt("rt.discUsed") + megabytesText(st.usedBlocks));
    lFree_->setText(rt("rt.discFree") + megabytesText(st.freeBlocks));
    if (!busy()) {
      setStatusLine(discStateText(st.state));
    }
  } else {
    lType_->setText(rt("rt.noDisc"));
    lTotal_->clear();
    lUsed_->clear();
    lFree_->clear();
  }
  findChild<QWidget*>(QStringLiteral("CDIcon"))->setProperty("imageIndex", present ? st.imageIndex : 15);
  if (!busy()) {
    setPanel(1, rt("rt.systemIdle")); // the drive has answered
  }
  // The size bar measures against the disc: the free space of a writable disc, else the
  // nominal size of its kind. Never a warning from here: that waits for the user.
  if (present && drive::isWritable(st.type)) {
    // A closed disc has no free space: nothing more fits.
    capacityFromDisc_ = true;
    setCapacity(uint64_t{st.freeBlocks} * 2048, !drive::isCD(st.type), false);
  } else if (present) {
    switch (capacityChoice(st.typeName, st.totalBlocks)) {
    case CapacityChoice::Cd700:
      setCapacity(kCD700, false, false);
      break;
    case CapacityChoice::Cd800:
      setCapacity(kCD800, false, false);
      break;
    case CapacityChoice::Dvd47:
      setCapacity(kDVD47, true, false);
      break;
    case CapacityChoice::Dvd85:
      setCapacity(kDVD85, true, false);
      break;
    case CapacityChoice::Keep:
      break;
    }
  } else if (capacityFromDisc_) {
    // No disc: the bar goes back to the nominal size of the kind it measured.
    capacityFromDisc_ = false;
    setCapacity(dvdMode_ ? kDVD47 : kCD700, dvdMode_, false);
  }
  updateActions();
}

void TfrmDataBurn::cbSpeedDropDown() {
  DriveService* s = service();
  if (busy() || !s || s->jobRunning() || speedsAsked_) {
    return;
  }
  // The list takes the drive many commands: it is read on the drive's worker and fills the
  // box when it arrives; the box shows that it is being read meanwhile.
  speedsAsked_ = true;
  cbSpeed_->addItem(rt("rt.readingSpeeds"));
  auto list = std::make_shared<std::vector<std::string>>();
  auto selected = std::make_shared<int>(cbSpeed_->currentIndex());
  datadisc::TKesBurner* kesb = kesb_.get();
  s->submit({QStringLiteral("Speeds"),
             [kesb, list, selected](drive::TSCSIDevice&) { *list = speedsForBox(*kesb, *selected); },
             [this, list, selected](const QString&) {
               speedsAsked_ = false;
               const int placeholder = cbSpeed_->findText(rt("rt.readingSpeeds"));
               if (placeholder >= 0) {
                 cbSpeed_->removeItem(placeholder);
               }
               fillSpeeds(*list, *selected);
             },
             {},
             QStringLiteral("speeds"),
             this});
}

void TfrmDataBurn::fillSpeeds(const std::vector<std::string>& list, int selected) {
  if (list.empty()) {
    return;
  }
  cbSpeed_->clear();
  for (const auto& entry : list) {
    cbSpeed_->addItem(QString::fromStdString(entry));
  }
  cbSpeed_->setCurrentIndex(std::clamp(selected, 0, cbSpeed_->count() - 1));
}

uint32_t TfrmDataBurn::chosenSpeed() const {
  return drive::TSCSIDevice::SpeedOfEntry(cbSpeed_->currentText().toStdString());
}

// ---- The list and the size bar --------------------------------------------------------------

void TfrmDataBurn::ExplorerDragDropDropped(int) { addPaths(dragDrop_->Items); }

void TfrmDataBurn::addPaths(const QStringList& paths) {
  if (busy()) {
    return;
  }
  setPanel(1, rt("rt.addingDrop"));
  compilation_->addPaths(paths);
  if (!compilation_->adding()) {
    setPanel(1, rt("rt.idle"));
  }
}

void TfrmDataBurn::setCapacity(uint64_t bytes, bool dvd, bool warn) {
  capacity_ = bytes;
  dvdMode_ = dvd;
  recomputeSize(warn);
}

void TfrmDataBurn::CD700MB1Click() { setCapacity(kCD700, false, true); }
void TfrmDataBurn::CD800MB1Click() { setCapacity(kCD800, false, true); }
void TfrmDataBurn::DVD47GB1Click() { setCapacity(kDVD47, true, true); }
void TfrmDataBurn::DVD85GB1Click() { setCapacity(kDVD85, true, true); }

void TfrmDataBurn::recomputeSize(bool warn) {
  const uint64_t total = compilation_->totalBytes();
  lblTot_->setText((total ? CompilationModel::groupedNumber(total) : QStringLiteral("0")) +
                   QStringLiteral(" B"));
  // Sizes count bytes on a CD and units of 10 bytes on a DVD or BD. The bar takes a coarser
  // unit where a disc's units do not fit an int (a BD holds 25 or 50 GB).
  const uint64_t unit = dvdMode_ ? 10 : 1;
  const uint64_t maximum = std::max<uint64_t>(capacity_ / unit, 1);
  const uint64_t used = total / unit;
  const uint64_t barUnit = maximum / 0x7fffffff + 1;
  sizeBar_->setRange(0, clampToInt(maximum / barUnit));
  const bool fits = used <= maximum;
  sizeBar_->setValue(clampToInt(std::min(used, maximum) / barUnit));
  sizeBar_->setFormat(megabytes(total) + QStringLiteral(" / ") + megabytes(capacity_) +
                      QStringLiteral(" MB"));
  QPalette pal = sizeBar_->palette();
  pal.setColor(QPalette::Highlight, fits ? QColor(0x32, 0xCD, 0x32) : QColor(Qt::red));
  sizeBar_->setPalette(pal);
  if (!fits && warn && isVisible() && !isoMode() && !compilation_->sizing()) {
    message(rt("rt.wontFit") + QStringLiteral("\nAvailable = ") + CompilationModel::groupedNumber(maximum) +
            QStringLiteral(" - Used = ") + CompilationModel::groupedNumber(used));
  }
}

void TfrmDataBurn::btnClearClick() {
  if (busy()) {
    return;
  }
  compilation_->clear();
  kesb_->ClearCompilation(65535, 8191);
  refreshDisc();
  recomputeSize(false);
}

// ---- Progress and look ----------------------------------------------------------------------

void TfrmDataBurn::showProgressPanel(bool on) {
  progressPanel_->setVisible(on);
  sizePanel_->setVisible(!on);
}

void TfrmDataBurn::Timer1Timer() {
  if (!job_) {
    return;
  }
  const platform::JobProgress p = job_->progress();
  const qint64 seconds = elapsed_.isValid() ? elapsed_.elapsed() / 1000 : 0;
  lblElapsed_->setText(rt("rt.elapsed") + QStringLiteral("%1:%2:%3")
                                              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                              .arg(seconds % 60, 2, 10, QLatin1Char('0')));
  switch (work_) {
  case Work::Erasing:
    pcd_->setRange(0, 100);
    pcd_->setValue(std::clamp(static_cast<int>(p.done), 0, 100));
    return;
  case Work::Compiling:
    setPanel(1, rt("rt.addingFiles") + QStringLiteral(" ") + megabytes(p.done) + QStringLiteral(" MB"));
    lblActive_->setText(QString::fromStdString(p.item));
    return;
  case Work::Burning:
  case Work::BurningIso:
  case Work::BuildingIso: {
    const QString file = QFileInfo(QString::fromStdString(p.item)).fileName();
    const QString panel = megabytes(p.done) + u'/' + megabytes(p.total) + QStringLiteral(" MB") +
                          QStringLiteral(" - Active file: ") + file;
    setPanel(1, panel);
    lblActive_->setText(panel);
    pBuf_->setValue(std::clamp(kesb_->CacheFillPercent(), 0, 100));
    pcd_->setRange(0, std::max(1, clampToInt(p.total / 2048)));
    pcd_->setValue(clampToInt(std::min(p.done, p.total) / 2048));
    const uint32_t size = kesb_->DriveBufferSize();
    const uint32_t free = kesb_->DriveBufferFree();
    if (size > 0) {
      phBuf_->setRange(0, clampToInt(size));
      phBuf_->setValue(clampToInt(size - std::min(free, size)));
    }
    if (p.rate > 0) {
      // A CD's X counts 150 KiB of user data a second; DVD and BD count 1,000-byte kilobytes.
      const double perX = disc_ && !drive::isCD(disc_->Type) ? drive::speed1X(disc_->Type) * 1000 : 153600.0;
      lblSpeed_->setText(rt("rt.speed") + QString::number(p.rate / 1048576.0, 'f', 1) +
                         QStringLiteral(" MB/s (") + QString::number(p.rate / perX, 'f', 1) +
                         QStringLiteral("X)"));
    }
    if (!p.phase.empty() && p.phase != "Writing") {
      setPanel(1, QString::fromStdString(p.phase) + QStringLiteral("..."));
    }
    return;
  }
  default:
    return;
  }
}

void TfrmDataBurn::Timer2Timer() { setPanel(3, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); }

void TfrmDataBurn::updateActions() {
  const bool working = busy();
  // The progress panel and Abort belong to a write under way, not to a question before it.
  const bool writing = working && work_ != Work::Checking && work_ != Work::Asking;
  showProgressPanel(writing);
  for (QAction* a : actions_) {
    a->setEnabled(!working);
  }
  // A disc the check found not erasable (a CD-R, a pressed disc, a DVD) offers no Erase; an
  // unknown one is asked when the user erases.
  const bool erasable = status_.erasable && drive::isCD(status_.type);
  if (QAction* erase = action("actErase")) {
    erase->setEnabled(!working && (!status_.present() || erasable));
    for (const char* name : {"btnErase", "btnIsoErase"}) {
      if (auto* b = findChild<QToolButton*>(QLatin1String(name))) {
        b->setProperty("imageIndex", erase->isEnabled() && status_.present() ? 22 : 21);
      }
    }
  }
  if (QAction* abort = action("actAbort")) {
    abort->setEnabled(writing);
  }
  if (QAction* closeTrack = action("actCloseTrack")) {
    closeTrack->setEnabled(!working && status_.incompleteTrack &&
                           drive::CanCloseIncompleteTrack(status_.type));
  }
  btnAbort_->setVisible(writing && work_ != Work::Erasing);
  cdDrives_->setEnabled(!working);
  cbSpeed_->setEnabled(!working);
  clBox_->setEnabled(!working);
}

void TfrmDataBurn::Timer3Timer() {
  if (work_ != Work::BuildingIso || !job_) {
    return;
  }
  const platform::JobProgress p = job_->progress();
  // The layout runs on the job's thread: the size comes from the job's progress.
  const uint64_t blocks = p.total / 2048;
  const uint64_t written = p.done / 2048;
  pcd_->setRange(0, std::max(1, clampToInt(blocks)));
  pcd_->setValue(clampToInt(std::min(written, blocks)));
  setPanel(1, QString::number(written) + QStringLiteral(" kb. of ") + QString::number(blocks) +
                  QStringLiteral(" written"));
  lblinf_->setText(rt("rt.buildingIso"));
}

} // namespace vantor::app
