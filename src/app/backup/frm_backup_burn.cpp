/*
 * A wizard window that walks the user through a backup, a restore or a verify, one page at a time.
 * It builds a menu, tool buttons, a stack of named pages, Previous and Next buttons, status bars
 * and a clock. operation_ picks one of three page paths. NextClick checks the current page with
 * checkPage and then either moves along the path, reads a catalog for a restore or verify source,
 * or starts the job on the last page. Widgets are built once and later found again by object name
 * through child and findChild, so the names given in the build methods must match the names looked
 * up elsewhere. busy() blocks navigation and the tool buttons, and it makes closing the window
 * wait for the engine.
 */
#include "app/backup/frm_backup_burn.h"

#include "app/backup/backup_figures.h"
#include "app/backup/restore_tree.h"
#include "app/backup/selection_form.h"
#include "app/core/desktop_keys.h"
#include "app/core/exception_barrier.h"
#include "app/core/mnemonic_label.h"
#include "app/core/named_controls.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "platform/speech.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

// Section name under which applyTexts and runtimeText look up this window's translated texts.
const QString kSection = QStringLiteral("TfrmBackupBurn");

// Looks up a runtime message of this window's section, for example rt("rt.ready") for the idle
// status text.
QString rt(const char* key) { return runtimeText(kSection, QLatin1String(key)); }

// Creates a widget owned by parent and gives it the object name that child lookups and applyTexts
// later use to find it.
template <class W> W* named(QWidget* parent, const char* name) {
  auto* w = new W(parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

QLabel* titleLabel(QWidget* page, const char* name) {
  auto* l = named<QLabel>(page, name);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  l->setFont(f);
  return l;
}

// Line edit with optional starting text; password mode only hides the echo and leaves the stored
// text unchanged.
QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& text = {}, bool password = false) {
  auto* e = named<QLineEdit>(parent, name);
  e->setText(text);
  if (password) {
    e->setEchoMode(QLineEdit::Password);
  }
  return e;
}

// A row of a form: a label (named, its buddy the field) and the field.
void formRow(QFormLayout* form, QWidget* parent, const char* label, QWidget* field) {
  // The buddy lets the label's mnemonic move focus to the field.
  auto* l = named<MnemonicLabel>(parent, label);
  l->setBuddy(field);
  form->addRow(l, field);
}

// A group of radio buttons whose ids are the engine's indexes.
QGroupBox* radioGroup(QWidget* parent, const char* name, std::initializer_list<const char*> buttons,
                      int checked) {
  // Ids run from 0 in list order, so checked picks one button by position; a value outside the
  // list leaves every button unchecked.
  auto* box = named<QGroupBox>(parent, name);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  // The group gets the box name plus "Buttons" so connectDependencies can find it, for example
  // "BackupModeGroupButtons".
  group->setObjectName(QLatin1String(name) + QStringLiteral("Buttons"));
  int id = 0;
  for (const char* b : buttons) {
    auto* r = named<QRadioButton>(box, b);
    group->addButton(r, id);
    r->setChecked(id == checked);
    layout->addWidget(r);
    ++id;
  }
  return box;
}

// The order of the pages of each path; the last NEXT starts the operation.
const QStringList kBackupPath = {"TabSheet5", "TabSheet6", "TabSheet7", "TabSheet1"};
// Restore runs source, file selection, then options; Next on TabSheet9 reads the catalog before
// TabSheet10 is shown.
const QStringList kRestorePath = {"TabSheet9", "TabSheet10", "TabSheet2"};
// Verify has only the source page and the options page; Next on TabSheet3 also reads the catalog
// first.
const QStringList kVerifyPath = {"TabSheet3", "TabSheet11"};

} // namespace

// Trimmed text of a named line edit, or an empty string when no such edit exists.
QString TfrmBackupBurn::text(const char* name) const {
  auto* e = child<QLineEdit>(name);
  return e ? e->text().trimmed() : QString();
}

// False when the named button is missing as well as when it is unchecked.
bool TfrmBackupBurn::checked(const char* name) const {
  auto* b = child<QAbstractButton>(name);
  return b && b->isChecked();
}

// The backup engine is owned through UBackup from construction on.
TfrmBackupBurn::TfrmBackupBurn(QWidget* parent)
    : QWidget(parent), UBackup(std::make_unique<backup::TZIdizOvu>()) {
  // Object name used by the language tables and by other code that looks this window up.
  setObjectName(QStringLiteral("frmBackupBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Backup Burner)"));
  // Every folder, file and set choice in this window goes through chooser_; by default it opens
  // the selection form.
  chooser_ = [](QWidget* p, int mode, const QString& initial) {
    return TSelectionForm::Choose(p, mode, initial);
  };
  // The order matters: the widgets must exist before connectDependencies and installHandlers look
  // them up by name, and applyLanguage then fills in the texts of the finished tree.
  buildFrame();
  connectDependencies();
  installHandlers();
  applyLanguage();
  // A language change later re-applies every text and the button captions without rebuilding the
  // window.
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmBackupBurn::applyLanguage);
  // The window opens on the first backup page, matching the default backup path.
  showPage(QStringLiteral("TabSheet5"));
  resize(760, 600);
}

TfrmBackupBurn::~TfrmBackupBurn() {
  // The job stops the engine's operation before either goes.
  watcher_.reset();
  // The job goes after the watcher and before the catalog engine.
  job_.reset();
  catalogEngine_.reset();
}

