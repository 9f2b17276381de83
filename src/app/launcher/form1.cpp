/*
 * Builds the launcher: a column of tool buttons made from a fixed table, a description pane that
 * moves beside the button under the mouse or keyboard focus, a clock, a menu bar, and a tray menu
 * that reuses the same actions. A click speaks the button's phrase, prepares and shows the
 * workflow window found through the peers' registry, hides the launcher and writes that window's
 * code into the hidden Part field, which Show1Click later reads to show or hide the active window.
 * Until setPeers is called every peer is empty, and each call through an empty peer is skipped.
 * Quitting goes through quitApplication, which can wait for busy drives; closeEvent does the final
 * shutdown only after quitApplication sets quitting_.
 */
#include "app/launcher/form1.h"

#include "app/core/desktop_keys.h"
#include "app/core/wait_cursor.h"
#include "app/core/web_addresses.h"
#include "app/core/working_files.h"
#include "app/dialogs/dialogs.h"
#include "app/drives/drive_use.h"
#include "app/language/language.h"
#include "app/launcher/banner.h"
#include "app/launcher/desktop_shortcut.h"
#include "app/launcher/launcher_icons.h"
#include "platform/app_paths.h"
#include "platform/speech.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

// The section under which applyTexts and runtimeText look up this window's texts.
const QString kSection = QStringLiteral("TForm1");

// Indices into kButtons and buttons_, in tool-bar order; ButtonCount sizes the table, and
// openWorkflow treats Quit and Udf as special cases.
enum Button { Data, Music, Iso, Cloner, Backup, Udf, Video, Covers, Settings, Quit, ButtonCount };

// One row of the button table. buildToolBar reads name, badge, colour and enabled; showDescription
// reads name and paneTop; openWorkflow reads phrase, opens and window.
struct LauncherButton {
  // The button's objectName, which is also the suffix of its hover-text key "rt.hover.<name>".
  const char* name;
  const char* badge; // the picture's label
  // The badge's fill colour as 0xRRGGBB, passed to QColor::fromRgb.
  QRgb colour;
  int paneTop;        // where the description pane stands while the mouse is on the button
  const char* phrase; // spoken first when speech is on; nullptr: none
  // A disabled button cannot be clicked, and openWorkflow refuses it as well.
  bool enabled;
  WindowCode opens;   // the window it shows and the Part it sets
  // When set, openWorkflow looks the window up by this name instead of by opens, and leaves Part
  // unchanged.
  const char* window; // a window without a code, by objectName
};

// clang-format off
const LauncherButton kButtons[ButtonCount] = {
  {"ToolButton4",  "DATA", 0x1d4e9e, 50,  "OK, opening data burner",   true,  WindowCode::Data,     nullptr},
  {"ToolButton5",  "\u266B", 0x8e2f9e, 70,  "OK, opening music burner",  true,  WindowCode::Music,    nullptr},
  {"ToolButton6",  "ISO",  0x1f7a4d, 115, "OK, opening iso burner",    true,  WindowCode::Iso,      nullptr},
  {"ToolButton1",  "COPY", 0xb5561b, 160, "OK, opening Direct Copy.",  true,  WindowCode::Copy,     nullptr},
  {"ToolButton7",  "SAFE", 0x2f6f8f, 190, "OK, opening backup burner", true,  WindowCode::Backup,   nullptr},
  {"ToolButton2",  "UDF",  0x6b4f9e, 227, "OK, opening UDF burner",    true,  WindowCode::Data,     nullptr},
  {"ToolButton3",  "VCD",  0x7a7a7a, 267, nullptr,                     false, WindowCode::None,     "frmConvert"},
  {"ToolButton9",  "ART",  0xa8326e, 304, "OK, please wait",           true,  WindowCode::Covers,   nullptr},
  {"ToolButton8",  "\u2699", 0x4a5568, 350, "OK, please wait",          true,  WindowCode::Settings, nullptr},
  {"ToolButton10", "\u2715", 0xb02a2a, 388, "See you later",             true,  WindowCode::None,     nullptr},
};
// clang-format on

QString rt(const char* key, PolishRule polish = PolishRule::English) {
  // Looks the key up in this window's section; polishing is English by default, while the welcome
  // and hover texts pass Translated.
  return runtimeText(kSection, QString::fromLatin1(key), polish);
}

