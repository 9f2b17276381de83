#include "app/app_test.h"
#include "app/audiodisc/frm_audio_burn.h"
#include "app/backup/frm_backup_burn.h"
#include "app/core/working_files.h"
#include "app/cover/frm_cover.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/datadisc/frm_select.h"
#include "app/discview/frm_clone.h"
#include "app/drives/drive_use.h"
#include "app/launcher/desktop_shortcut.h"
#include "app/launcher/form1.h"
#include "app/launcher/form9.h"
#include "app/launcher/frm_convert.h"
#include "app/settings/frm_settings.h"
#include "app/shell/app_windows.h"
#include "platform/registry.h"
#include "platform/speech.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace vantor::app;

namespace {

class RecordingSpeech final : public vantor::platform::Speech {
public:
  void say(const std::string& phrase) override { phrases.push_back(phrase); }
  std::vector<std::string> phrases;
};

class LauncherTest : public vantor::test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    vantor::platform::setSpeech(&speech);
    windows = std::make_unique<AppWindows>();
    launcher = windows->form1.get();
  }
  void TearDown() override {
    windows.reset();
    vantor::platform::setSpeech(nullptr);
    AppTest::TearDown();
  }
  template <class T> T* child(const char* name) const {
    T* found = launcher->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString pane() const { return child<QLabel>("Memo1")->text(); }
  // Speech is on when the settings window has the box (and it is checked).
  void enableSpeech() {
    if (auto* audio = windows->frmSettings->findChild<QCheckBox*>(QStringLiteral("chkAudio"))) {
      audio->setChecked(true);
    } else {
      auto* box = new QCheckBox(windows->frmSettings.get());
      box->setObjectName(QStringLiteral("chkAudio"));
      box->setChecked(true);
    }
  }

  RecordingSpeech speech;
  std::unique_ptr<AppWindows> windows;
  TForm1* launcher = nullptr;
};

const QString kWelcome = QStringLiteral("Welcome to Vantor Version 5.0! What can i do for you today?");

TEST_F(LauncherTest, FirstShowGreetsAndSetsThePart) {
  launcher->show();
  EXPECT_EQ(pane(), kWelcome);
  EXPECT_EQ(launcher->part(), "1");
  EXPECT_EQ(launcher->paneTop(), 190);
  EXPECT_EQ(launcher->windowTitle(), "Orvella Vantor v. 5.0 Pro");
  EXPECT_EQ(child<QMenu>("File1")->title(), "&File");
  EXPECT_GE(child<QWidget>("Image1")->y(), child<QMenuBar>("MainMenu1")->height());
  EXPECT_FALSE(child<QLabel>("Label2")->text().isEmpty()); // the clock runs
}

// The hover table, including the disabled button: the mouse really moves over each.
TEST_F(LauncherTest, HoverDescriptionsFollowTheMouse) {
  const struct {
    const char* button;
    int top;
    const char* text;
    bool enabled;
  } rows[] = {
      {"ToolButton4", 50, "Create a new Data CD/DVD", true},
      {"ToolButton5", 70, "Create a new Music/Audio CD to use with your home/car stereo", true},
      {"ToolButton6", 115, "Create and/or burn a ISO CD/DVD", true},
      {"ToolButton1", 160, "Direct copy a CD/DVD", true},
      {"ToolButton7", 190, "Create a standard Backup CD/DVD", true},
      {"ToolButton2", 227, "Build and Burn UDF image files on CD/DVD", true},
      {"ToolButton3", 267, "Convert your video files to DVD/VCD", false},
      {"ToolButton9", 304, "Create and print Cover to your CD/DVD", true},
      {"ToolButton8", 350, "Enter burner settings", true},
      {"ToolButton10", 388, "Close this application", true},
  };
  launcher->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher));
  for (const auto& row : rows) {
    auto* button = child<QToolButton>(row.button);
    EXPECT_EQ(button->isEnabled(), row.enabled) << row.button;
    QTest::mouseMove(button, button->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane() == row.text; }, 2000))
        << row.button << ": " << pane().toStdString();
    EXPECT_EQ(launcher->paneTop(), row.top) << row.button;
  }
  QTest::mouseMove(child<QWidget>("Image1"), QPoint(5, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return pane() == kWelcome; }, 2000));
  EXPECT_EQ(launcher->paneTop(), 190);
}