void TfrmBackupBurn::buildFrame() {
  auto* layout = new QVBoxLayout(this);
  auto* menuBar = named<QMenuBar>(this, "MainMenu");
  // Menus and actions start without text; applyTexts fills it in by object name.
  QMenu* file = menuBar->addMenu(QString());
  file->setObjectName(QStringLiteral("File1"));
  QAction* open = file->addAction(QString());
  open->setObjectName(QStringLiteral("OpenBackupSet1"));
  open->setShortcut(QKeySequence::Open);
  QAction* save = file->addAction(QString());
  save->setObjectName(QStringLiteral("SaveBackupSet1"));
  save->setShortcut(QKeySequence::Save);
  file->addSeparator();
  QAction* exit = file->addAction(QString());
  exit->setObjectName(QStringLiteral("Exit1"));
  // Open and Save run inside guardedSlot, so an exception thrown by the handler stays inside the
  // slot.
  connect(open, &QAction::triggered, this, guardedSlot(this, [this] { OpenBackupSetClick(); }));
  connect(save, &QAction::triggered, this, guardedSlot(this, [this] { SaveBackupSetClick(); }));
  // Exit only speaks and closes; closeEvent decides whether a running job must be aborted first.
  connect(exit, &QAction::triggered, this, [this] {
    speakOk();
    close();
  });
  layout->setMenuBar(menuBar);
  // F10 opens the menu bar.
  openMenusWithF10(this, menuBar);

  auto* tools = new QHBoxLayout;
  // Each tool button is text only and takes keyboard focus. It is kept in toolButtons_ so
  // updateButtons can disable it while a job runs.
  const auto tool = [&](const char* name, auto slot) {
    auto* b = named<QToolButton>(this, name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFocusPolicy(Qt::StrongFocus);
    connect(b, &QToolButton::clicked, this, guardedSlot(this, slot));
    tools->addWidget(b);
    toolButtons_ << b;
  };
  tool("BackupButton", [this] { BackupClick(); });
  tool("RestoreButton", [this] { RestoreClick(); });
  tool("VerifyButton", [this] { VerifyClick(); });
  // Closing from the toolbar goes through closeEvent in the same way as the menu's Exit.
  tool("CloseBackupButton", [this] {
    speakOk();
    close();
  });
  tools->addStretch();
  layout->addLayout(tools);

  // The stack order does not drive navigation: pages are reached by object name along kBackupPath,
  // kRestorePath or kVerifyPath.
  pages_ = named<QStackedWidget>(this, "PageControl1");
  pages_->addWidget(buildIncludePage("TabSheet5", "BackupIncludeTree", "Include"));
  pages_->addWidget(buildIncludePage("TabSheet6", "BackupExcludeTree", "Exclude"));
  pages_->addWidget(buildHowToBackup());
  pages_->addWidget(buildWhereToBackup());
  pages_->addWidget(buildRestoreFrom());
  pages_->addWidget(buildWhatToRestore());
  pages_->addWidget(buildHowToRestore());
  pages_->addWidget(buildWhatToVerify());
  pages_->addWidget(buildHowToVerify());
  pages_->addWidget(buildStatus());
  // The trees are looked up after the pages exist; checkPage reads includeTree_ to require at
  // least one entry.
  includeTree_ = child<QTreeWidget>("BackupIncludeTree");
  excludeTree_ = child<QTreeWidget>("BackupExcludeTree");
  layout->addWidget(pages_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  previous_ = named<QPushButton>(this, "PreviousButton");
  next_ = named<QPushButton>(this, "NextButton");
  buttons->addWidget(previous_);
  buttons->addWidget(next_);
  layout->addLayout(buttons);
  // Both buttons are wired once; NextClick and PreviousClick decide from the current page and
  // operation_ what they do.
  connect(previous_, &QPushButton::clicked, this, guardedSlot(this, [this] { PreviousClick(); }));
  connect(next_, &QPushButton::clicked, this, guardedSlot(this, [this] { NextClick(); }));

  // StatusBar2 has 12 panels; the loop puts "N/A" in the six odd ones, 1, 3, 5, 7, 9 and 11.
  layout->addWidget(makeStatusBar(this, QStringLiteral("StatusBar2"), 12));
  for (int i = 1; i < 12; i += 2) {
    statusPanel(this, QStringLiteral("StatusBar2"), i)->setText(QStringLiteral("N/A"));
  }
  auto* burning = new QHBoxLayout;
  auto* burningLabel = named<QLabel>(this, "BurningLabel");
  auto* burningBar = named<QProgressBar>(this, "BurningBar");
  // The label's buddy is the burning progress bar, which runs from 0 to 100 and starts empty.
  burningLabel->setBuddy(burningBar);
  burningBar->setRange(0, 100);
  burningBar->setValue(0);
  burning->addWidget(burningLabel);
  burning->addWidget(burningBar, 1);
  layout->addLayout(burning);
  layout->addWidget(makeStatusBar(this, QStringLiteral("StatusBar1"), 4));
  // Panel 3 of StatusBar1 shows the time as HH:mm:ss, refreshed every 1000 ms.
  auto* clock = new QTimer(this);
  clock->setObjectName(QStringLiteral("ClockTimer"));
  clock->setInterval(1000);
  const auto tick = [this] {
    statusPanel(this, QStringLiteral("StatusBar1"), 3)
        ->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  };
  connect(clock, &QTimer::timeout, this, tick);
  clock->start();
  // Calling tick once at once fills the clock before the first timeout, a second later.
  tick();
}

QWidget* TfrmBackupBurn::buildIncludePage(const char* page, const char* tree, const char* prefix) {
  auto* w = named<QWidget>(this, page);
  auto* layout = new QVBoxLayout(w);
  // The page title is named after the page, for example "TabSheet5Title".
  layout->addWidget(titleLabel(w, (std::string(page) + "Title").c_str()));
  auto* bar = new QHBoxLayout;
  auto* t = named<QTreeWidget>(w, tree);
  t->setHeaderHidden(true);
  t->setRootIsDecorated(false);
  // The buttons are named prefix + action + "Button", for example "IncludeAddButton" or
  // "ExcludeClearButton".
  for (const char* action : {"Add", "Remove", "Clear"}) {
    auto* b = named<QPushButton>(w, (std::string(prefix) + action + "Button").c_str());
    bar->addWidget(b);
    // The action is captured as a QString so the lambda does not hold the loop's char pointer.
    const QString what = QLatin1String(action);
    connect(b, &QPushButton::clicked, this, guardedSlot(this, [this, t, what] {
              if (what == QLatin1String("Add")) {
                addToTree(t);
              } else if (what == QLatin1String("Remove")) {
                // Deleting the current item removes it from the tree; with no current item this
                // deletes a null pointer and does nothing.
                delete t->currentItem();
              } else if (t->currentItem()) {
                // Clear empties the whole tree, but only when some item is current.
                t->clear();
              }
            }));
  }
  bar->addStretch();
  layout->addLayout(bar);
  layout->addWidget(t, 1);
  return w;
}

QWidget* TfrmBackupBurn::buildHowToBackup() {
  auto* w = named<QWidget>(this, "TabSheet7");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet7Title"));
  auto* row = new QHBoxLayout;
  auto* mode =
      radioGroup(w, "BackupModeGroup", {"ModeFull", "ModeIncremental", "ModeDifferential", "ModeSpecial"}, 0);
  // The special date edit stays disabled until ModeSpecial is chosen. Its placeholder shows the
  // locale's short date format, the same format checkPage uses to parse it.
  auto* date = lineEdit(w, "BackupSpecialDateEdit");
  date->setEnabled(false);
  date->setPlaceholderText(QLocale().dateFormat(QLocale::ShortFormat));
  mode->layout()->addWidget(date);
  row->addWidget(mode);
  row->addWidget(
      radioGroup(w, "BackupCompressionGroup", {"CompressNone", "CompressQuick", "CompressMax"}, 1));
  auto* options = named<QGroupBox>(w, "BackupOptionsGroup");
  auto* grid = new QVBoxLayout(options);
  // Each option box starts with the default state given next to its name.
  for (const auto& [name, on] :
       std::initializer_list<std::pair<const char*, bool>>{{"BackupOpenFilesCheck", true},
                                                           {"BackupSkipLockedCheck", false},
                                                           {"BackupHiddenCheck", true},
                                                           {"BackupEraseCheck", true},
                                                           {"BackupEncryptCheck", false},
                                                           {"BackupVerifyCheck", false},
                                                           {"BackupLogCheck", false},
                                                           {"BackupKeepFlagsCheck", false}}) {
    auto* c = named<QCheckBox>(options, name);
    c->setChecked(on);
    grid->addWidget(c);
  }
  row->addWidget(options);
  layout->addLayout(row);
  auto* form = new QFormLayout;
  auto* password = lineEdit(w, "BackupPasswordEdit", {}, true);
  // The password is disabled until BackupEncryptCheck is ticked, and checkPage checks it only
  // while it is enabled.
  password->setEnabled(false);
  formRow(form, w, "BackupPasswordLabel", password);
  auto* comment = lineEdit(w, "BackupCommentEdit", QStringLiteral("Backup"));
  // The comment is capped at 255 characters.
  comment->setMaxLength(255);
  formRow(form, w, "BackupCommentLabel", comment);
  layout->addLayout(form);
  layout->addStretch();
  return w;
}

QWidget* TfrmBackupBurn::buildWhereToBackup() {
  auto* w = named<QWidget>(this, "TabSheet1");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet1Title"));
  auto* targets = new QHBoxLayout;
  // These three boxes act as an exclusive choice with "none" allowed; targetChosen keeps them that
  // way.
  for (const char* name : {"BackupTapeCheck", "BackupFtpCheck", "BackupCDCheck"}) {
    targets->addWidget(named<QCheckBox>(w, name));
  }
  targets->addStretch();
  layout->addLayout(targets);
  auto* form = new QFormLayout;
  auto* location = new QHBoxLayout;
  auto* locationEdit = lineEdit(w, "BackupLocationEdit");
  auto* browse = named<QPushButton>(w, "BackupLocationBrowse");
  location->addWidget(locationEdit, 1);
  location->addWidget(browse);
  auto* locationLabel = named<QLabel>(w, "BackupLocationLabel");
  locationLabel->setBuddy(locationEdit);
  form->addRow(locationLabel, location);
  formRow(form, w, "BackupBaseNameLabel", lineEdit(w, "BackupBaseNameEdit", QStringLiteral("Backup")));
  // The segment size list can be edited, so a value other than the listed presets can be typed in.
  auto* segsize = named<QComboBox>(w, "segsize");
  segsize->setEditable(true);
  for (const char* s : {"0", "720", "1400", "2800", "50000", "690000", "1000000", "2000000", "3000000",
                        "4000000", "4290000"}) {
    segsize->addItem(QLatin1String(s));
  }
  formRow(form, w, "SegSizeLabel", segsize);
  layout->addLayout(form);
  // One target page per medium; targetChosen picks the page by name and hides the whole stack when
  // no target is ticked.
  auto* targetPages = named<QStackedWidget>(w, "PageControl2");
  auto* ftp = named<QWidget>(targetPages, "TabFTP");
  auto* ftpForm = new QFormLayout(ftp);
  formRow(ftpForm, ftp, "BackupHostLabel", lineEdit(ftp, "backuphostnameedit"));
  // Port 21 and the user "anonymous" are the starting FTP values; checkPage checks the port
  // through ftpPort.
  formRow(ftpForm, ftp, "BackupPortLabel", lineEdit(ftp, "backupftpportnumber", QStringLiteral("21")));
  formRow(ftpForm, ftp, "BackupUserLabel", lineEdit(ftp, "backupftpusername", QStringLiteral("anonymous")));
  formRow(ftpForm, ftp, "BackupFtpPasswordLabel", lineEdit(ftp, "backupftppassword", {}, true));
  formRow(ftpForm, ftp, "BackupFingerprintLabel", lineEdit(ftp, "backupftpfingerprint"));
  // The tape page has no fields.
  auto* tape = named<QWidget>(targetPages, "TabTape");
  auto* cd = named<QWidget>(targetPages, "TabCD");
  auto* cdLayout = new QVBoxLayout(cd);
  auto* drives = named<QComboBox>(cd, "ComboBox1");
  auto* drivesLabel = named<QLabel>(cd, "ComboBox1Label");
  drivesLabel->setBuddy(drives);
  cdLayout->addWidget(drivesLabel);
  cdLayout->addWidget(drives);
  // StatusBar3 has 8 panels; followDrives writes the disc state into panels 1, 3, 5 and 7.
  cdLayout->addWidget(makeStatusBar(cd, QStringLiteral("StatusBar3"), 8));
  cdLayout->addStretch();
  targetPages->addWidget(ftp);
  targetPages->addWidget(tape);
  targetPages->addWidget(cd);
  layout->addWidget(targetPages);
  layout->addStretch();
  // An empty answer from the chooser keeps the location that was typed before.
  connect(browse, &QPushButton::clicked, this, guardedSlot(this, [this, locationEdit] {
            const QString folder = chooser_(this, TSelectionForm::RestoreFolder, locationEdit->text());
            if (!folder.isEmpty()) {
              locationEdit->setText(folder);
            }
          }));
  return w;
}

namespace {

// The source of a restore or verify: tape and FTP boxes, the set edit with Browse, the FTP
// fields and the archive's password.
void sourceFields(QWidget* w, QVBoxLayout* layout, const char* tape, const char* ftp, const char* set,
                  const char* browse, std::initializer_list<const char*> ftpFields, const char* password) {
  // The tape and FTP boxes are made exclusive by tapeOrFtpChosen, which also enables the set edit
  // and the FTP fields.
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(named<QCheckBox>(w, tape));
  boxes->addWidget(named<QCheckBox>(w, ftp));
  boxes->addStretch();
  layout->addLayout(boxes);
  auto* form = new QFormLayout;
  auto* row = new QHBoxLayout;
  auto* edit = lineEdit(w, set);
  row->addWidget(edit, 1);
  row->addWidget(named<QPushButton>(w, browse));
  // Labels are named after their field plus "Label", for example "RestoreSetEditLabel".
  auto* setLabel = named<QLabel>(w, (std::string(set) + "Label").c_str());
  setLabel->setBuddy(edit);
  form->addRow(setLabel, row);
  // Defaults by position: the second field (port) gets "21", the third (user) "anonymous", and the
  // fourth is shown as a password. Positions past the list get an empty string from value().
  const QStringList defaults = {QString(), QStringLiteral("21"), QStringLiteral("anonymous"), QString(),
                                QString()};
  int i = 0;
  for (const char* f : ftpFields) {
    auto* e = lineEdit(w, f, defaults.value(i), i == 3);
    // The FTP fields start disabled; ticking the FTP box enables them.
    e->setEnabled(false);
    formRow(form, w, (std::string(f) + "Label").c_str(), e);
    ++i;
  }
  formRow(form, w, (std::string(password) + "Label").c_str(), lineEdit(w, password, {}, true));
  layout->addLayout(form);
  layout->addStretch();
}

} // namespace

QWidget* TfrmBackupBurn::buildRestoreFrom() {
  auto* w = named<QWidget>(this, "TabSheet9");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet9Title"));
  sourceFields(w, layout, "RestoreTapeCheck", "RestoreFtpCheck", "RestoreSetEdit", "RestoreSetBrowse",
               {"restorehostname", "restoreport", "restoreusername", "restoreftppassword",
                "restorefingerprint"},
               "RestorePasswordEdit");
  // The button is looked up only after sourceFields has created it under the same name.
  connect(child<QPushButton>("RestoreSetBrowse"), &QPushButton::clicked, this,
          guardedSlot(this, [this] { browseSet("RestoreSetEdit", true); }));
  return w;
}

QWidget* TfrmBackupBurn::buildWhatToRestore() {
  auto* w = named<QWidget>(this, "TabSheet10");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet10Title"));
  auto* form = new QFormLayout;
  auto* comment = lineEdit(w, "RestoreCommentEdit");
  comment->setReadOnly(true);
  formRow(form, w, "RestoreCommentLabel", comment);
  form->addRow(named<QLabel>(w, "RestoreDateLabel"));
  layout->addLayout(form);
  // The restore tree holds the files of the catalog that was read; checkPage requires that
  // something is selected in it before the last restore page.
  restoreTree_ = new RestoreTree(w);
  restoreTree_->setObjectName(QStringLiteral("RestoreTree"));
  layout->addWidget(restoreTree_, 1);
  // While the tree is working on a selection the status says so, and afterwards it goes back to
  // ready.
  connect(restoreTree_, &RestoreTree::selecting, this, [this](bool running) {
    if (running) {
      setStatus(rt("rt.selecting"));
    } else {
      setStatus(rt("rt.ready"));
    }
  });
  return w;
}

QWidget* TfrmBackupBurn::buildHowToRestore() {
  auto* w = named<QWidget>(this, "TabSheet2");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet2Title"));
  auto* row = new QHBoxLayout;
  // Restore mode starts on RestoreAll, id 0.
  row->addWidget(radioGroup(w, "RestoreModeGroup", {"RestoreAll", "RestoreNewer", "RestoreNewerAndNew"}, 0));
  auto* options = named<QGroupBox>(w, "RestoreOptionsGroup");
  auto* box = new QVBoxLayout(options);
  for (const auto& [name, on] :
       std::initializer_list<std::pair<const char*, bool>>{{"RestoreOriginalCheck", false},
                                                           {"RestoreAttributesCheck", true},
                                                           {"RestoreSkipLockedCheck", false},
                                                           {"RestoreLogCheck", false},
                                                           {"RestoreContinueCheck", false}}) {
    auto* c = named<QCheckBox>(options, name);
    c->setChecked(on);
    box->addWidget(c);
  }
  row->addWidget(options);
  layout->addLayout(row);
  auto* form = new QFormLayout;
  auto* location = new QHBoxLayout;
  // The location edit and its Browse button are disabled while RestoreOriginalCheck is ticked, and
  // checkPage then skips them.
  auto* edit = lineEdit(w, "RestoreLocationEdit");
  auto* browse = named<QPushButton>(w, "RestoreLocationBrowse");
  location->addWidget(edit, 1);
  location->addWidget(browse);
  auto* label = named<QLabel>(w, "RestoreLocationLabel");
  label->setBuddy(edit);
  form->addRow(label, location);
  layout->addLayout(form);
  layout->addStretch();
  // The folder chooser opens at the typed location, and an empty answer keeps it.
  connect(browse, &QPushButton::clicked, this, guardedSlot(this, [this, edit] {
            const QString folder = chooser_(this, TSelectionForm::RestoreFolder, edit->text());
            if (!folder.isEmpty()) {
              edit->setText(folder);
            }
          }));
  return w;
}

QWidget* TfrmBackupBurn::buildWhatToVerify() {
  auto* w = named<QWidget>(this, "TabSheet3");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet3Title"));
  sourceFields(w, layout, "VerifyTapeCheck", "VerifyFtpCheck", "VerifySetEdit", "VerifySetBrowse",
               {"verifyhostname", "verifyport", "verifyusername", "verifyftppassword", "verifyfingerprint"},
               "VerifyPasswordEdit");
  // The verify set is only filled in here; its catalog is read when Next is pressed on TabSheet3.
  connect(child<QPushButton>("VerifySetBrowse"), &QPushButton::clicked, this,
          guardedSlot(this, [this] { browseSet("VerifySetEdit", false); }));
  return w;
}

QWidget* TfrmBackupBurn::buildHowToVerify() {
  auto* w = named<QWidget>(this, "TabSheet11");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "TabSheet11Title"));
  auto* form = new QFormLayout;
  auto* comment = lineEdit(w, "VerifyCommentEdit");
  comment->setReadOnly(true);
  formRow(form, w, "VerifyCommentLabel", comment);
  // The date label has no field; it is added as a full-width row.
  form->addRow(named<QLabel>(w, "VerifyDateLabel"));
  form->addRow(named<QCheckBox>(w, "VerifyLogCheck"));
  layout->addLayout(form);
  layout->addStretch();
  return w;
}