// Yields null when the window is null or has no child of that type and name, so callers only need
// to test one pointer.
template <class T> T* childOf(QWidget* window, const char* name) {
  return window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Ignores null; raise and activateWindow bring a window that is already shown to the front.
void showWindow(QWidget* w) {
  if (w) {
    w->show();
    w->raise();
    w->activateWindow();
  }
}

// Creates an action owned by parent, so Qt deletes it along with the parent; no text is given
// here.
QAction* namedAction(QObject* parent, const char* name) {
  auto* action = new QAction(parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

} // namespace

// A normal window: the title bar keeps its close and minimise buttons (close counts as Quit).
TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Form1"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->setSizeConstraint(QLayout::SetFixedSize); // a fixed border: the size follows the texts
  // Must follow the creation of root, because buildMenus calls layout()->setMenuBar on this
  // window's layout.
  buildMenus();

  auto* banner =
      new Banner(QStringLiteral("Orvella Vantor"), QStringLiteral("CD/DVD/ISO/AUDIO Burner 5.0"), this);
  banner->setObjectName(QStringLiteral("Image1"));
  // Enter events on the banner reach eventFilter, which returns the pane to the welcome text.
  banner->installEventFilter(this);
  root->addWidget(banner);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(8, 8, 8, 8);
  middle->setSpacing(16);
  auto* toolBar = new QWidget(this);
  toolBar->setObjectName(QStringLiteral("ToolBar1"));
  // Creates the buttons in kButtons order, so each index in buttons_ equals its Button value.
  buildToolBar(toolBar);
  middle->addWidget(toolBar);

  // The pane moves beside the button under the mouse: it is placed by hand inside its column.
  paneColumn_ = new QWidget(this);
  paneColumn_->setObjectName(QStringLiteral("PaneColumn"));
  paneColumn_->installEventFilter(this);
  // memo1_ is not in a layout; placePane sets its geometry inside paneColumn_ by hand.
  memo1_ = new QLabel(paneColumn_);
  memo1_->setObjectName(QStringLiteral("Memo1"));
  memo1_->setAlignment(Qt::AlignCenter);
  memo1_->setWordWrap(true);
  QFont paneFont(QStringLiteral("DejaVu Sans"));
  paneFont.setStyleHint(QFont::SansSerif);
  paneFont.setPointSize(15);
  paneFont.setBold(true);
  paneFont.setItalic(true);
  memo1_->setFont(paneFont);
  // The theme's accent colour, so a dark theme keeps the description readable.
  memo1_->setForegroundRole(QPalette::Link);
  memo1_->installEventFilter(this);
  // Keeps the column about 26 average characters wide, so the descriptions wrap to a steady width.
  paneColumn_->setMinimumWidth(QFontMetrics(paneFont).averageCharWidth() * 26);
  middle->addWidget(paneColumn_, 1);
  root->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 2, 8, 4);
  bottom->setSpacing(6);
  auto* label1 = new QLabel(this);
  label1->setObjectName(QStringLiteral("Label1"));
  // The clock, which Timer1Timer rewrites every second.
  clock_ = new QLabel(this);
  clock_->setObjectName(QStringLiteral("Label2"));
  bottom->addWidget(label1);
  bottom->addWidget(clock_);
  bottom->addStretch(1);
  root->addLayout(bottom);

  // The code of the active workflow window, and the settings lines' defaults (filled by the
  // settings store).
  part_ = new QLineEdit(this);
  part_->setObjectName(QStringLiteral("Part"));
  part_->hide();
  auto* memo2 = new QPlainTextEdit(this);
  memo2->setObjectName(QStringLiteral("Memo2"));
  memo2->hide();

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  // One tick per second; showEvent starts the timer and closeEvent stops it.
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, &TForm1::Timer1Timer);

  // Must follow buildMenus, because the tray menu reuses show1_, checkDisc1_, ejectDisc1_ and
  // exit1_ created there.
  buildTray();
  // The window filters its own events, so entering it away from the buttons brings back the
  // welcome text.
  installEventFilter(this);
  // Any change in drive use re-enables or disables Check Disc and Eject.
  connect(&DriveUse::instance(), &DriveUse::changed, this, &TForm1::updateDriveActions);
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TForm1::applyLanguage);
  // Sets every caption once; through Timer1Timer it also fills the clock before the timer starts.
  applyLanguage();
}