// Each button: the window it shows, the Part code, the launcher hidden, the phrase spoken.
TEST_F(LauncherTest, ButtonsOpenTheirWindows) {
  const struct {
    const char* button;
    std::function<QWidget*()> window;
    const char* part;
    const char* phrase;
  } rows[] = {
      {"ToolButton4", [&] { return (QWidget*)windows->frmDataBurn.get(); }, "3", "OK, opening data burner"},
      {"ToolButton5", [&] { return (QWidget*)windows->frmAudioBurn.get(); }, "5", "OK, opening music burner"},
      {"ToolButton6", [&] { return (QWidget*)windows->frmDataBurn.get(); }, "4", "OK, opening iso burner"},
      {"ToolButton1", [&] { return (QWidget*)windows->frmClone.get(); }, "6", "OK, opening Direct Copy."},
      {"ToolButton7", [&] { return (QWidget*)windows->frmBackupBurn.get(); }, "7",
       "OK, opening backup burner"},
      {"ToolButton9", [&] { return (QWidget*)windows->frmCover.get(); }, "8", "OK, please wait"},
      {"ToolButton8", [&] { return (QWidget*)windows->frmSettings.get(); }, "2", "OK, please wait"},
  };
  launcher->show(); // the first show loads the stored settings, speech off by default
  enableSpeech();
  for (const auto& row : rows) {
    launcher->show();
    speech.phrases.clear();
    child<QToolButton>(row.button)->click();
    QWidget* w = row.window();
    EXPECT_TRUE(w->isVisible()) << row.button;
    EXPECT_FALSE(launcher->isVisible()) << row.button;
    EXPECT_EQ(launcher->part(), row.part) << row.button;
    EXPECT_EQ(speech.phrases, std::vector<std::string>{row.phrase}) << row.button;
    w->hide();
  }
  auto* mode = windows->frmDataBurn->findChild<QLineEdit*>("EditType");
  launcher->show();
  child<QToolButton>("ToolButton4")->click();
  EXPECT_EQ(mode->text(), "");
  // The UDF button: the data window (not in ISO mode) with the burn options' UDF tree on.
  auto* udf = windows->frmSelect->findChild<QCheckBox*>("cUdf");
  ASSERT_TRUE(udf);
  udf->setChecked(false);
  windows->frmDataBurn->hide();
  launcher->show();
  speech.phrases.clear();
  child<QToolButton>("ToolButton2")->click();
  EXPECT_TRUE(windows->frmDataBurn->isVisible());
  EXPECT_EQ(mode->text(), "");
  EXPECT_EQ(launcher->part(), "3");
  EXPECT_TRUE(udf->isChecked());
  EXPECT_EQ(speech.phrases, std::vector<std::string>{"OK, opening UDF burner"});
  // The disabled button opens nothing.
  windows->frmDataBurn->hide();
  launcher->show();
  child<QToolButton>("ToolButton3")->click();
  EXPECT_TRUE(launcher->isVisible());
  EXPECT_FALSE(windows->frmConvert->isVisible());
}

// The tray's Show/Minimize acts on the window named by Part, whoever showed it.
TEST_F(LauncherTest, TrayShowMinimizeByPart) {
  auto* show1 = child<QAction>("Show1");
  launcher->show();
  launcher->Timer1Timer();
  EXPECT_EQ(show1->text(), "Minimize");
  show1->trigger();
  EXPECT_FALSE(launcher->isVisible());
  launcher->Timer1Timer();
  EXPECT_EQ(show1->text(), "Show");
  show1->trigger();
  EXPECT_TRUE(launcher->isVisible());

  child<QToolButton>("ToolButton5")->click(); // the music window: the Part code becomes 5
  launcher->Timer1Timer();
  EXPECT_EQ(show1->text(), "Minimize");
  show1->trigger();
  EXPECT_FALSE(windows->frmAudioBurn->isVisible());
  EXPECT_FALSE(launcher->isVisible());
  show1->trigger();
  EXPECT_TRUE(windows->frmAudioBurn->isVisible());

  // A window shown by someone else (the settings window returning) becomes the active one.
  windows->frmAudioBurn->hide();
  windows->frmBackupBurn->show();
  EXPECT_EQ(launcher->part(), "7");
  windows->frmDataBurn->findChild<QLineEdit*>("EditType")->setText("ISO");
  windows->frmDataBurn->show();
  EXPECT_EQ(launcher->part(), "4");
}