QWidget* TfrmBackupBurn::buildStatus() {
  // TabSheet8 belongs to no path, so updateButtons hides Previous and Next while it is shown.
  auto* w = named<QWidget>(this, "TabSheet8");
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(titleLabel(w, "Label9"));
  auto* animation = named<QProgressBar>(w, "Animate1");
  animation->setRange(0, 0); // busy indicator while the engine works
  animation->setTextVisible(false);
  animation->setMaximumHeight(8);
  animation->hide();
  layout->addWidget(animation);
  auto* form = new QFormLayout;
  // Adds a heading and a value label as one form row; the value can be selected with the mouse so
  // it can be copied.
  const auto pair = [&](const char* label, const char* value) {
    auto* v = named<QLabel>(w, value);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* l = named<QLabel>(w, label);
    form->addRow(l, v);
  };
  pair("CurrentDirHdg", "CurrentDirLabel");
  pair("CurrentFileHdg", "CurrentFileLabel");
  fileBar_ = named<QProgressBar>(w, "FileProgressBar");
  form->addRow(fileBar_);
  pair("TimeProcessedHdg", "TimeProcessedLabel");
  pair("TimeRemainingHdg", "TimeRemainingLabel");
  pair("BytesProcessedHdg", "BytesProcessedLabel");
  pair("BytesRemainingHdg", "BytesRemainingLabel");
  pair("DisksHdg", "DisksLabel");
  pair("CompressionHdg", "CompressionLabel");
  pair("SpeedHdg", "SpeedLabel");
  layout->addLayout(form);
  auto* total = new QHBoxLayout;
  auto* totalLabel = named<QLabel>(w, "TotalProgressLabel");
  totalBar_ = named<QProgressBar>(w, "ProgressBar");
  // The total progress runs from 0 to 100 percent, with the percentage shown in PercentLabel
  // beside it.
  totalBar_->setRange(0, 100);
  totalLabel->setBuddy(totalBar_);
  total->addWidget(totalLabel);
  total->addWidget(totalBar_, 1);
  total->addWidget(named<QLabel>(w, "PercentLabel"));
  layout->addLayout(total);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  viewLog_ = named<QPushButton>(w, "ViewLogButton");
  // View Log starts hidden.
  viewLog_->hide();
  abort_ = named<QPushButton>(w, "AbortButton");
  buttons->addWidget(viewLog_);
  buttons->addWidget(abort_);
  layout->addLayout(buttons);
  layout->addStretch();
  connect(abort_, &QPushButton::clicked, this, guardedSlot(this, [this] { AbortButtonClick(); }));
  connect(viewLog_, &QPushButton::clicked, this, guardedSlot(this, [this] { ViewLogButtonClick(); }));
  return w;
}