TForm1::~TForm1() = default;

void TForm1::buildMenus() {
  auto* menuBar = new QMenuBar(this);
  menuBar->setObjectName(QStringLiteral("MainMenu1"));
  // setMenuBar places the bar above the layout's first item, outside the stretch given to the
  // middle row.
  layout()->setMenuBar(menuBar);

  auto* file = menuBar->addMenu(QString());
  file->setObjectName(QStringLiteral("File1"));
  openMenusWithF10(this, menuBar);
  auto* createShortcut = namedAction(this, "CreateShortcutonDesktop1");
  connect(createShortcut, &QAction::triggered, this, &TForm1::CreateShortcutonDesktop1Click);
  minimizeToTray1_ = namedAction(this, "MinimizetoTray1");
  connect(minimizeToTray1_, &QAction::triggered, this, &TForm1::MinimizetoTray1Click);
  exit1_ = namedAction(this, "Exit1");
  // Ctrl+Q itself: the standard key's binding depends on the platform theme and is empty on some.
  exit1_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  addAction(exit1_); // the other windows take it too (the window set adds it to them)
  connect(exit1_, &QAction::triggered, this, &TForm1::quitApplication);
  // The tray's commands, shared with the File menu: many desktops show no tray.
  show1_ = namedAction(this, "Show1");
  connect(show1_, &QAction::triggered, this, &TForm1::Show1Click);
  checkDisc1_ = namedAction(this, "CheckDisc1");
  connect(checkDisc1_, &QAction::triggered, this, &TForm1::CheckDisc1Click);
  ejectDisc1_ = namedAction(this, "EjectDisc1");
  connect(ejectDisc1_, &QAction::triggered, this, &TForm1::EjectDisc1Click);
  file->addAction(createShortcut);
  file->addAction(minimizeToTray1_);
  file->addSeparator();
  file->addAction(checkDisc1_);
  file->addAction(ejectDisc1_);
  file->addSeparator();
  file->addAction(exit1_);

  auto* help = menuBar->addMenu(QString());
  help->setObjectName(QStringLiteral("Help1"));
  const struct {
    const char* name;
    WebPage page;
  } pages[] = {{"OnlineHelp1", WebPage::OnlineHelp}, {"VisitourSupportForum1", WebPage::SupportForum}};
  // Only Online Help gets the HelpContents key; the action is also added to the window, so the key
  // works without opening the menu.
  for (const auto& p : pages) {
    auto* action = namedAction(this, p.name);
    if (p.page == WebPage::OnlineHelp) {
      action->setShortcut(QKeySequence::HelpContents);
      addAction(action);
    }
    // Copied out of the loop row, so the lambda holds the value itself.
    const WebPage page = p.page;
    connect(action, &QAction::triggered, this, [page] { QDesktopServices::openUrl(QUrl(webAddress(page))); });
    help->addAction(action);
  }
  auto* about = namedAction(this, "About1");
  // peers_.about is read when the item is clicked, so an About window supplied later by setPeers
  // is the one shown.
  connect(about, &QAction::triggered, this, [this] { showWindow(peers_.about); });
  help->addAction(about);
  auto* home = namedAction(this, "Visitourhomepage1");
  connect(home, &QAction::triggered, this,
          [] { QDesktopServices::openUrl(QUrl(webAddress(WebPage::HomePage))); });
  help->addAction(home);
}

