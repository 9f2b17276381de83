/*
 * Tests TfrmSettings by reaching its child controls through their object names. The tests check
 * what the controls show, which messages, notices and file dialogs the fixture's dialogs recorded,
 * and what lands in the settings text file and the registry key. Restoring, saving and closing are
 * started either by calling the window's methods or by clicking its tool buttons, so both paths
 * run through the same checks. Every test gets a freshly built window.
 */
#include "app/app_test.h"
#include "app/options/settings_registry.h"
#include "app/settings/frm_settings.h"
#include "platform/app_paths.h"
#include "platform/registry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace vantor::app {
namespace {

class SettingsWindowTest : public test::AppTest {
protected:
  // The window is built after AppTest::SetUp and destroyed before AppTest::TearDown, so it exists
  // only while the base fixture's environment is in place.
  void SetUp() override {
    AppTest::SetUp();
    w = std::make_unique<TfrmSettings>();
  }
  void TearDown() override {
    w.reset();
    AppTest::TearDown();
  }

  // A missing name records a failure that carries the name, but still returns null, so callers
  // that use the pointer need the name to exist.
  template <typename T> T *child(const char *name) {
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  QCheckBox *box(const char *name) { return child<QCheckBox>(name); }
  // QAbstractButton::click toggles checkable buttons and emits clicked, so the handlers tied to
  // clicks run; setChecked would skip them.
  void click(const char *name) { child<QAbstractButton>(name)->click(); }

  // A missing file gives an empty list. The empty piece after the final newline is dropped, so a
  // file of 27 newline-terminated lines yields 27 entries.
  QStringList settingsLines() {
    QFile f(QString::fromStdString(platform::settingsFilePath().string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  // Every message and notice shown, in order of kind (messages first).
  QStringList shown() {
    QStringList out = dialogs.texts();
    for (const auto &n : dialogs.notices) out << n.text;
    return out;
  }
  // Empties both records so that a loop pass sees only what its own click raised; fileTitles is
  // left as it is.
  void clearShown() {
    dialogs.asked.clear();
    dialogs.notices.clear();
  }

  // Rebuilt for every test, so no control state carries over from one test to the next.
  std::unique_ptr<TfrmSettings> w;
};

// Checks the window as constructed, before any restore: cPathInfo starts partially checked and the
// cache label reads 2 MB, and the next test shows a restore changing both.
TEST_F(SettingsWindowTest, DesignDefaultsAndHints) {
  EXPECT_EQ(w->windowTitle(), "Orvella Vantor Settings ");
  EXPECT_TRUE(box("cJoliet")->isChecked());
  EXPECT_EQ(box("cJoliet")->toolTip(), "Long File Name");
  EXPECT_EQ(box("cPathInfo")->checkState(), Qt::PartiallyChecked);
  EXPECT_TRUE(box("CheckBox2")->isChecked());
  EXPECT_FALSE(box("CheckBox3")->isChecked());
  EXPECT_FALSE(child<QLineEdit>("eSession")->isEnabled());
  EXPECT_EQ(child<QLineEdit>("eSession")->toolTip(), "Session Number to Import; for Last Session enter -1");
  EXPECT_EQ(child<QGroupBox>("GroupBox2")->toolTip(),
            "RightClick on item for help (Only in english at the moment)");
  EXPECT_EQ(child<QLabel>("Label8")->text(), " 2 MB");
  EXPECT_EQ(child<QLabel>("lType")->text(), "N/A");
  EXPECT_EQ(child<QLineEdit>("Code")->text(), "0");
  // Thirteen entries, one per language index 0 to 12; index 9 keeps its "(Not Finished)" suffix.
  EXPECT_EQ(child<QComboBox>("ColumnComboBox1")->count(), 13);
  EXPECT_EQ(child<QComboBox>("ColumnComboBox1")->itemText(9), "Chinese (simplified) (Not Finished)");
}

// With nothing stored yet, restoring creates the registry key with BUILD 0.9 and fills the
// controls with defaults, without raising any message, notice or file dialog.
TEST_F(SettingsWindowTest, FirstStartCreatesTheKeyAndShowsItsDefaults) {
  w->RestoreSettings();
  auto key = platform::RegistryKey::open(kSettingsKeyPath);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readString("BUILD"), "0.9");
  // The key is backed by a file under the test's config folder, so the file's existence shows the
  // key was created.
  EXPECT_TRUE(QFile::exists(path("config/vantor/registry/SOFTWARE/ORVELLA_VANTOR5.key")));
  for (const char *on :
       {"cJoliet", "cUnderrunProtection", "cQuickSaveISO", "cOPC", "chkEraseQuick", "CheckBox2"})
    EXPECT_TRUE(box(on)->isChecked()) << on;
  for (const char *off :
       {"cImportSession", "cTestWrite", "cArchiveOnly", "cBootable", "CheckBox3", "chkAudio"})
    EXPECT_FALSE(box(off)->isChecked()) << off;
  EXPECT_EQ(box("cPathInfo")->checkState(), Qt::Checked);
  EXPECT_EQ(child<QLineEdit>("edtSilence")->text(), "450");
  EXPECT_EQ(child<QScrollBar>("sCacheSize")->value(), 8);
  EXPECT_EQ(child<QLabel>("Label8")->text(), " 8 MB");
  EXPECT_EQ(child<QLineEdit>("eSession")->text(), "-1");
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_TRUE(dialogs.fileTitles.isEmpty());
}

TEST_F(SettingsWindowTest, RestoringAppliesStoredValuesWithoutRunningHandlers) {
  // A stored bootable disc with its image, an import session and a language: no dialog may open, and the
  // language routine runs once.
  {
    SettingsValues v;
    v.cBootable = true;
    v.lblBootable = "/srv/boot.img";
    v.cImportSession = true;
    v.eSession = "3";
    v.sCacheSize = 9;
    v.ColumnComboBox1 = 5;
    // A separate store on the same config and cache folders writes these values, and it is gone at
    // the closing brace before the window restores.
    SettingsStore(path("config/vantor").toStdString(), path("cache").toStdString(), {}).SaveSettings(v);
  }
  // Created after the save, so it counts only the language changes that the restore itself makes.
  QSignalSpy changes(&CurrentLanguage::instance(), &CurrentLanguage::changed);
  w->RestoreSettings();
  // Clicking cBootable would open the boot image dialog (see BootImageAndTemporaryFolderDialogs);
  // a restore must check the box without running that handler.
  EXPECT_TRUE(dialogs.fileTitles.isEmpty()) << "loading opened the boot image dialog";
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_TRUE(box("cBootable")->isChecked());
  EXPECT_EQ(child<QLabel>("lblBootable")->text(), "/srv/boot.img");
  // eSession is enabled because the restored cImportSession is on.
  EXPECT_TRUE(child<QLineEdit>("eSession")->isEnabled());
  EXPECT_EQ(child<QLabel>("Label8")->text(), " 9 MB");
  // The registry names English, the file German: one routine each, none from the box index.
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(CurrentLanguage::instance().language(), Language::German);
  EXPECT_EQ(child<QComboBox>("ColumnComboBox1")->currentIndex(), 5);
}

TEST_F(SettingsWindowTest, EveryLanguageIsRestoredFromEitherStore) {
  for (int index = 0; index < kLanguageCount; ++index) {
    const Language language = *languageFromIndex(index);
    const LanguageInfo &info = languageInfo(language);
    // Preselects a different language (Polish for index 0, English otherwise), so the check can
    // only pass if the restore changed it.
    CurrentLanguage::instance().select(index == 0 ? Language::Polish : Language::English);

    // Removing the file leaves the registry as the only source for this first restore.
    QFile::remove(QString::fromStdString(platform::settingsFilePath().string()));
    auto key = platform::RegistryKey::openOrCreate(kSettingsKeyPath);
    // BUILD is written as well, because a key without it is reset to defaults and LANGUAGE would
    // be lost (see the store tests).
    key->writeString("BUILD", "0.9");
    key->writeString("LANGUAGE", info.storedName);
    w->RestoreSettings();
    EXPECT_EQ(CurrentLanguage::instance().language(), language) << info.storedName;
    EXPECT_EQ(child<QComboBox>("ColumnComboBox1")->currentIndex(), index);
    EXPECT_TRUE(w->findChild<QAction *>(QLatin1String(info.menuItem))->isChecked()) << info.menuItem;

    box("CheckBox2")->click();
    w->SaveSettings();
    EXPECT_EQ(settingsLines().value(21), QString::number(index));
    // An unknown name makes the registry yield no language, so the next restore can only take the
    // language from the file.
    key->writeString("LANGUAGE", "Klingon");
    CurrentLanguage::instance().select(index == 0 ? Language::Polish : Language::English);
    w->RestoreSettings();
    EXPECT_EQ(CurrentLanguage::instance().language(), language) << "line " << index;
  }
}

// ToolButton1 saves to the chosen store. It first writes the 27-line text file; after CheckBox3 is
// chosen, it writes the registry key and removes the file.
TEST_F(SettingsWindowTest, SaveWritesTheChosenStore) {
  w->RestoreSettings();
  box("cTestWrite")->click();
  child<QScrollBar>("sCacheSize")->setValue(32);
  click("ToolButton1");
  QStringList lines = settingsLines();
  ASSERT_EQ(lines.size(), 27);
  EXPECT_EQ(lines[6], "Checked");
  EXPECT_EQ(lines[19], "32");
  EXPECT_EQ(lines[24], "checkbox2");

  click("CheckBox3");
  // CheckBox2 and CheckBox3 are exclusive: choosing one unchecks the other.
  EXPECT_FALSE(box("CheckBox2")->isChecked());
  click("CheckBox3"); // clicking the chosen store again keeps it chosen
  EXPECT_TRUE(box("CheckBox3")->isChecked());
  click("ToolButton1");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(platform::settingsFilePath().string())));
  auto key = platform::RegistryKey::open(kSettingsKeyPath);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readString("SAVE"), "checkbox3");
  EXPECT_EQ(key->readString("TESTWRITE"), "TRUE");
  // The registry keeps booleans as TRUE or FALSE strings and the cache size as an integer.
  EXPECT_EQ(key->readInteger("CACHE"), 32);