void TfrmBackupBurn::connectDependencies() {
  // The date edit is enabled only for id 3 (ModeSpecial). Leaving that mode clears the date so
  // that an old value is not kept.
  auto* modes = findChild<QButtonGroup*>(QStringLiteral("BackupModeGroupButtons"));
  connect(modes, &QButtonGroup::idClicked, this, [this](int id) {
    auto* date = child<QLineEdit>("BackupSpecialDateEdit");
    date->setEnabled(id == 3);
    if (id != 3) {
      date->clear();
    }
  });
  // Ticking encryption enables the password field, which is what makes checkPage require it.
  connect(child<QCheckBox>("BackupEncryptCheck"), &QCheckBox::toggled, this,
          [this](bool on) { child<QLineEdit>("BackupPasswordEdit")->setEnabled(on); });
  for (const char* name : {"BackupTapeCheck", "BackupFtpCheck", "BackupCDCheck"}) {
    auto* box = child<QCheckBox>(name);
    connect(box, &QCheckBox::toggled, this, [this, box] { targetChosen(box); });
  }
  // This is connected before the box is ticked, so targetChosen runs once and sets the starting
  // state: the CD page shown, the location disabled and the base name enabled.
  child<QCheckBox>("BackupCDCheck")->setChecked(true);
  connect(child<QCheckBox>("RestoreTapeCheck"), &QCheckBox::toggled, this,
          [this](bool) { tapeOrFtpChosen("Restore", true); });
  connect(child<QCheckBox>("RestoreFtpCheck"), &QCheckBox::toggled, this,
          [this](bool) { tapeOrFtpChosen("Restore", false); });
  connect(child<QCheckBox>("VerifyTapeCheck"), &QCheckBox::toggled, this,
          [this](bool) { tapeOrFtpChosen("Verify", true); });
  connect(child<QCheckBox>("VerifyFtpCheck"), &QCheckBox::toggled, this,
          [this](bool) { tapeOrFtpChosen("Verify", false); });
  // Restoring to the original place leaves no use for a location, so the edit and its Browse
  // button follow the box inverted.
  connect(child<QCheckBox>("RestoreOriginalCheck"), &QCheckBox::toggled, this, [this](bool on) {
    child<QLineEdit>("RestoreLocationEdit")->setEnabled(!on);
    child<QPushButton>("RestoreLocationBrowse")->setEnabled(!on);
  });
}

