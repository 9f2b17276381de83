// The music window's controls, the track list with its figures, adding and measuring files,
// and the texts. The drive is in audio_burn_drive.cpp, the burn and erase in
// audio_burn_flows.cpp, the CD-TEXT and the write mode in audio_burn_texts.cpp.

#include "app/audiodisc/frm_audio_burn.h"

#include "app/audiodisc/preview_player.h"
#include "app/audiodisc/track_figures.h"
#include "app/audiodisc/track_list.h"
#include "app/audiodisc/track_measurer.h"
#include "app/core/desktop_keys.h"
#include "app/core/exception_barrier.h"
#include "app/core/web_addresses.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/drive_services.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "app/widgets/ex_drag_drop.h"
#include "app/widgets/file_browser.h"
#include "app/widgets/tool_button.h"
#include "audiodisc/audio_burner.h"
#include "audiodisc/audio_text.h"
#include "platform/job.h"
#include "platform/speech.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantor::app {

namespace {

// The settings section under which applyTexts, designText and rt look up this window's texts, so
// every caption and runtime string of the window is read from the same place.
constexpr const char* kSection = "TfrmAudioBurn";

// The one filter list used both by the file browser and by the folder scan in addFiles. Each
// extension appears in all-lower and all-upper case, so where filters compare case by case
// "song.mp3" and "SONG.MP3" both match, while a mixed suffix such as "Song.Mp3" matches neither.
const QStringList& audioMask() {
  static const QStringList mask = {QStringLiteral("*.mp3"), QStringLiteral("*.wma"), QStringLiteral("*.wav"),
                                   QStringLiteral("*.ogg"), QStringLiteral("*.MP3"), QStringLiteral("*.WMA"),
                                   QStringLiteral("*.WAV"), QStringLiteral("*.OGG")};
  return mask;
}

// The value every status label starts with and goes back to when there is nothing to show;
// textsChanged compares against and writes the same literal.
QString na() { return QStringLiteral("N/A"); }

// Only the suffix decides, ignoring case, so "Album.CUE" counts; a folder ending in ".cue" would
// pass too, which is why addFiles also asks isFile.
bool isCueSheet(const QString& path) { return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive); }

} // namespace

// The order matters: applyLanguage touches the write-mode box, the browser and the player, so the
// controls must exist first. The codec flags are read once here and kept. listDrives comes last,
// when the combo box and labels it fills are in place.
TfrmAudioBurn::TfrmAudioBurn(QWidget* parent)
    : QWidget(parent), kesab_(std::make_unique<audiodisc::TKesAudioCDBurner>()) {
  setObjectName(QStringLiteral("frmAudioBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Music CD Burner)"));
  buildControls();
  // Escape leaves the window as its Close button does (a running burn is asked about first).
  closeWithEscape(this);
  kesab_->ClearTracks();
  codecFlags_ = kesab_->CodecFlags();
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmAudioBurn::applyLanguage);
  listDrives();
}

// The list is deleted as a child after this body ends and empties itself then; without the
// disconnect its tracksChanged would call updateUsedSpace and textsChanged on a half-destroyed
// window. Deleting the measurer here, before the children, keeps a late measured or idle signal
// from arriving.
TfrmAudioBurn::~TfrmAudioBurn() {
  // The children go after this class's part is gone: what they signal then must not reach it
  // (the list empties itself as it is deleted), and no measurement may arrive.
  disconnect(list_, nullptr, this, nullptr);
  delete measurer_;
  measurer_ = nullptr;
  // The job first: it stops the burner's work and gives its handlers back.
  watcher_.reset();
  job_.reset();
  kesab_->AbortAndWait();
}

// The peers are copied before connectDiscStatus runs, so it works with the new set rather than the
// old one.
void TfrmAudioBurn::setPeers(const AudioBurnPeers& peers) {
  peers_ = peers;
  connectDiscStatus();
}