void TForm1::buildToolBar(QWidget* toolBar) {
  auto* column = new QVBoxLayout(toolBar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  // Mouse tracking gives the tool bar MouseMove events without a pressed button; eventFilter uses
  // them to find disabled buttons under the cursor.
  toolBar->setMouseTracking(true);
  toolBar->installEventFilter(this);
  for (int i = 0; i < ButtonCount; ++i) {
    const auto& b = kButtons[i];
    auto* button = new QToolButton(toolBar);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The badge is read as UTF-8 because some badges are symbols rather than letters.
    button->setIcon(discIcon(QString::fromUtf8(b.badge), QColor::fromRgb(b.colour)));
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // With an expanding width, every button is as wide as the column.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setEnabled(b.enabled);
    button->setFocusPolicy(Qt::StrongFocus);
    // eventFilter receives each button's focus, key, enter, move and leave events.
    button->installEventFilter(this);
    // The index is captured by value, and openWorkflow maps it back to its row in kButtons.
    connect(button, &QToolButton::clicked, this, [this, i] { openWorkflow(i); });
    column->addWidget(button);
    buttons_ << button;
  }
  column->addStretch(1);
}

void TForm1::buildTray() {
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("PopupMenu1"));
  trayMenu_->addAction(show1_);
  trayMenu_->addAction(checkDisc1_);
  trayMenu_->addAction(ejectDisc1_);
  trayMenu_->addSeparator();
  trayMenu_->addAction(exit1_);
  // The icon is created even when no tray exists; it is shown only when a tray is available.
  tray_ = new QSystemTrayIcon(discIcon(QStringLiteral("V"), QColor(0x1d, 0x4e, 0x9e)), this);
  tray_->setObjectName(QStringLiteral("TrayIcon1"));
  tray_->setContextMenu(trayMenu_);
  tray_->setToolTip(QStringLiteral("Orvella Vantor Pro"));
  // Only a plain click (Trigger) toggles the window; the context menu opens on its own, and other
  // activation reasons are ignored.
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      Show1Click();
    }
  });
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_->show();
  }
}

// updateDriveActions runs again because the current-drive function may have changed.
void TForm1::setPeers(LauncherPeers peers) {
  peers_ = std::move(peers);
  updateDriveActions();
}

// Reapplies the named texts, then rebuilds the texts composed at run time: the pane keeps the
// hovered button's description, Timer1Timer sets the Show/Minimize caption, and ejectLoads_
// decides between Eject and Load.
void TForm1::applyLanguage() {
  applyTexts(this, kSection);
  if (hovered_ >= 0) {
    showDescription(hovered_);
  } else {
    showWelcome();
  }
  Timer1Timer();
  ejectDisc1_->setText(rt(ejectLoads_ ? "rt.loadDisc" : "rt.ejectDisc"));
}

QString TForm1::part() const { return part_->text(); }

// Show1Click reads this value back through codeOfPart to find the active window.
void TForm1::setPart(const QString& code) { part_->setText(code); }

// The launcher itself is not looked up in the registry; const_cast is needed to return a non-const
// pointer from a const method. With no registry the result is null.
QWidget* TForm1::windowOf(WindowCode code) const {
  if (code == WindowCode::Launcher) {
    return const_cast<TForm1*>(this);
  }
  return peers_.windows ? peers_.windows->window(code) : nullptr;
}