void TfrmBackupBurn::targetChosen(QCheckBox* box) {
  static const char* const kTargets[] = {"BackupTapeCheck", "BackupFtpCheck", "BackupCDCheck"};
  // Ticking one target unticks the other two. The signal blocker stops those changes from calling
  // targetChosen again; unticking the box itself leaves no target ticked.
  if (box->isChecked()) {
    for (const char* name : kTargets) {
      auto* other = child<QCheckBox>(name);
      if (other != box) {
        const QSignalBlocker block(other);
        other->setChecked(false);
      }
    }
  }
  auto* targetPages = child<QStackedWidget>("PageControl2");
  const bool tape = checked("BackupTapeCheck");
  const bool ftp = checked("BackupFtpCheck");
  const bool cd = checked("BackupCDCheck");
  // Tape wins over FTP and FTP over CD in choosing the page. The page stays chosen even when no
  // target is ticked, but the stack is then hidden.
  targetPages->setCurrentWidget(child<QWidget>(tape ? "TabTape" : ftp ? "TabFTP" : "TabCD"));
  targetPages->setVisible(tape || ftp || cd);
  // A folder (no target box ticked) and an FTP server folder take the location; a tape
  // takes none, and discs stage their volumes in the cache folder.
  const bool location = !tape && !cd;
  // For example, with FTP ticked the location is enabled and Browse is disabled, since the path is
  // on the server; with nothing ticked both are enabled.
  child<QLineEdit>("BackupLocationEdit")->setEnabled(location);
  child<QPushButton>("BackupLocationBrowse")->setEnabled(location && !ftp);
  // A tape backup uses no base name, so checkPage skips it on tape.
  child<QLineEdit>("BackupBaseNameEdit")->setEnabled(!tape);
}

