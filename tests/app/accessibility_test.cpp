// The windows as assistive tools and keyboard users meet them: through Qt's accessibility
// interfaces (what a screen reader reads) and through keys, not through object names.

#include "app/app_test.h"
#include "app/audiodisc/frm_audio_burn.h"
#include "app/core/accessible_windows.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/drives/drive_services.h"
#include "app/language/qt_translations.h"
#include "app/launcher/form1.h"
#include "app/settings/frm_settings.h"
#include "app/shell/app_windows.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <set>
#include <vector>

using namespace vantor::app;

namespace {

class AccessibilityTest : public vantor::test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    installAccessibleWindows();
    windows = std::make_unique<AppWindows>();
    launcher = windows->form1.get();
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* popup = qobject_cast<QMenu*>(w)) {
        popup->close();
      }
    }
    windows.reset();
    AppTest::TearDown();
  }

  // Every focusable control below the window, described by its role and path of names.
  static void focusableWithoutName(QAccessibleInterface* iface, const QString& path, QStringList& out) {
    for (int i = 0; i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      if (!child || child->state().invisible) {
        continue;
      }
      const QString name = child->text(QAccessible::Name).trimmed();
      const QString here = path + u'/' + (child->object() ? child->object()->objectName() : QString()) +
                           u'(' + QString::number(child->role(), 16) + u')';
      // The list itself needs a name; its rows and cells take their texts from the model.
      // Rows, cells and labels are texts themselves.
      const bool item = child->role() == QAccessible::StaticText || child->role() == QAccessible::ListItem ||
                        child->role() == QAccessible::Cell || child->role() == QAccessible::TreeItem ||
                        child->role() == QAccessible::Row || child->role() == QAccessible::ColumnHeader ||
                        child->role() == QAccessible::RowHeader;
      // "..." or an empty text tells a listener nothing.
      if (child->state().focusable && !item && !name.contains(QRegularExpression(QStringLiteral("\\w")))) {
        out << here;
      }
      focusableWithoutName(child, here, out);
    }
  }

  void activate(QWidget* w) {
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }

  std::unique_ptr<AppWindows> windows;
  TForm1* launcher = nullptr;
};

// Each window a user can reach: announced as a window or dialog with its title, and every
// control that takes the focus has a name (its text, its label or an accessible name).
TEST_F(AccessibilityTest, WindowsAreAnnouncedAndEveryFocusableControlHasAName) {
  std::vector<QWidget*> shown;
  std::set<QWidget*> seen;
  for (const WindowEntry& e : windows->registry().entries()) {
    QWidget* w = windows->registry().window(e.objectName);
    if (w && seen.insert(w).second) {
      shown.push_back(w);
    }
  }
  // The windows the settings window makes at each use (no drive here: empty figures).
  windows->frmSettings->showSessions({}, {});
  windows->frmSettings->ToolButton3Click();
  for (QWidget* w : windows->frmSettings->findChildren<QDialog*>()) {
    shown.push_back(w);
  }
  ASSERT_GE(shown.size(), 16u);
  // Windows still being built: placeholders for the controls other windows write into.
  const QStringList unfinished = {"frmConvert"};
  for (QWidget* w : shown) {
    if (unfinished.contains(w->objectName())) {
      continue;
    }
    SCOPED_TRACE(w->objectName().toStdString());
    w->show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->role() == QAccessible::Window || iface->role() == QAccessible::Dialog)
        << "role " << std::hex << iface->role();
    EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty());
    QStringList unnamed;
    focusableWithoutName(iface, w->objectName(), unnamed);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    w->hide();
  }
}

// Fields inside a group box are labelled by their own label, not by the group's title (a
// screen reader reads the first label relation); the session field, which has no label, has a
// name of its own.
TEST_F(AccessibilityTest, SettingsFieldsTakeTheirLabels) {
  const struct {
    const char* field;
    const char* label;
  } rows[] = {{"cbDrives", "Default Burner:"},
              {"ColumnComboBox1", "Language Selection:"},
              {"dirTempISO", "Temporary ISO folder placement:"},
              {"edtSilence", "Silence between tracks:"}};
  for (const auto& row : rows) {
    auto* w = windows->frmSettings->findChild<QWidget*>(row.field);
    ASSERT_NE(w, nullptr) << row.field;
    const auto labels = QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty()) << row.field;
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), row.label) << row.field;
  }
  auto* session = windows->frmSettings->findChild<QWidget*>("eSession");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(session)->text(QAccessible::Name), "Session to import");
}