  // The registry store keeps its key at close; the text store drops it.
  w->RemoveRegistryKey();
  EXPECT_TRUE(platform::RegistryKey::exists(kSettingsKeyPath));
  click("CheckBox2");
  w->RemoveRegistryKey();
  EXPECT_FALSE(platform::RegistryKey::exists(kSettingsKeyPath));
}

// ToolButton2 hides the settings window and shows the window registered under the text of Code.
// Codes with no registered window, such as 0 and 9, show none. Each close resets Code to 1.
TEST_F(SettingsWindowTest, CloseReturnsToTheWindowNamedByCode) {
  QWidget launcher, music, data, copy;
  w->setReturnWindow("1", &launcher);
  w->setReturnWindow("2", &music);
  w->setReturnWindow("3", &data);
  w->setReturnWindow("4", &copy);
  const std::pair<const char *, QWidget *> cases[] = {{"1", &launcher}, {"2", &music},  {"3", &data},
                                                      {"4", &copy},     {"0", nullptr}, {"9", nullptr}};
  for (auto [code, expected] : cases) {
    // All target windows are hidden first, so only the window shown by this close can be visible.
    for (QWidget *other : {&launcher, &music, &data, &copy}) other->hide();
    child<QLineEdit>("Code")->setText(code);
    w->show();
    click("ToolButton2");
    EXPECT_FALSE(w->isVisible()) << code;
    for (QWidget *other : {&launcher, &music, &data, &copy})
      EXPECT_EQ(other->isVisible(), other == expected) << code;
    EXPECT_EQ(child<QLineEdit>("Code")->text(), "1");
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(platform::settingsFilePath().string())))
      << "closing saves nothing";
}