// The object names given here are not only labels: the tool buttons are found again by name in the
// on helper further down, so renaming one in a single place leaves it unconnected.
void TfrmAudioBurn::buildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  buttons_ << toolButton(bar, "ToolButton1", QStringLiteral("Burn Audio CD"), QStyle::SP_DialogApplyButton);
  // Beside Burn Audio CD in the bar, last in buttons_ (whose first and third have roles).
  QToolButton* burnImage =
      toolButton(bar, "ToolButton6", QStringLiteral("Burn C&UE Image..."), QStyle::SP_DriveCDIcon);
  buttons_ << toolButton(bar, "ToolButton5", QStringLiteral("Erase Disc"), QStyle::SP_TrashIcon);
  buttons_ << toolButton(bar, "ToolButton3", QStringLiteral("Empty List"), QStyle::SP_DialogResetButton);
  bar->addStretch(1);
  buttons_ << toolButton(bar, "ToolButton2", QStringLiteral("Program Setup"),
                         QStyle::SP_FileDialogDetailedView);
  buttons_ << toolButton(bar, "ToolButton4", QStringLiteral("Close Audio Burner"),
                         QStyle::SP_DialogCloseButton);
  // buttons_ ends up as Burn, Erase, Empty List, Setup, Close, Burn CUE Image. Timer1Timer reads
  // index 0 as Burn and index 2 as Empty List, so the image button is appended last even though it
  // sits second in the bar.
  buttons_ << burnImage;
  layout->addLayout(bar);

  auto* driveRow = new QHBoxLayout;
  auto* driveLabel = new QLabel(QStringLiteral("Select Audio Burner Device:"), this);
  driveLabel->setObjectName(QStringLiteral("Label1"));
  driveRow->addWidget(driveLabel);
  cbDrives_ = new QComboBox(this);
  cbDrives_->setObjectName(QStringLiteral("cbDrives"));
  cbDrives_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbDrives_->setMinimumContentsLength(30);
  driveLabel->setBuddy(cbDrives_);
  driveRow->addWidget(cbDrives_, 1);
  auto* modeLabel = new QLabel(QStringLiteral("&Write mode:"), this);
  modeLabel->setObjectName(QStringLiteral("LabelWriteMode"));
  driveRow->addWidget(modeLabel);
  cbWriteMode_ = new QComboBox(this);
  cbWriteMode_->setObjectName(QStringLiteral("cbWriteMode"));
  // Index 0 must stay disc at once and index 1 track at once: writeMode, discAtOnceAnswered and
  // applyWriteModeLook all go by these positions, not by the texts.
  cbWriteMode_->addItem(QStringLiteral("Disc at once"));
  cbWriteMode_->addItem(QStringLiteral("Track at once"));
  cbWriteMode_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  modeLabel->setBuddy(cbWriteMode_);
  driveRow->addWidget(cbWriteMode_);
  layout->addLayout(driveRow);
  // Why the drive writes track at once; shown only then.
  lblWriteMode_ = new QLabel(this);
  lblWriteMode_->setObjectName(QStringLiteral("lblWriteMode"));
  lblWriteMode_->setTextFormat(Qt::PlainText);
  lblWriteMode_->setWordWrap(true);
  // It stays hidden until applyWriteModeLook learns that the drive does not offer disc at once and
  // gives it a reason to show.
  lblWriteMode_->hide();
  layout->addWidget(lblWriteMode_);

  // The album's CD-TEXT; the tracks' texts are columns of the list.
  auto* albumRow = new QHBoxLayout;
  // Each album box reruns textsChanged on every change, so the Latin-1 warning follows the typing.
  // textChanged also fires when fillAlbumFromTags or importText set the text, so those paths are
  // checked as well.
  const auto albumBox = [this, albumRow](const char* labelName, const QString& caption,
                                         const char* editName) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(QString::fromLatin1(labelName));
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(editName));
    l->setBuddy(e);
    albumRow->addWidget(l);
    albumRow->addWidget(e, 1);
    connect(e, &QLineEdit::textChanged, this, [this] { textsChanged(); });
    return e;
  };
  edtAlbumTitle_ = albumBox("LabelAlbumTitle", QStringLiteral("Album &title:"), "edtAlbumTitle");
  edtAlbumPerformer_ =
      albumBox("LabelAlbumPerformer", QStringLiteral("Album perf&ormer:"), "edtAlbumPerformer");
  btnImportText_ = new QPushButton(QStringLiteral("&Import CD-TEXT..."), this);
  btnImportText_->setObjectName(QStringLiteral("btnImportText"));
  albumRow->addWidget(btnImportText_);
  layout->addLayout(albumRow);

  // The track list at the left, the browser and the player at the right.
  auto* split = new QSplitter(Qt::Horizontal, this);
  list_ = new TrackList(split);
  list_->setAccessibleName(QStringLiteral("Tracks"));
  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  browser_ = new FileBrowser(right);
  browser_->setNameFilters(audioMask());
  browser_->fileList()->setObjectName(QStringLiteral("FileListBoxEx1"));
  rightLayout->addWidget(browser_, 1);
  player_ = new PreviewPlayer(right);
  // The player asks the browser for its selection at the moment it plays, so it always plays what
  // is selected then, not what was selected when the player was built.
  player_->currentFile = [this] { return browser_->selectedFile(); };
  rightLayout->addWidget(player_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  edd_ = new TExDragDrop(this);
  edd_->setObjectName(QStringLiteral("edd"));
  edd_->setControl(list_);
  // The handler ignores its arguments and reads edd_->Items, so a drop goes through addFiles and
  // follows the same rules as Add: ignored while busy, and a lone CUE sheet is offered as an image
  // to burn.
  edd_->OnDropped = [this](TExDragDrop*, int) { addFiles(edd_->Items); };
  // tracksChanged has two receivers, and Qt calls them in the order they were connected: the used
  // space is refigured first, then the texts are checked.
  connect(list_, &TrackList::tracksChanged, this, &TfrmAudioBurn::updateUsedSpace);
  connect(list_, &TrackList::textsEdited, this, &TfrmAudioBurn::textsChanged);
  connect(list_, &TrackList::tracksChanged, this, &TfrmAudioBurn::textsChanged);
  connect(browser_, &FileBrowser::fileDoubleClicked, player_, &PreviewPlayer::play);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupAudio"));
  // Every menu action goes through guardedSlot and calls the given member function on this window.
  const auto item = [this](const char* name, const QString& text, void (TfrmAudioBurn::*slot)()) {
    QAction* a = popup_->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, guardedSlot(this, [this, slot] { (this->*slot)(); }));
    return a;
  };
  item("Add1", QStringLiteral("Add"), &TfrmAudioBurn::Add1Click);
  // The list takes the Delete key itself: a window-wide shortcut would fire in the browser too.
  item("Delete3", QStringLiteral("Delete"), &TfrmAudioBurn::Delete3Click);
  item("ClearAll2", QStringLiteral("Clear All"), &TfrmAudioBurn::ClearAll2Click);
  // The requested position is relative to the list's viewport, so it is mapped from there to
  // screen coordinates before the menu opens.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(list_->viewport()->mapToGlobal(at)); });

  // The status panel.
  auto* panel = new QGroupBox(this);
  panel->setObjectName(QStringLiteral("StatusPanel"));
  auto* grid = new QGridLayout(panel);
  const auto caption = [panel](const char* name, const QString& text) {
    auto* l = new QLabel(text, panel);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  // Value labels show plain text, so a file name or an engine error that looks like markup is
  // shown as written; each starts as N/A.
  const auto value = [panel](const char* name) {
    auto* l = new QLabel(na(), panel);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  lblDiscType_ = value("lblDiscType");
  lblUsedSpace_ = value("lblUsedSpace");
  lblFreeSpace_ = value("lblFreeSpace");
  lblInf_ = value("lblInf");
  lblInf_->setMinimumWidth(100);
  // With an ignored horizontal policy, a long status line cannot widen the window; it is cut at
  // the label's edge, and setStatus puts the whole text in the tooltip.
  lblInf_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lblData_ = value("lblData");
  lblData_->setMinimumWidth(100);
  lblData_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pb_ = new QProgressBar(panel);
  pb_->setObjectName(QStringLiteral("PB"));
  // setIdleLook and ToolButton3Click put back this 0 to 100 range after measuringProgress has
  // changed it to a file count.
  pb_->setRange(0, 100);
  pb_->setValue(0);
  grid->addWidget(caption("LabelDiscType", QStringLiteral("Disc Type:")), 0, 0);
  grid->addWidget(lblDiscType_, 0, 1);
  grid->addWidget(caption("LabelUsedSpace", QStringLiteral("Used Space:")), 0, 2);
  grid->addWidget(lblUsedSpace_, 0, 3);
  grid->addWidget(caption("LabelFreeSpace", QStringLiteral("Free Space:")), 0, 4);
  grid->addWidget(lblFreeSpace_, 0, 5);
  grid->addWidget(caption("LabelStatus", QStringLiteral("Status:")), 1, 0);
  grid->addWidget(lblInf_, 1, 1, 1, 5);
  grid->addWidget(caption("LabelProgress", QStringLiteral("Progress:")), 2, 0);
  grid->addWidget(pb_, 2, 1, 1, 2);
  grid->addWidget(lblData_, 2, 3, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setColumnStretch(5, 1);
  chkVerify_ = new QCheckBox(QStringLiteral("Verify the disc after burning"), panel);
  chkVerify_->setObjectName(QStringLiteral("chkVerify"));
  chkVerify_->setChecked(true);
  grid->addWidget(chkVerify_, 3, 0, 1, 6);
  layout->addWidget(panel);

  timerAudio_ = new QTimer(this);
  timerAudio_->setObjectName(QStringLiteral("TimerAudio"));
  timerAudio_->setInterval(500);
  connect(timerAudio_, &QTimer::timeout, this, &TfrmAudioBurn::TimerAudioTimer);
  // Timer1 runs from the start and refigures the enabled state every second, so a change in busy
  // made anywhere else reaches the buttons within a second; timerAudio_ is only set up here and
  // not started.
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, &TfrmAudioBurn::Timer1Timer);
  timer1_->start();

  measurer_ = new TrackMeasurer(this);
  measurer_->setObjectName(QStringLiteral("Measurer"));
  connect(measurer_, &TrackMeasurer::started, this,
          [this](const QString& path) { setStatus(rt("rt.inserting") + QFileInfo(path).fileName()); });
  connect(measurer_, &TrackMeasurer::measured, this, &TfrmAudioBurn::fileMeasured);
  connect(measurer_, &TrackMeasurer::progress, this, &TfrmAudioBurn::measuringProgress);
  // The two idle receivers run in connection order: the idle look is restored first, then the
  // album boxes take the first track's tags and the texts are checked again.
  connect(measurer_, &TrackMeasurer::idle, this, &TfrmAudioBurn::setIdleLook);
  connect(measurer_, &TrackMeasurer::idle, this, [this] {
    fillAlbumFromTags();
    // The files' own lines took the status while they were measured: a warning about their
    // texts is said again at the end.
    latinWarned_ = false;
    textsChanged();
  });

  const auto on = [this](const char* name, void (TfrmAudioBurn::*slot)()) {
    // findChild returns null if no tool button has that name, and connect then makes no
    // connection, so the names in buttons_ and here must agree.
    auto* b = findChild<QToolButton*>(QString::fromLatin1(name));
    connect(b, &QToolButton::clicked, this, guardedSlot(this, [this, slot] { (this->*slot)(); }));
  };
  on("ToolButton1", &TfrmAudioBurn::ToolButton1Click);
  on("ToolButton6", &TfrmAudioBurn::ToolButton6Click);
  on("ToolButton5", &TfrmAudioBurn::ToolButton5Click);
  on("ToolButton3", &TfrmAudioBurn::ToolButton3Click);
  on("ToolButton2", &TfrmAudioBurn::ToolButton2Click);
  on("ToolButton4", &TfrmAudioBurn::ToolButton4Click);
  // Only the user's choice selects a drive; the window's own setting of the index does not.
  connect(cbDrives_, &QComboBox::activated, this, guardedSlot(this, [this] { cbDrivesChange(); }));
  connect(cbWriteMode_, &QComboBox::activated, this, [this] { writeModeChosen(); });
  connect(btnImportText_, &QPushButton::clicked, this, guardedSlot(this, [this] { ImportTextClick(); }));
  resize(960, 680);
}

// Runs at construction and whenever the language changes. While a burn runs, the burning suffix is
// added again, because setting the title from the design text alone would drop it.
void TfrmAudioBurn::applyLanguage() {
  applyTexts(this, QString::fromLatin1(kSection));
  QString title = designText(QString::fromLatin1(kSection), objectName());
  if (work_ == Work::Burning || work_ == Work::BurningImage) {
    title += rt("rt.burningSuffix");
  }
  setWindowTitle(title);
  cbWriteMode_->setItemText(0, rt("rt.discAtOnce"));
  cbWriteMode_->setItemText(1, rt("rt.trackAtOnce"));
  applyWriteModeLook(); // the column titles, the tips and the reason in this language
  // The browser's lists have no visible title: the data window's words name them.
  browser_->setAccessibleNames(runtimeText(QStringLiteral("TfrmDataBurn"), QStringLiteral("rt.accFolders")),
                               runtimeText(QStringLiteral("TfrmDataBurn"), QStringLiteral("rt.accFiles")));
  player_->setNoFileText(rt("rt.noFileName"));
  // The used-space figure is written again so that it appears in the new language's form.
  updateUsedSpace();
}

QString TfrmAudioBurn::rt(const char* key) const {
  return runtimeText(QString::fromLatin1(kSection), QString::fromLatin1(key));
}

// The label may cut the line, so the tooltip holds it whole. statusLines_ keeps a log that is
// trimmed in blocks: on reaching 2001 entries the oldest 1000 are dropped, leaving the newest
// 1001.
void TfrmAudioBurn::setStatus(const QString& text) {
  lblInf_->setText(text);
  lblInf_->setToolTip(text);
  statusLines_ << text;
  if (statusLines_.size() > 2000) {
    statusLines_.remove(0, 1000);
  }
}

// Speech is heard only when the settings peer is set and its audio option is on; otherwise the
// call does nothing.
void TfrmAudioBurn::speak(const char* phrase) const {
  if (peers_.values && peers_.values().chkAudio) {
    platform::speech().say(phrase);
  }
}

// The message takes the current window title, so during a burn the dialog's caption carries the
// burning suffix too.
void TfrmAudioBurn::message(const QString& text) {
  dialogs().message(this, Dialogs::Kind::Information, windowTitle(), text);
}

bool TfrmAudioBurn::measuring() const { return measurer_->busy(); }

// The text is trimmed before it is read, so " 500 " is taken as 500 ms. A missing settings peer,
// text that is not a number, or a negative value all give 150. The frame count is capped at 65535,
// so a very large pause saturates at that value instead of wrapping around in the 16-bit result.
uint16_t TfrmAudioBurn::pauseFrames() const {
  // The pause is kept in milliseconds; an empty or unreadable one gives the usual two seconds.
  bool ok = false;
  const qlonglong ms =
      peers_.values ? QString::fromStdString(peers_.values().edtSilence).trimmed().toLongLong(&ok) : 0;
  if (!ok || ms < 0) {
    return 150;
  }
  return static_cast<uint16_t>(std::min<uint32_t>(audiodisc::CDFrames(static_cast<uint64_t>(ms)), 65535));
}

// ---- The track list ---------------------------------------------------------------------------

void TfrmAudioBurn::updateUsedSpace() {
  // The palette is taken fresh from the window on each call, so the error colour goes away again
  // as soon as the list fits. No colour is set while there is no disc to compare with.
  const uint64_t used = usedSectors(list_->allSectors());
  lblUsedSpace_->setText(cdTimeText(used));
  // More than the disc holds shows in the error colour; the burn refuses it anyway.
  QPalette pal = palette();
  if (disc_.present() && used > disc_.freeBlocks) {
    pal.setColor(QPalette::WindowText, QColor(0xC0, 0x10, 0x10));
  }
  lblUsedSpace_->setPalette(pal);
}

void TfrmAudioBurn::addFiles(const QStringList& paths) {
  if (busy()) {
    return;
  }
  // A CUE sheet alone is an image to burn as it stands, not a track.
  if (paths.size() == 1 && isCueSheet(paths.front()) && QFileInfo(paths.front()).isFile()) {
    if (dialogs().askYesNo(this, windowTitle(),
                           rt("rt.cueAsk") + QStringLiteral("\n\n") + QFileInfo(paths.front()).fileName())) {
      burnCueImage(paths.front());
    }
    return;
  }
  QStringList files;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // The scan goes into subfolders and takes readable files only. The sort compares whole paths,
    // so files are ordered by folder first and by name within each folder.
    if (info.isDir()) {
      // A dropped folder brings its audio files, in name order.
      QStringList found;
      QDirIterator it(path, audioMask(), QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        found << it.next();
      }
      found.sort(Qt::CaseInsensitive);
      files << found;
    } else if (info.exists()) {
      files << path;
    } else {
      setStatus(info.fileName() + rt("rt.failed"));
    }
  }
  if (!files.isEmpty()) {
    // A new batch clears resultShown_, so discAtOnceAnswered may again put its no-disc-at-once
    // notice in the status line.
    resultShown_ = false;
    measurer_->add(files);
  }
}