// A window opened under a code carries the registry's caption as its title (the data window
// has two: data and ISO).
TEST_F(AccessibilityTest, WindowsOpenUnderTheirCodeWithTheirCaption) {
  const WindowRegistry& registry = windows->registry();
  for (const WindowCode code :
       {WindowCode::Launcher, WindowCode::Settings, WindowCode::Data, WindowCode::Iso}) {
    QWidget* w = registry.window(code);
    ASSERT_NE(w, nullptr);
    if (const WindowEntry* e = registry.entry(code); e->prepare) {
      e->prepare(w);
    }
    w->show();
    EXPECT_EQ(registry.codeOf(w), code);
    EXPECT_EQ(w->windowTitle(), registry.caption(code));
    EXPECT_FALSE(w->windowTitle().isEmpty());
    w->hide();
  }
  EXPECT_EQ(registry.caption(WindowCode::Iso), "Orvella Vantor (CD/DVD ISO Burner)");
}

// Tab reaches a launcher button and Enter or Space opens its window; Escape closes the
// settings window and brings the launcher back.
TEST_F(AccessibilityTest, TheLauncherWorksFromTheKeyboard) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    activate(launcher);
    auto* target = launcher->findChild<QToolButton*>("ToolButton8"); // Burner Settings
    for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : launcher, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), target);
    QTest::keyClick(target, key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->frmSettings->isVisible(); }, 2000));
    EXPECT_FALSE(launcher->isVisible());
    EXPECT_EQ(launcher->part(), "2");

    activate(windows->frmSettings.get());
    QTest::keyClick(windows->frmSettings.get(), Qt::Key_Escape);
    EXPECT_FALSE(windows->frmSettings->isVisible());
    EXPECT_TRUE(launcher->isVisible());
  }
}

// F10 and Alt+letter open the launcher's menus; Ctrl+Q quits from any window.
TEST_F(AccessibilityTest, MenusOpenFromTheKeyboardAndCtrlQQuits) {
  activate(launcher);
  auto* bar = launcher->findChild<QMenuBar*>("MainMenu1");
  auto* file = launcher->findChild<QMenu*>("File1");
  auto* help = launcher->findChild<QMenu*>("Help1");
  QTest::keyClick(launcher, Qt::Key_F10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
  EXPECT_EQ(bar->activeAction(), file->menuAction());
  QTest::keyClick(file, Qt::Key_Escape);
  QTest::keyClick(file, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); }, 2000));

  activate(launcher);
  QTest::keyClick(launcher, Qt::Key_H, Qt::AltModifier); // "&Help"
  ASSERT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }, 2000));
  help->close();

  // From a workflow window, with the launcher hidden: the launcher's Exit command.
  QSignalSpy exits(launcher->findChild<QAction*>("Exit1"), &QAction::triggered);
  launcher->hide();
  activate(windows->frmSettings.get());
  QTest::keyClick(windows->frmSettings.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(exits.count(), 1);
}

// Qt's own buttons follow the chosen language.
TEST_F(AccessibilityTest, StandardButtonsFollowTheLanguage) {
  QtTranslations qtTexts;
  const auto yesNo = [] {
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text() + u'/' + box.button(QMessageBox::No)->text();
  };
  EXPECT_EQ(yesNo(), "&Yes/&No");
  CurrentLanguage::instance().select(Language::German);
  EXPECT_EQ(qtTexts.loaded(), "qtbase_de") << "Debian package qt6-translations-l10n";
  EXPECT_EQ(yesNo(), "&Ja/&Nein");
  CurrentLanguage::instance().select(Language::English);
  EXPECT_EQ(yesNo(), "&Yes/&No");
}

// The music and data windows: Escape leaves them for the launcher, and in every language each
// of their tool bar buttons answers to an Alt+letter of its own.
TEST_F(AccessibilityTest, WorkflowWindowsCloseWithEscapeAndTheirButtonsHaveMnemonics) {
  const std::vector<QWidget*> workflows = {windows->frmDataBurn.get(), windows->frmAudioBurn.get()};
  for (QWidget* w : workflows) {
    SCOPED_TRACE(w->objectName().toStdString());
    launcher->hide();
    activate(w);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(launcher->isVisible());
  }
  for (int i = 0; i < kLanguageCount; ++i) {
    CurrentLanguage::instance().select(*languageFromIndex(i));
    for (QWidget* w : workflows) {
      SCOPED_TRACE((w->objectName() + u' ' + QString::fromLatin1(languageInfo(*languageFromIndex(i)).code))
                       .toStdString());
      std::set<int> keys;
      for (auto* button : w->findChildren<QToolButton*>()) {
        if (button->objectName().isEmpty() || !button->isVisibleTo(w) || button->text().isEmpty()) {
          continue;
        }
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        EXPECT_FALSE(key.isEmpty()) << button->text().toStdString();
        if (!key.isEmpty()) {
          EXPECT_TRUE(keys.insert(key[0].toCombined()).second)
              << "taken twice: " << button->text().toStdString();
        }
      }
    }
  }
  CurrentLanguage::instance().select(Language::English);
}

} // namespace