// Both ToolButton1 (save) and ToolButton2 (close) check eSession first. With import off, the text
// is ignored and the session is 0. With import on, a 0, even with a leading space, is taken with a
// plain notice, while -1 and 7 pass silently. An empty text or a lone minus is refused with the
// range message.
TEST_F(SettingsWindowTest, SessionCheck) {
  struct Case {
    bool import;
    const char *text;
    int session; // SessionToImport afterwards, -99 when the check refused
    const char *message;
  };
  const Case cases[] = {
      {false, "5", 0, nullptr},
      {false, "0", 0, nullptr},
      {true, "0", 0, "Session to import; Zero means not to import any session"},
      {true, " 0", 0, "Session to import; Zero means not to import any session"},
      {true, "-1", -1, nullptr},
      {true, "7", 7, nullptr},
      {true, "", -99, "The session to import must be a number from -1 (the last session) to 99."},
      {true, "-", -99, "The session to import must be a number from -1 (the last session) to 99."},
  };
  for (const Case &c : cases) {
    for (const char *button : {"ToolButton1", "ToolButton2"}) {
      clearShown();
      // Removing the file means its presence after ToolButton1 shows whether this click saved.
      QFile::remove(QString::fromStdString(platform::settingsFilePath().string()));
      w->show();
      // Clicking only when the state differs brings cImportSession to the case's value through its
      // handler, which also sets whether eSession is enabled.
      if (box("cImportSession")->isChecked() != c.import) box("cImportSession")->click();
      EXPECT_EQ(child<QLineEdit>("eSession")->isEnabled(), c.import);
      child<QLineEdit>("eSession")->setText(c.text);
      click(button);
      const bool refused = c.session == -99;
      EXPECT_EQ(shown(), c.message ? QStringList{c.message} : QStringList{}) << button << c.text;
      if (c.message && !refused) {
        EXPECT_EQ(dialogs.notices.value(0).style, NoticeStyle::Plain);
      }
      if (!refused) {
        EXPECT_EQ(w->SessionToImport(), c.session) << button << c.text;
      }
      // A refused check stops both actions: saving writes no file, and closing leaves the window
      // visible.
      if (std::string_view(button) == "ToolButton1")
        EXPECT_EQ(QFile::exists(QString::fromStdString(platform::settingsFilePath().string())), !refused);
      else
        EXPECT_EQ(w->isVisible(), refused) << c.text;
    }
  }
}