// A failed file never reaches the list: its name goes to the status line with the failure word,
// and the engine's reason, if it gave one, goes to lblData_.
void TfrmAudioBurn::fileMeasured(const MeasuredFile& file) {
  const QString name = QFileInfo(file.path).fileName();
  if (!file.ok()) {
    setStatus(name + rt("rt.failed"));
    if (!file.error.isEmpty()) {
      lblData_->setText(file.error);
    }
    return;
  }
  list_->addTrack(file.path, file.kind, file.sectors, file.order, file.tags);
  setStatus(name + rt("rt.done"));
}

// While a burn or an erase runs, the progress bar belongs to that work, so measuring updates are
// dropped. The max with 1 avoids a 0 to 0 range, which QProgressBar shows as a busy bar. For
// example, with 3 done of 10 the bar reads 3 of 10 and the label shows both numbers; when all are
// done the label is left for setIdleLook to reset.
void TfrmAudioBurn::measuringProgress(int done, int total) {
  if (busy()) {
    return;
  }
  pb_->setRange(0, std::max(total, 1));
  pb_->setValue(done);
  if (total > 0 && done < total) {
    lblData_->setText(rt("rt.measuring").arg(done).arg(total));
  }
}

// If the dialog is cancelled the list is empty and addFiles does nothing with it.
void TfrmAudioBurn::Add1Click() {
  if (busy()) {
    return;
  }
  const QStringList files =
      dialogs().openFiles(this, rt("rt.addCaption"), browser_->currentFolder(),
                          QStringLiteral("All Supported Formats (*.mp3 *.wma *.wav *.ogg *.cue)"));
  addFiles(files);
}