// Runs on every show, including each return from a workflow window. It resets the pane, reloads
// the settings, sets Part to "1", copies the drive choice and restarts the clock. Centring,
// closing the splash and drivesChange happen only on the first show.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  {
    // The wait cursor lasts to the end of this block, covering both settings loads.
    WaitCursor wait;
    hovered_ = -1;
    paneTop_ = kWelcomePaneTop;
    const QString code = peers_.settingsCode ? peers_.settingsCode() : QString();
    // The registry settings load only on the first show, and only while the settings code is "0"
    // or empty.
    if (!shownOnce_ && (code == QLatin1String("0") || code.isEmpty()) && peers_.loadRegistrySettings) {
      peers_.loadRegistrySettings();
    }
    // The text settings load on every show whenever the settings file exists, and they load after
    // the registry settings.
    if (peers_.loadTextSettings &&
        QFileInfo::exists(QString::fromStdString(platform::settingsFilePath().string()))) {
      peers_.loadTextSettings();
    }
    showWelcome();
  }
  // Part holds "1" while the launcher itself is shown; openWorkflow replaces it.
  setPart(QStringLiteral("1"));
  auto* settingsDrives = childOf<QComboBox>(settingsWindow(), "cbDrives");
  auto* cloneDrives = childOf<QComboBox>(windowOf(WindowCode::Copy), "Drives");
  // The drives are matched by index only, so the result is right only when both combo boxes list
  // the drives in the same order.
  if (settingsDrives && cloneDrives) {
    cloneDrives->setCurrentIndex(settingsDrives->currentIndex());
  }
  // Updates the clock at once rather than one tick later.
  Timer1Timer();
  timer1_->start();
  if (!shownOnce_) {
    shownOnce_ = true;
    if (QScreen* screen = this->screen()) {
      // adjustSize comes first so that rect() holds the final fixed size. Example: a 600×400
      // window on a 1920×1040 area centred at (959,519) has a rect centre of (299,199), so it
      // moves to (660,320).
      adjustSize();
      move(screen->availableGeometry().center() - rect().center());
    }
    if (peers_.splash) {
      peers_.splash->close();
    }
    if (peers_.drivesChange) {
      peers_.drivesChange();
    }
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!quitting_) {
    // The window manager's close button counts as Quit (which may be declined).
    event->ignore();
    // Deferred to the event loop, so quitApplication and its question run after this close event
    // has finished.
    QTimer::singleShot(0, this, &TForm1::quitApplication);
    return;
  }
  timer1_->stop();
  // Runs only when the text-file store is chosen and all three services needed for the check
  // exist.
  if (peers_.values && peers_.values().store == StoreChoice::TextFile && peers_.removeRegistryKey) {
    peers_.removeRegistryKey();
  }
  removeWorkingFiles(workingFolder(), kCloseWorkingFiles);
  tray_->hide();
  QWidget::closeEvent(event);
  // The whole application quits, even when other windows are still open.
  QApplication::quit();
}

// There are three paths: a repeat call while quitting does nothing, a second call while waiting
// quits at once, and otherwise the launcher asks first if any drive is busy.
void TForm1::quitApplication() {
  if (quitting_) {
    return;
  }
  if (waitingToQuit_) {
    // Told again while waiting: quit at once; the jobs stop as their windows go.
    quitting_ = true;
    close();
    return;
  }
  // The farewell is spoken before any question is asked.
  speak(kButtons[Quit].phrase);
  if (DriveUse::instance().anyInUse()) {
    const QString question = rt("rt.quitWhileBusy").arg(DriveUse::instance().describe());
    // Answering no leaves every job running and the launcher open.
    if (!dialogs().askYesNo(this, windowTitle(), question)) {
      return;
    }
    // No waiting here: the jobs are asked to stop (an erase runs on to its end) and the
    // program quits when the last drive is free; the window answers meanwhile.
    waitingToQuit_ = true;
    // The connection is queued, so quitWhenFree runs from the event loop after the change has been
    // signalled, not inside the code that emitted it.
    connect(&DriveUse::instance(), &DriveUse::changed, this, &TForm1::quitWhenFree, Qt::QueuedConnection);
    DriveUse::instance().cancelAll();
    // Called once directly: if cancelAll has already freed every drive, the launcher closes now;
    // otherwise the pane shows the count.
    quitWhenFree();
    return;
  }
  quitting_ = true;
  close();
}