// Checking cBootable asks for an image through a dialog titled Bootable Image and shows the chosen
// path. The temporary folder button fills dirTempISO the same way.
TEST_F(SettingsWindowTest, BootImageAndTemporaryFolderDialogs) {
  // Each dialog takes one queued answer. An empty list makes the fake return an empty path, which
  // the window treats as a cancel.
  dialogs.fileAnswers.enqueue({"/images/boot.img"});
  click("cBootable");
  EXPECT_TRUE(box("cBootable")->isChecked());
  EXPECT_EQ(child<QLabel>("lblBootable")->text(), "/images/boot.img");
  EXPECT_EQ(dialogs.fileTitles, QStringList{"Bootable Image"});

  // Only checking the box opens the dialog; the count of recorded titles stays at 1.
  click("cBootable"); // unchecking asks nothing
  EXPECT_FALSE(box("cBootable")->isChecked());
  EXPECT_EQ(dialogs.fileTitles.size(), 1);

  dialogs.fileAnswers.enqueue({});
  click("cBootable");
  EXPECT_FALSE(box("cBootable")->isChecked()) << "cancelling leaves Bootable unchecked";
  // A cancel leaves the box unchecked and keeps the label from the earlier choice.
  EXPECT_EQ(child<QLabel>("lblBootable")->text(), "/images/boot.img");

  dialogs.fileAnswers.enqueue({"/var/tmp/images"});
  click("btnBrowseTempISO");
  EXPECT_EQ(child<QLineEdit>("dirTempISO")->text(), "/var/tmp/images");
  dialogs.fileAnswers.enqueue({});
  click("btnBrowseTempISO");
  EXPECT_EQ(child<QLineEdit>("dirTempISO")->text(), "/var/tmp/images") << "cancelling keeps the folder";
}