void TfrmAudioBurn::Delete3Click() {
  if (!busy()) {
    list_->removeSelected();
  }
}

// Measuring is cancelled first, so no pending file lands in the list just emptied. Unlike Empty
// List, this keeps the album boxes, the burner's tracks and the status line as they are.
void TfrmAudioBurn::ClearAll2Click() {
  if (busy()) {
    return;
  }
  measurer_->cancel();
  list_->clearTracks();
}

void TfrmAudioBurn::ToolButton3Click() {
  if (busy()) {
    return;
  }
  speak("OK");
  measurer_->cancel();
  list_->clearTracks();
  kesab_->ClearTracks();
  // A new list: the album boxes follow its first track's tags again.
  for (QLineEdit* box : {edtAlbumTitle_, edtAlbumPerformer_}) {
    box->clear();
    box->setModified(false);
  }
  latinWarned_ = false;
  setStatus(na());
  lblData_->setText(na());
  pb_->setRange(0, 100);
  pb_->setValue(0);
}

void TfrmAudioBurn::setIdleLook() {
  if (busy()) {
    return;
  }
  pb_->setRange(0, 100);
  pb_->setValue(0);
  lblData_->setText(na());
  // Runs the enabling pass at once, so Burn becomes usable as soon as measuring ends rather than
  // at the next tick.
  Timer1Timer();
}