// Called after each drive-use change once waiting has begun. Example: with 2 drives still held,
// the pane shows the waiting text with 2, and the launcher closes when the count reaches 0. After
// quitting_ is set, later signals return at once.
void TForm1::quitWhenFree() {
  if (!waitingToQuit_ || quitting_) {
    return;
  }
  const int held = DriveUse::instance().count();
  if (held > 0) {
    memo1_->setText(rt("rt.waitingForJobs").arg(held));
    return;
  }
  quitting_ = true;
  close();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::FocusIn) {
    // A watched object that is not one of the buttons gives index -1.
    const int index = buttons_.indexOf(qobject_cast<QToolButton*>(watched));
    if (index >= 0 && type == QEvent::FocusIn && index != hovered_) {
      showDescription(index); // a keyboard user reads what the button does too
    }
    const auto* key = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
    if (index >= 0 && key && key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      buttons_[index]->click(); // Space works on every button; Enter acts here as in a dialog
      // Returning true stops the button's own handling of that key.
      return true;
    }
  }
  if (type == QEvent::Enter || type == QEvent::MouseMove || type == QEvent::HoverMove) {
    const int index = buttons_.indexOf(qobject_cast<QToolButton*>(watched));
    if (index >= 0) {
      if (index != hovered_) {
        showDescription(index);
      }
    } else if (watched->objectName() == QLatin1String("ToolBar1") && type == QEvent::MouseMove) {
      // Disabled buttons may not see the mouse: find them under it from the tool bar.
      auto* bar = static_cast<QWidget*>(watched);
      const auto* me = static_cast<QMouseEvent*>(event);
      // childAt takes tool-bar coordinates; a gap between buttons or the stretch below them gives
      // -1, which brings back the welcome text.
      QWidget* under = bar->childAt(me->position().toPoint());
      const int hit = buttons_.indexOf(qobject_cast<QToolButton*>(under));
      if (hit >= 0 && hit != hovered_) {
        showDescription(hit);
      } else if (hit < 0 && hovered_ >= 0) {
        showWelcome();
      }
    } else if (watched == this || watched == memo1_ || watched == paneColumn_ ||
               watched->objectName() == QLatin1String("Image1") ||
               watched->objectName() == QLatin1String("ToolBar1")) {
      // Entering any other part of the window brings back the welcome text, but only while a
      // description is showing.
      if (type == QEvent::Enter && hovered_ >= 0) {
        showWelcome();
      }
    }
  } else if (type == QEvent::Leave && buttons_.indexOf(qobject_cast<QToolButton*>(watched)) >= 0) {
    // Leaving a button shows the welcome text; an Enter on a neighbouring button then shows that
    // button's description.
    showWelcome();
  }
  // Every event except Enter or Return on a button continues to its target.
  return QWidget::eventFilter(watched, event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the pane beside the hovered button after the window's size changes.
  placePane(hovered_ >= 0 ? buttons_[hovered_] : nullptr);
}

void TForm1::showWelcome() {
  hovered_ = -1;
  paneTop_ = kWelcomePaneTop;
  memo1_->setText(rt("rt.welcome", PolishRule::Translated));
  placePane(nullptr);
}

void TForm1::showDescription(int button) {
  // An index outside the table is ignored. Example: index 3 reads the key "rt.hover.ToolButton1".
  if (button < 0 || button >= ButtonCount) {
    return;
  }
  hovered_ = button;
  // paneTop_ records the table's value for paneTop(); placePane positions the pane from the
  // button's actual position.
  paneTop_ = kButtons[button].paneTop;
  memo1_->setText(runtimeText(kSection,
                              QStringLiteral("rt.hover.%1").arg(QLatin1String(kButtons[button].name)),
                              PolishRule::Translated));
  placePane(buttons_[button]);
}

void TForm1::placePane(QWidget* anchor) {
  const int width = paneColumn_->width();
  // The label wraps, so heightForWidth gives its height at the column's width; when that is not
  // positive, sizeHint is used instead.
  const int height =
      memo1_->heightForWidth(width) > 0 ? memo1_->heightForWidth(width) : memo1_->sizeHint().height();
  const int room = paneColumn_->height();
  int top = (room - height) / 2;
  if (anchor) {
    const int centre =
        anchor->mapTo(this, anchor->rect().center()).y() - paneColumn_->mapTo(this, QPoint()).y();
    top = centre - height / 2;
  }
  // Example: room 400 and height 120 with no anchor gives top 140. An anchor centred at 30 gives
  // -30, which is clamped to 0. If height exceeds room, the upper bound is 0.
  top = qBound(0, top, qMax(0, room - height));
  memo1_->setGeometry(0, top, width, height);
}

void TForm1::openWorkflow(int button) {
  if (button < 0 || button >= ButtonCount || !buttons_[button]->isEnabled()) {
    return;
  }
  const LauncherButton& b = kButtons[button];
  if (button == Quit) {
    quitApplication();
    return;
  }
  if (b.phrase) {
    speak(b.phrase);
  }
  // Windows without a code are found by name; all others are found by code.
  QWidget* w = b.window ? (peers_.windows ? peers_.windows->window(QString::fromLatin1(b.window)) : nullptr)
                        : windowOf(b.opens);
  if (!w) {
    return;
  }
  if (const WindowEntry* entry = peers_.windows ? peers_.windows->entry(b.opens) : nullptr;
      entry && entry->prepare) {
    // The registry's prepare hook gets the window before it is shown.
    entry->prepare(w);
  }
  // The UDF button is the data window with the burn options' UDF tree turned on.
  if (button == Udf && peers_.windows) {
    if (auto* udf = childOf<QCheckBox>(peers_.windows->window(QStringLiteral("frmSelect")), "cUdf")) {
      udf->setChecked(true);
    }
  }
  // The launcher hides before the workflow window shows, so only one of them is on screen.
  hide();
  showWindow(w);
  if (b.opens != WindowCode::None) {
    setPart(partText(b.opens));
  }
}