// The scroll bar runs from 2 to 64. Label8 shows the value padded to two characters plus " MB": 9
// gives " 9 MB", 64 gives "64 MB", and 100 is clamped to 64 by the scroll bar.
TEST_F(SettingsWindowTest, CacheLabelFollowsTheScrollBar) {
  auto *cache = child<QScrollBar>("sCacheSize");
  EXPECT_EQ(cache->minimum(), 2);
  EXPECT_EQ(cache->maximum(), 64);
  for (auto [position, text] : {std::pair{9, " 9 MB"}, {64, "64 MB"}, {100, "64 MB"}, {2, " 2 MB"}}) {
    cache->setValue(position);
    EXPECT_EQ(child<QLabel>("Label8")->text(), text);
  }
  // One single step from 2 gives 3, and the label follows it as it does for setValue.
  cache->triggerAction(QAbstractSlider::SliderSingleStepAdd); // as an arrow click does
  EXPECT_EQ(child<QLabel>("Label8")->text(), " 3 MB");
}

TEST_F(SettingsWindowTest, LanguageBoxAndMenuReTextTheWindow) {
  auto *languages = child<QComboBox>("ColumnComboBox1");
  QSignalSpy changes(&CurrentLanguage::instance(), &CurrentLanguage::changed);
  // Only activated, which a user's choice emits, selects a language; setCurrentIndex changes the
  // box alone.
  languages->setCurrentIndex(5); // a value change alone selects nothing
  EXPECT_EQ(changes.count(), 0);
  emit languages->activated(5);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(CurrentLanguage::instance().language(), Language::German);
  EXPECT_EQ(w->windowTitle(), "Orvella Vantor Einstellungen ");
  EXPECT_EQ(child<QGroupBox>("GroupBox7")->title(), "Einstellungen speichern in:");
  EXPECT_EQ(child<QAbstractButton>("ToolButton1")->text(), "&Einstellungen speichern");
  EXPECT_EQ(box("cJoliet")->toolTip(), "Lange Dateinamen");
  EXPECT_TRUE(w->findChild<QAction *>("German1")->isChecked());

  // The menu and the box stay in step: the Frensh1 action moves the box to index 2 and unchecks
  // German1.
  w->findChild<QAction *>("Frensh1")->trigger();
  EXPECT_EQ(languages->currentIndex(), 2);
  EXPECT_FALSE(w->findChild<QAction *>("German1")->isChecked());
  EXPECT_EQ(box("CheckBox2")->text(), "Fichier texte");

  // Clicking the chosen item keeps it chosen.
  w->findChild<QAction *>("Frensh1")->trigger();
  EXPECT_TRUE(w->findChild<QAction *>("Frensh1")->isChecked());

  // Activating index 0 brings back the English texts.
  emit languages->activated(0);
  EXPECT_EQ(box("CheckBox2")->text(), "Text File");
  EXPECT_EQ(w->windowTitle(), "Orvella Vantor Settings ");
}