void TfrmAudioBurn::Timer1Timer() {
  const bool working = busy();
  for (QToolButton* b : buttons_) {
    b->setEnabled(!working);
  }
  // A list still being measured cannot be burnt yet.
  if (QToolButton* burn = buttons_.value(0)) {
    burn->setEnabled(!working && !measuring());
  }
  if (QToolButton* empty = buttons_.value(2)) {
    empty->setIcon(style()->standardIcon(list_->count() == 0 ? QStyle::SP_DialogResetButton
                                                             : QStyle::SP_DialogDiscardButton));
  }
  cbDrives_->setEnabled(!working);
  list_->setEnabled(!working);
  chkVerify_->setEnabled(!working);
  enableTextControls();
}

// ---- Opening and closing ----------------------------------------------------------------------

void TfrmAudioBurn::ToolButton2Click() {
  if (busy()) {
    return;
  }
  speak("OK, please wait");
  // The window hides only when a settings peer exists to show the settings in its place; without
  // one, the click speaks and nothing else happens.
  if (peers_.showSettings) {
    peers_.showSettings();
    hide();
  }
}

void TfrmAudioBurn::ToolButton4Click() { close(); }

void TfrmAudioBurn::closeEvent(QCloseEvent* event) {
  // Every close asked for while busy is ignored: a running burn is asked about and, if the user
  // agrees, cancelled with closeWhenIdle_ set; an erase only gets a message; any other busy state
  // is ignored without a word.
  if (busy()) {
    // A burn stops only through its engine: ask, abort, and close once it has ended.
    if ((work_ == Work::Burning || work_ == Work::BurningImage) &&
        dialogs().askYesNo(this, windowTitle(),
                           rt("rt.burningActive") + QStringLiteral("\n\n") + rt("rt.abortAndClose"))) {
      closeWhenIdle_ = true;
      if (watcher_) {
        watcher_->cancel();
      }
    } else if (work_ == Work::Erasing) {
      message(rt("rt.erasingActive"));
    }
    event->ignore();
    return;
  }
  player_->VrMediaButton3Click();
  speak("OK");
  QWidget::closeEvent(event);
  // The launcher peer, if one is set, is shown again once this window has closed.
  if (peers_.launcher) {
    peers_.launcher->show();
  }
}

void TfrmAudioBurn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Timer1Timer();
  // Before the first drive list arrives there is nothing to check or select. After that, each
  // showing either reports the device error again or selects the drive that the shared drive
  // service names as current, unless work is running.
  if (!drivesListed_) {
    return; // drivesFound selects the drive once the list is known
  }
  if (!devicesOk_) {
    dialogs().error(this, windowTitle(), rt("rt.aspiError").arg(webAddress(WebPage::SupportForum)));
    return;
  }
  if (peers_.drives && !busy()) {
    selectDrive(peers_.drives->currentDrive());
  }
}

} // namespace vantor::app