void TForm1::speak(const char* phrase) const {
  // Speaks only when a phrase exists, the values service is set and chkAudio is on.
  if (phrase && peers_.values && peers_.values().chkAudio) {
    platform::speech().say(phrase);
  }
}

// Counts the launcher itself; registry entries with code None are skipped.
bool TForm1::anyWorkflowVisible() const {
  if (isVisible()) {
    return true;
  }
  if (!peers_.windows) {
    return false;
  }
  for (const WindowEntry& e : peers_.windows->entries()) {
    QWidget* w = e.code != WindowCode::None ? peers_.windows->window(e.objectName) : nullptr;
    if (w && w->isVisible()) {
      return true;
    }
  }
  return false;
}

void TForm1::Timer1Timer() {
  clock_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  // The caption reads Minimize while the launcher or any workflow window is visible, and Show
  // otherwise.
  show1_->setText(rt(anyWorkflowVisible() ? "rt.minimize" : "rt.show"));
}

void TForm1::Show1Click() {
  // An unknown code in Part, or no registry, falls back to the launcher.
  QWidget* w = windowOf(codeOfPart(part()));
  if (!w) {
    w = this;
  }
  // Acts on the active window itself, so a stale caption between clock ticks cannot invert it.
  if (w->isVisible() && !w->isMinimized()) {
    w->hide();
  } else {
    // showNormal restores a minimised window before it is raised.
    w->showNormal();
    showWindow(w);
  }
  Timer1Timer();
}

void TForm1::updateDriveActions() {
  const QString drive = peers_.currentDrive ? peers_.currentDrive() : QString();
  // With no drive selected, any busy drive disables both items; otherwise only the selected drive
  // counts.
  const bool busy = drive.isEmpty() ? DriveUse::instance().anyInUse() : DriveUse::instance().inUse(drive);
  checkDisc1_->setEnabled(!busy);
  ejectDisc1_->setEnabled(!busy);
}

void TForm1::CheckDisc1Click() {
  const QString drive = peers_.currentDrive ? peers_.currentDrive() : QString();
  // Drive use is checked again at click time, in addition to the item's enabled state.
  if (DriveUse::instance().inUse(drive)) {
    return;
  }
  if (peers_.checkDisc) {
    peers_.checkDisc();
  }
}

void TForm1::setEjectItemLoads(bool loads) {
  ejectLoads_ = loads;
  ejectDisc1_->setText(rt(loads ? "rt.loadDisc" : "rt.ejectDisc"));
}

void TForm1::EjectDisc1Click() {
  const QString drive = peers_.currentDrive ? peers_.currentDrive() : QString();
  if (DriveUse::instance().inUse(drive) || !peers_.ejectOrLoad) {
    return;
  }
  // The caption changes only when the drive did what was asked.
  const bool eject = !ejectLoads_;
  // true flips the item, so after an eject it reads Load. false leaves the caption for the service
  // to set through setEjectItemLoads.
  if (peers_.ejectOrLoad(eject)) {
    setEjectItemLoads(eject);
  }
}

void TForm1::MinimizetoTray1Click() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else {
    showMinimized(); // without a tray a hidden launcher could not be brought back
  }
}

void TForm1::CreateShortcutonDesktop1Click() {
  // Passes the desktop folder, this executable's path and the home folder; an empty result means
  // the shortcut was made.
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString error =
      createDesktopShortcut(desktop, QCoreApplication::applicationFilePath(), QDir::homePath());
  if (!error.isEmpty()) {
    dialogs().warn(this, windowTitle(), rt("rt.shortcutFailed").arg(error));
  }
}

} // namespace vantor::app