// The tray's drive commands: reachable from the File menu, refused while a job holds the
// drive, and the eject caption turns only after a command that worked.
TEST_F(LauncherTest, TrayDriveCommandsRespectDriveUse) {
  int checks = 0;
  std::vector<bool> ejects;
  bool succeed = false;
  LauncherPeers peers;
  peers.checkDisc = [&] { ++checks; };
  peers.ejectOrLoad = [&](bool eject) {
    ejects.push_back(eject);
    return succeed;
  };
  peers.currentDrive = [] { return QStringLiteral("vsr0"); };
  launcher->setPeers(peers);
  auto* check = child<QAction>("CheckDisc1");
  auto* eject = child<QAction>("EjectDisc1");
  EXPECT_TRUE(child<QMenu>("File1")->actions().contains(check));
  EXPECT_TRUE(child<QMenu>("File1")->actions().contains(eject));

  EXPECT_EQ(eject->text(), "Eject Disc");
  eject->trigger(); // the drive refuses: the caption stays
  EXPECT_EQ(eject->text(), "Eject Disc");
  succeed = true;
  eject->trigger();
  EXPECT_EQ(eject->text(), "Load Disc");
  eject->trigger();
  EXPECT_EQ(eject->text(), "Eject Disc");
  EXPECT_EQ(ejects, (std::vector<bool>{true, true, false}));

  {
    auto claim = DriveUse::instance().claim("vsr0", "Burn");
    ASSERT_TRUE(claim);
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(eject->isEnabled());
    launcher->CheckDisc1Click();
    launcher->EjectDisc1Click();
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(ejects.size(), 3u);
  }
  EXPECT_TRUE(check->isEnabled());
  check->trigger();
  EXPECT_EQ(checks, 1);
}

TEST_F(LauncherTest, ShortcutIsAnExecutableDesktopEntry) {
  child<QAction>("CreateShortcutonDesktop1")->trigger();
  QFile file(path("home/Desktop/Vantor CD-DVD-ISO Burner.desktop"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  for (const char* line : {"Type=Application\n", "Name=Vantor CD-DVD-ISO Burner\n", "Terminal=false\n"}) {
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
  }
  EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("Path=" + path("home") + "\n"));
  EXPECT_TRUE(file.permissions() & QFileDevice::ExeOwner);
  EXPECT_TRUE(dialogs.asked.isEmpty());

  // Paths with quotes, dollars and percent signs stay one literal argument.
  EXPECT_TRUE(desktopEntryText("/opt/a \"b\" $c 100%/vantor", "/h")
                  .contains("Exec=\"/opt/a \\\\\"b\\\\\" \\\\$c 100%%/vantor\"\n"));

  // No desktop folder: the user is told.
  QDir(path("home/Desktop")).removeRecursively();
  child<QAction>("CreateShortcutonDesktop1")->trigger();
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked[0].text.startsWith("The desktop shortcut could not be created"));
}

// Quitting: working files go from the cache folder only; the registry key goes with the text store.
TEST_F(LauncherTest, QuitCleansUp) {
  const QString cache = path("cache/vantor");
  QDir().mkpath(cache);
  const QStringList all = {"dvdcover.db", "front.jpg", "back.jpg", "temp.jpg", "covers.db", "mine.jpg"};
  for (const QString& name : all) {
    QFile f(cache + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(vantor::platform::RegistryKey::openOrCreate("SOFTWARE\\ORVELLA_VANTOR5"));
  auto* textStore = new QCheckBox(windows->frmSettings.get());
  textStore->setObjectName("CheckBox2");
  textStore->setChecked(true);
  launcher->show();
  enableSpeech();
  child<QToolButton>("ToolButton10")->click();
  EXPECT_FALSE(launcher->isVisible());
  EXPECT_EQ(speech.phrases.back(), "See you later");
  EXPECT_FALSE(vantor::platform::RegistryKey::exists("SOFTWARE\\ORVELLA_VANTOR5"));
  EXPECT_FALSE(QFile::exists(cache + "/covers.db"));
  removeWorkingFiles(workingFolder(), kQuitWorkingFiles); // what main does after the loop
  QStringList left = QDir(cache).entryList(QDir::Files);
  EXPECT_EQ(left, QStringList{"mine.jpg"});
}

// Quitting while a job holds a drive asks first; "No" keeps everything running, "Yes" cancels
// the job and waits for its completion before closing.
TEST_F(LauncherTest, QuitDuringAJobAsksAndWaitsForTheJob) {
  launcher->show();
  std::unique_ptr<DriveUse::Claim> claim;
  claim = DriveUse::instance().claim("vsr0", "Burn", [&] {
    QTimer::singleShot(50, [&] { claim.reset(); }); // the completion arrives later
  });
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  child<QAction>("Exit1")->trigger();
  EXPECT_TRUE(launcher->isVisible());
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked[0].text.contains("vsr0: Burn"));
  EXPECT_EQ(dialogs.asked[0].defaultButton, QMessageBox::No);
  EXPECT_TRUE(claim);

  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  launcher->close(); // the window manager's close button counts as Quit
  EXPECT_TRUE(QTest::qWaitFor([&] { return !launcher->isVisible(); }, 5000));
  EXPECT_FALSE(claim);
  EXPECT_FALSE(DriveUse::instance().anyInUse());
}

// A job that cannot stop (an erase) keeps the program waiting without a nested loop: the
// launcher says so and answers meanwhile; the program quits when the drive is free, or at
// once when told to quit again.
TEST_F(LauncherTest, QuitDuringAnEraseWaitsWithoutBlockingAndCanQuitAtOnce) {
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "quit again" : "erase ends");
    launcher->show();
    std::unique_ptr<DriveUse::Claim> claim = DriveUse::instance().claim("vsr0", "Erase", [] {});
    dialogs.messageAnswers.enqueue(QMessageBox::Yes);
    child<QAction>("Exit1")->trigger();
    EXPECT_TRUE(launcher->waitingToQuit());
    EXPECT_TRUE(launcher->isVisible()) << "the erase is left to finish";
    EXPECT_EQ(pane(),
              QStringLiteral("Waiting for 1 job(s) to end before quitting. Quit again to quit at once."));
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
    tick.start(5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return turns >= 5; }, 2000)) << "the event loop turns";
    EXPECT_TRUE(launcher->isVisible());
    if (again) {
      child<QAction>("Exit1")->trigger();
    } else {
      claim.reset(); // the erase has ended
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !launcher->isVisible(); }, 5000));
    EXPECT_EQ(dialogs.asked.size(), 1) << "asked once";
    claim.reset();
    dialogs.asked.clear();
    windows.reset();
    windows = std::make_unique<AppWindows>();
    launcher = windows->form1.get();
  }
}