void TfrmBackupBurn::tapeOrFtpChosen(const char* prefix, bool tape) {
  const QString p = QLatin1String(prefix);
  auto* tapeBox = findChild<QCheckBox*>(p + QStringLiteral("TapeCheck"));
  auto* ftpBox = findChild<QCheckBox*>(p + QStringLiteral("FtpCheck"));
  // The box that was toggled wins: ticking FTP unticks tape and ticking tape unticks FTP. The
  // blocker stops the other box's handler from running.
  if (!tape && ftpBox->isChecked()) {
    const QSignalBlocker block(tapeBox);
    tapeBox->setChecked(false);
  }
  if (tape && tapeBox->isChecked()) {
    const QSignalBlocker block(ftpBox);
    ftpBox->setChecked(false);
  }
  const bool onTape = tapeBox->isChecked();
  const bool onFtp = ftpBox->isChecked();
  // For example, with FTP ticked the set edit stays enabled for the server path, but Browse is
  // disabled because it picks only local files.
  findChild<QLineEdit*>(p + QStringLiteral("SetEdit"))->setEnabled(!onTape);
  findChild<QPushButton*>(p + QStringLiteral("SetBrowse"))->setEnabled(!onTape && !onFtp);
  const QStringList fields = p == QLatin1String("Restore")
                                 ? QStringList{"restorehostname", "restoreport", "restoreusername",
                                               "restoreftppassword", "restorefingerprint"}
                                 : QStringList{"verifyhostname", "verifyport", "verifyusername",
                                               "verifyftppassword", "verifyfingerprint"};
  for (const QString& f : fields) {
    // The FTP fields are enabled only while the FTP box is ticked.
    findChild<QLineEdit*>(f)->setEnabled(onFtp);
  }
}

void TfrmBackupBurn::applyLanguage() {
  // Texts are re-applied by object name, and then updateButtons sets the Next and Previous
  // captions again, since those depend on the page.
  applyTexts(this, kSection);
  updateButtons();
  // The ready status is written only when no job runs and none has just finished, so a running or
  // final status is not overwritten by a language change.
  if (!busy() && !finished_) {
    setStatus(rt("rt.ready"));
  }
}

void TfrmBackupBurn::speakOk() const {
  // Speaks only when a speech switch has been set and it currently returns true.
  if (speechOn_ && speechOn_()) {
    platform::speech().say("OK");
  }
}

QWidget* TfrmBackupBurn::currentPage() const { return pages_->currentWidget(); }

void TfrmBackupBurn::showPage(const QString& name) {
  // An unknown name keeps the current page, but the buttons are still updated.
  if (auto* page = pages_->findChild<QWidget*>(name)) {
    pages_->setCurrentWidget(page);
  }
  updateButtons();
}

void TfrmBackupBurn::updateButtons() {
  const QString page = currentPage() ? currentPage()->objectName() : QString();
  const QStringList& path = operation_ == OpBackup    ? kBackupPath
                            : operation_ == OpRestore ? kRestorePath
                                                      : kVerifyPath;
  // at is -1 when the page is not on the current path, for example the status page TabSheet8. Both
  // buttons are then hidden.
  const int at = static_cast<int>(path.indexOf(page));
  const bool running = busy();
  next_->setVisible(at >= 0);
  previous_->setVisible(at > 0);
  next_->setEnabled(!running);
  previous_->setEnabled(!running);
  // The last restore and verify pages name the start of the operation; the last backup page keeps
  // the plain Next caption.
  if (page == QLatin1String("TabSheet2")) {
    next_->setText(rt("rt.startRestore"));
  } else if (page == QLatin1String("TabSheet11")) {
    next_->setText(rt("rt.startVerify"));
  } else {
    next_->setText(rt("rt.next"));
  }
  previous_->setText(rt("rt.previous"));
  // While a job runs, the tool buttons and the Open and Save actions are disabled along with the
  // navigation buttons.
  for (QAbstractButton* b : toolButtons_) {
    b->setEnabled(!running);
  }
  for (const char* action : {"OpenBackupSet1", "SaveBackupSet1"}) {
    if (auto* a = findChild<QAction*>(QLatin1String(action))) {
      a->setEnabled(!running);
    }
  }
}

