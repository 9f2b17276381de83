#include "app/app_test.h"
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
#include <QTest>
#include <QToolButton>

namespace vantor::app {
namespace {

class SettingsWindowTest : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    w = std::make_unique<TfrmSettings>();
  }
  void TearDown() override {
    w.reset();
    AppTest::TearDown();
  }

  template <typename T> T *child(const char *name) {
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  QCheckBox *box(const char *name) { return child<QCheckBox>(name); }
  void click(const char *name) { child<QAbstractButton>(name)->click(); }

  QStringList settingsLines() {
    QFile f(QString::fromStdString(platform::settingsFilePath().string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  std::unique_ptr<TfrmSettings> w;
};

TEST_F(SettingsWindowTest, DesignDefaultsAndHints) {
  EXPECT_EQ(w->windowTitle(), "Orvella Vantor Settings ");
  EXPECT_TRUE(box("cJoliet")->isChecked());
  EXPECT_EQ(box("cJoliet")->toolTip(), "Long File Name");
  EXPECT_EQ(box("cPathInfo")->checkState(), Qt::PartiallyChecked);
  EXPECT_TRUE(box("CheckBox2")->isChecked());
  EXPECT_FALSE(box("CheckBox3")->isChecked());
  EXPECT_FALSE(child<QLineEdit>("eSession")->isEnabled());
  EXPECT_EQ(child<QLineEdit>("eSession")->toolTip(), "Session Number to Import; for Last Session enter -1");
  EXPECT_EQ(child<QGroupBox>("GroupBox2")->toolTip(), "RightClick on item for help (Only in english at the moment)");
  EXPECT_EQ(child<QLabel>("Label8")->text(), " 2 MB");
  EXPECT_EQ(child<QLabel>("lType")->text(), "N/A");
  EXPECT_EQ(child<QLineEdit>("Code")->text(), "0");
  EXPECT_EQ(child<QComboBox>("ColumnComboBox1")->count(), 13);
  EXPECT_EQ(child<QComboBox>("ColumnComboBox1")->itemText(9), "Chinese (simplified) (Not Finished)");
}

} // namespace
} // namespace vantor::app