// A recorder for the pages the Help menu opens.
class UrlRecorder : public QObject {
  Q_OBJECT
public:
  QStringList urls;
public slots:
  void open(const QUrl& url) { urls << url.toString(); }
};

TEST_F(LauncherTest, HelpItemsOpenTheirPagesAndAboutShowsItsWindow) {
  qputenv("VANTOR_WEB_BASE", "http://127.0.0.1:9/");
  UrlRecorder recorder;
  for (const char* scheme : {"http", "https"}) {
    QDesktopServices::setUrlHandler(scheme, &recorder, "open");
  }
  for (const char* item : {"OnlineHelp1", "VisitourSupportForum1", "Visitourhomepage1"}) {
    child<QAction>(item)->trigger();
  }
  for (const char* scheme : {"http", "https"}) {
    QDesktopServices::unsetUrlHandler(scheme);
  }
  qunsetenv("VANTOR_WEB_BASE");
  EXPECT_EQ(recorder.urls,
            (QStringList{"http://127.0.0.1:9/help/", "http://127.0.0.1:9/forum/", "http://127.0.0.1:9/"}));
  child<QAction>("About1")->trigger();
  EXPECT_TRUE(windows->form9->isVisible());
}

// The launcher takes its colours from the palette: under a dark theme every text stays
// readable against the window (contrast as WCAG measures it; 3:1 for the large description).
TEST_F(LauncherTest, ADarkPaletteKeepsTheTextsReadable) {
  const QPalette saved = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Link, QColor(0x7a, 0xb7, 0xff));
  QApplication::setPalette(dark);
  TForm1 themed; // made under the theme, as at start-up
  themed.show();
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const auto contrast = [&](const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  const QColor background = themed.palette().color(themed.backgroundRole());
  EXPECT_LT(luminance(background), 0.1) << "the launcher keeps a light background of its own";
  for (const char* name : {"Memo1", "Label1", "Label2"}) {
    auto* label = themed.findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    const double needed = QString(name) == "Memo1" ? 3.0 : 4.5;
    EXPECT_GE(contrast(label->palette().color(label->foregroundRole()), background), needed) << name;
  }
  for (auto* button : themed.findChildren<QToolButton*>()) {
    if (!button->isEnabled()) {
      continue; // a disabled control may be dimmed
    }
    EXPECT_GE(contrast(button->palette().color(QPalette::ButtonText), background), 4.5)
        << button->objectName().toStdString();
  }
  QApplication::setPalette(saved);
}

TEST_F(LauncherTest, MinimizeToTrayWithoutATrayKeepsTheWindowReachable) {
  launcher->show();
  child<QAction>("MinimizetoTray1")->trigger();
  // Offscreen has no tray: the launcher is minimized, not hidden.
  EXPECT_TRUE(launcher->isVisible());
  EXPECT_TRUE(launcher->isMinimized());
}

} // namespace

#include "launcher_test.moc"