void TfrmBackupBurn::BackupClick() {
  speakOk();
  // Clearing finished_ lets applyLanguage show the ready status again for the new operation.
  operation_ = OpBackup;
  finished_ = false;
  showPage(QStringLiteral("TabSheet5"));
}

void TfrmBackupBurn::RestoreClick() {
  speakOk();
  operation_ = OpRestore;
  finished_ = false;
  showPage(QStringLiteral("TabSheet9"));
}

void TfrmBackupBurn::VerifyClick() {
  speakOk();
  operation_ = OpVerify;
  finished_ = false;
  showPage(QStringLiteral("TabSheet3"));
}

void TfrmBackupBurn::NextClick() {
  if (busy()) {
    return;
  }
  // checkPage runs first, so a page whose fields fail never moves on and never starts a job.
  const QString page = currentPage()->objectName();
  if (!checkPage(page)) {
    return;
  }
  const QStringList& path = operation_ == OpBackup    ? kBackupPath
                            : operation_ == OpRestore ? kRestorePath
                                                      : kVerifyPath;
  const int at = static_cast<int>(path.indexOf(page));
  // The restore and verify sources are checked by reading their catalog, which runs as a
  // job: the next page follows when it has been read.
  if (page == QLatin1String("TabSheet9")) {
    readCatalog(true, path.value(at + 1));
    return;
  }
  if (page == QLatin1String("TabSheet3")) {
    readCatalog(false, path.value(at + 1));
    return;
  }
  // For example, on TabSheet7 at is 2 and the path has 4 pages, so TabSheet1 follows. On TabSheet1
  // at is 3, so the job starts.
  if (at + 1 < path.size()) {
    showPage(path[at + 1]);
    return;
  }
  // A backup to disc takes its own start; every other last page goes to startOperation.
  if (operation_ == OpBackup && checked("BackupCDCheck")) {
    startDiscBackup();
    return;
  }
  startOperation();
}

void TfrmBackupBurn::PreviousClick() {
  if (busy()) {
    return;
  }
  const QString page = currentPage()->objectName();
  const QStringList& path = operation_ == OpBackup    ? kBackupPath
                            : operation_ == OpRestore ? kRestorePath
                                                      : kVerifyPath;
  const int at = static_cast<int>(path.indexOf(page));
  // The first page of a path, or a page not on it, has nothing to go back to.
  if (at <= 0) {
    return;
  }
  // "How to Restore" goes back to the source, and the catalog is read again on the way.
  if (page == QLatin1String("TabSheet10") || page == QLatin1String("TabSheet2")) {
    showPage(QStringLiteral("TabSheet9"));
    return;
  }
  showPage(path[at - 1]);
}

bool TfrmBackupBurn::checkPage(const QString& page) {
  // Shows the message in an error box and makes checkPage return false.
  const auto fail = [this](const QString& message) {
    dialogs().error(this, windowTitle(), message);
    return false;
  };
  // Trims the edit's text in place, so the checks and the later job both see the trimmed path.
  const auto folderEdit = [this](const char* name) {
    auto* e = child<QLineEdit>(name);
    e->setText(e->text().trimmed());
    return e;
  };
  if (page == QLatin1String("TabSheet5")) {
    // Only the include list is required; the exclude page, TabSheet6, has no check and always
    // passes.
    if (includeTree_->topLevelItemCount() == 0) {
      return fail(rt("rt.selectionRequired"));
    }
  } else if (page == QLatin1String("TabSheet7")) {
    auto* password = child<QLineEdit>("BackupPasswordEdit");
    if (password->isEnabled()) {
      // The password is checked only while encryption has enabled it: it must not be empty and
      // must have at least 8 characters.
      if (password->text().isEmpty()) {
        return fail(rt("rt.passwordRequired"));
      }
      if (password->text().size() < 8) {
        return fail(backupResultText(14));
      }
    }
    // The special date must parse in the locale's short format, the same format shown as the
    // placeholder.
    if (checked("ModeSpecial") &&
        !QLocale().toDate(text("BackupSpecialDateEdit"), QLocale::ShortFormat).isValid()) {
      return fail(rt("rt.invalidDate"));
    }
  } else if (page == QLatin1String("TabSheet1")) {
    auto* location = folderEdit("BackupLocationEdit");
    const bool ftp = checked("BackupFtpCheck");
    if (location->isEnabled()) {
      if (location->text().isEmpty()) {
        return fail(rt("rt.locationRequired"));
      }
      // Only a local folder is checked with FolderReady; an FTP location is a server path. When
      // FolderReady fails, no message is shown here.
      if (!ftp && !TSelectionForm::FolderReady(this, location->text())) {
        return false;
      }
    }
    auto* base = child<QLineEdit>("BackupBaseNameEdit");
    if (base->isEnabled()) {
      if (base->text().trimmed().isEmpty()) {
        return fail(rt("rt.baseNameRequired"));
      }
      if (!validBaseName(base->text())) {
        return fail(rt("rt.baseNameInvalid"));
      }
    }
    // FTP needs a host, and ftpPort returns a negative value for a port it rejects.
    if (ftp) {
      if (text("backuphostnameedit").isEmpty()) {
        return fail(rt("rt.hostRequired"));
      }
      if (ftpPort(text("backupftpportnumber")) < 0) {
        return fail(rt("rt.badPort"));
      }
    }
  } else if (page == QLatin1String("TabSheet9") || page == QLatin1String("TabSheet3")) {
    const bool restore = page == QLatin1String("TabSheet9");
    auto* set = folderEdit(restore ? "RestoreSetEdit" : "VerifySetEdit");
    if (set->isEnabled()) {
      if (set->text().isEmpty()) {
        return fail(rt("rt.setRequired"));
      }
      // A set is named by its first volume, so the file must end in ".001", in any case; for
      // example "Backup.001".
      if (!set->text().endsWith(QLatin1String(".001"), Qt::CaseInsensitive)) {
        return fail(rt("rt.setExtension"));
      }
    }
    // setSource gathers the tape, FTP and password fields of the restore or verify page into one
    // value.
    const SetSource source = setSource(restore ? OpRestore : OpVerify);
    if (source.ftp) {
      if (source.host.isEmpty()) {
        return fail(rt("rt.hostRequired"));
      }
      if (ftpPort(source.port) < 0) {
        return fail(rt("rt.badPort"));
      }
    }
    // An empty password is allowed here; a password that is given needs at least 8 characters, as
    // for a backup.
    if (!source.key.isEmpty() && source.key.size() < 8) {
      return fail(backupResultText(14));
    }
  } else if (page == QLatin1String("TabSheet10")) {
    if (restoreTree_->selection().isEmpty()) {
      return fail(rt("rt.selectionRequired"));
    }
  } else if (page == QLatin1String("TabSheet2")) {
    auto* location = folderEdit("RestoreLocationEdit");
    if (location->isEnabled()) {
      if (location->text().isEmpty()) {
        return fail(rt("rt.restoreLocationRequired"));
      }
      // The restore location is checked only when it is enabled, that is, when not restoring to
      // the original place.
      if (!TSelectionForm::FolderReady(this, location->text())) {
        return false;
      }
    }
  }
  return true;
}