TEST_F(SettingsWindowTest, RightAndMiddlePressesShowHelpLeftPressesNothing) {
  w->show();
  // A left click on the indicator toggles cJoliet off, since it starts checked, and shows no help.
  QTest::mouseClick(box("cJoliet"), Qt::LeftButton, {}, QPoint(6, box("cJoliet")->height() / 2));
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_FALSE(box("cJoliet")->isChecked());
  // Right and middle presses on a control that has help raise a tinted notice with that control's
  // text.
  QTest::mousePress(box("cJoliet"), Qt::RightButton);
  ASSERT_EQ(shown().size(), 1);
  EXPECT_TRUE(shown()[0].startsWith("This property is used to set Joliet Support to the CD.\nIf it"));
  EXPECT_EQ(dialogs.notices.value(0).style, NoticeStyle::Tinted);
  QTest::mousePress(child<QLineEdit>("dirTempISO"), Qt::MiddleButton);
  ASSERT_EQ(shown().size(), 2);
  EXPECT_TRUE(shown()[1].startsWith("In this field you must select where the temporary folder,"));
  // Group boxes carry help of their own; the press lands at (4, 4) inside the group box itself.
  QTest::mousePress(child<QGroupBox>("GroupBox4"), Qt::RightButton, {}, QPoint(4, 4));
  ASSERT_EQ(shown().size(), 3);
  EXPECT_TRUE(shown()[2].endsWith("For CD burning a value of 8 is normal, and for DVD burning 32"));
  QTest::mousePress(child<QLabel>("lType"), Qt::RightButton);
  EXPECT_EQ(shown().size(), 3) << "a control without help";

  // The burn options dialog's controls get their help once they are handed over.
  QCheckBox eject;
  eject.setObjectName("cEject");
  // Only the eject slot is filled; the other four peers may be null.
  w->setPeerControls({&eject, nullptr, nullptr, nullptr, nullptr});
  QTest::mousePress(&eject, Qt::RightButton);
  ASSERT_EQ(shown().size(), 4);
  EXPECT_TRUE(shown()[3].startsWith("This property is used to let the burner"));
}

// setPeerControls takes the controls of other windows in the order eject, close disc, volume,
// speed and copy drives. Values restored before the hand-over are applied to them when they are
// handed over.
TEST_F(SettingsWindowTest, PeerControlsAndDriveIndexes) {
  QCheckBox eject, closeDisc;
  QLineEdit volume;
  QComboBox speed, copyDrives;
  speed.addItems({"Max", "24x", "16x"});
  copyDrives.addItems({"vsr0: Virtual", "vsr1: Virtual"});
  w->RestoreSettings(); // registry defaults before the windows exist: eject and close disc on
  w->setPeerControls({&eject, &closeDisc, &volume, &speed, &copyDrives});
  EXPECT_TRUE(eject.isChecked());
  EXPECT_TRUE(closeDisc.isChecked());
  EXPECT_EQ(volume.text(), "MyVolume");

  // Settings.dat's defaults name drive 1 and copy drive 1; with one drive listed the first is taken.
  QSignalSpy driveChanges(child<QComboBox>("cbDrives"), &QComboBox::currentIndexChanged);
  // The defaults name drive 1, which is out of range with one drive listed, so the box takes index
  // 0.
  w->setDriveList({"vsr0: Virtual Writer"});
  eject.setChecked(false);
  speed.setCurrentIndex(2);
  volume.setText("Backup 7");
  w->SaveSettings();
  QStringList lines = settingsLines();
  ASSERT_EQ(lines.size(), 27);
  EXPECT_EQ(lines[0], "0");
  EXPECT_EQ(lines[1], "2");
  EXPECT_EQ(lines[7], "Unchecked");
  EXPECT_EQ(lines[15], "Backup 7");
  EXPECT_EQ(lines[22], "0");

  // Indexes 5 and 7 are past the one drive and three speeds, so loading falls back to index 0 for
  // both boxes.
  lines[0] = "5";
  lines[1] = "7";
  QFile f(QString::fromStdString(platform::settingsFilePath().string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write((lines.join('\n') + '\n').toUtf8());
  f.close();
  w->LoadTextSettings();
  EXPECT_EQ(child<QComboBox>("cbDrives")->currentIndex(), 0);
  EXPECT_EQ(speed.currentIndex(), 0);
  EXPECT_EQ(driveChanges.count(), 0) << "stored indexes run no drive change";
}

} // namespace
} // namespace vantor::app