void TfrmBackupBurn::addToTree(QTreeWidget* tree) {
  // An empty answer, or the answer "/S", adds nothing.
  const QString answer = chooser_(this, TSelectionForm::Files, QString()).trimmed();
  if (answer.isEmpty() || answer == QLatin1String("/S")) {
    return;
  }
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    // The duplicate check ignores case and compares only against top-level entries.
    if (tree->topLevelItem(i)->text(0).compare(answer, Qt::CaseInsensitive) == 0) {
      dialogs().error(this, windowTitle(), rt("rt.duplicate"));
      return;
    }
  }
  auto* item = new QTreeWidgetItem(tree, {answer});
  const QFileIconProvider icons;
  // A path that is not an existing file gets the folder icon.
  item->setIcon(0,
                icons.icon(QFileInfo(answer).isFile() ? QFileIconProvider::File : QFileIconProvider::Folder));
  // The new entry becomes current, so Remove acts on it at once.
  tree->setCurrentItem(item);
  tree->setFocus();
}

void TfrmBackupBurn::browseSet(const char* edit, bool restore) {
  auto* e = child<QLineEdit>(edit);
  const QString set = chooser_(this, TSelectionForm::BackupSet, e->text());
  // Cancelling keeps the old set path and reads nothing.
  if (set.isEmpty()) {
    return;
  }
  e->setText(set);
  if (restore) {
    // A chosen set is read at once, so the next page shows its files.
    readCatalog(true, QString());
  }
}

void TfrmBackupBurn::closeEvent(QCloseEvent* event) {
  // While a job runs, closing needs the user's yes; a no leaves the window open and the job
  // running.
  if (busy()) {
    if (!dialogs().askYesNo(this, rt("rt.abortTitle"), rt("rt.confirmAbort"))) {
      event->ignore();
      return;
    }
    // The abort is recorded and the watcher is cancelled, but the close is refused for now.
    abortRequested_ = true;
    if (watcher_) {
      watcher_->cancel();
    }
    event->ignore(); // the window closes when the engine has stopped
    QPointer<TfrmBackupBurn> self(this);
    // When the watcher finishes, close is called again on the next turn of the event loop. Then
    // busy() is false and the base closeEvent accepts it. The QPointer skips the call if the
    // window is already gone.
    connect(watcher_.get(), &JobWatcher::finished, this, [self] {
      QTimer::singleShot(0, self, [self] {
        if (self) {
          self->close();
        }
      });
    });
    return;
  }
  // With no job running, the base class handles the close.
  QWidget::closeEvent(event);
}

void TfrmBackupBurn::followDrives(DriveServices& drives) {
  // Writes one panel of StatusBar3 and does nothing if that panel is missing.
  const auto panel = [this](int i, const QString& text) {
    if (QLabel* l = statusPanel(this, QStringLiteral("StatusBar3"), i)) {
      l->setText(text);
    }
  };
  auto* box = child<QComboBox>("ComboBox1");
  // Refills the drive list while keeping the current drive selected by its text. If that drive is
  // gone, indexOf gives -1 and max picks the first line. The blocker keeps the refill from
  // emitting selection changes.
  const auto fill = [box](const QStringList& lines) {
    const QString current = box->currentText();
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(lines);
    box->setCurrentIndex(std::max(0, static_cast<int>(lines.indexOf(current))));
  };
  // The list is filled once at once, and then again each time the drives are listed.
  fill(drives.lines());
  connect(&drives, &DriveServices::drivesListed, this,
          [fill](const QStringList& lines, const QString&) { fill(lines); });
  connect(&drives, &DriveServices::mediaArrived, this, [panel] { panel(1, discText("rt.discInserted")); });
  connect(&drives, &DriveServices::mediaRemoved, this, [panel] { panel(1, discText("rt.noDisc")); });
  connect(&drives, &DriveServices::statusChanged, this, [panel](const DiscStatus& s) {
    // An unknown state leaves the panels as they were. Otherwise, panels 3, 5 and 7 show the
    // total, used and free space in megabytes, or "N/A" with no disc.
    if (s.presence == DiscStatus::Presence::Unknown) {
      return;
    }
    panel(3, s.present() ? megabytesText(s.totalBlocks) : QStringLiteral("N/A"));
    panel(5, s.present() ? megabytesText(s.usedBlocks) : QStringLiteral("N/A"));
    panel(7, s.present() ? megabytesText(s.freeBlocks) : QStringLiteral("N/A"));
  });
}

} // namespace vantor::app
