// The copy window on two virtual writers: a data disc (Rock Ridge, a boot image, a hidden
// file) copied directly, through an image and exactly, each copy read back by xorriso; a
// folder copied as the root of the disc; a copy on one drive with the blank disc put in when
// the window asks; and Eject with a locked tray and with no disc.

#include "app/datadisc/frm_data_burn.h"
#include "app/discview/drive_fixture.h"
#include "app/discview/frm_clone.h"
#include "peer_tools.h"
#include "vbus/medium_admin.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <random>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CloneWindowTest : public DriveWindowsTest {
protected:
  void SetUp() override {
    DriveWindowsTest::SetUp();
    ASSERT_TRUE(peer("xorriso"));
    makeBus({{}, {}});
    tree = path(QStringLiteral("tree")).toStdString();
    std::mt19937 gen(11);
    for (int i = 0; i < 40; ++i) {
      const fs::path folder = tree / ("folder" + std::to_string(i % 3)) / ("sub" + std::to_string(i % 2));
      fs::create_directories(folder);
      std::ofstream out(folder / ("file " + std::to_string(i) + ".dat"), std::ios::binary);
      std::string bytes(static_cast<size_t>(gen() % 20000), '\0');
      for (auto& c : bytes) c = static_cast<char>(gen());
      out << bytes;
    }
    std::ofstream(tree / ".hidden") << "a hidden file at the root\n";
    std::ofstream(tree / "readme.txt") << "a file at the root\n";
    fs::create_directories(tree / "boot");
    std::ofstream(tree / "boot" / "boot.img", std::ios::binary) << std::string(2048, '\x42');
    iso = path(QStringLiteral("source.iso")).toStdString();
    ASSERT_EQ(
        sh("xorriso -as mkisofs -R -J -V SOURCE_DISC -b boot/boot.img -no-emul-boot -boot-load-size 4 -o " +
           iso.string() + " " + tree.string()),
        0);
  }

  void putIn(uint8_t target, std::optional<fs::path> image = {}) {
    vbus::InsertOptions o;
    o.kind = vbus::MediumKind::CdR80;
    if (image) {
      o.image = image;
      o.state = vbus::DiscState::Closed;
    }
    vbus::insertMedium(device(target), o, vbus::Removal::Force);
  }

  // The program's windows and the copy window, its boxes filled with the two writers.
  void openClone() {
    openWindows();
    clone = windows->frmClone.get();
    clone->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo("Drives")->count() == 2; }, 20000));
  }

  QComboBox* combo(const char* name) const { return clone->findChild<QComboBox*>(QLatin1String(name)); }
  QString status() const { return label(clone, "StatusBar1_Panel1"); }
  QString marker() const {
    return windows->frmDataBurn->findChild<QLineEdit*>(QStringLiteral("edtCopy"))->text();
  }

  void choose(const char* box, const QString& drive) {
    QComboBox* c = combo(box);
    const int index = c->findData(drive);
    ASSERT_GE(index, 0) << box;
    c->setCurrentIndex(index);
    emit c->activated(index);
  }
  void chooseMode(const char* name) {
    auto* box = clone->findChild<QCheckBox*>(QLatin1String(name));
    if (!box->isChecked()) box->click();
  }
  bool waitCopy(int ms = 180000) {
    return QTest::qWaitFor([&] { return !clone->busy(); }, ms);
  }

  // The files of an image as xorriso reads them (Rock Ridge), in a folder.
  fs::path unpack(const fs::path& image) {
    const fs::path out = image.string() + ".files";
    EXPECT_EQ(sh("xorriso -osirrox on -indev " + image.string() + " -extract / " + out.string()), 0);
    return out;
  }
  // The disc in a writer as an image file.
  fs::path exportDisc(uint8_t target, const std::string& name) {
    const fs::path image = path(QString::fromStdString(name + ".iso")).toStdString();
    vbus::exportImage(device(target), std::nullopt, image);
    return image;
  }
  bool sameTree(const fs::path& a, const fs::path& b) {
    return sh("diff -r " + a.string() + " " + b.string()) == 0;
  }
  // The copy's private working folders in the cache folder; none once a copy has ended.
  QStringList workFolders() const {
    return QDir(path(QStringLiteral("cache/vantor")))
        .entryList({QStringLiteral("vantor-copy-*")}, QDir::Dirs);
  }

  fs::path tree, iso;
  app::TfrmClone* clone = nullptr;
};

TEST_F(CloneWindowTest, EachModeCopiesTheDiscToACdR) {
  putIn(1, iso);
  openClone();
  choose("Drive1", QStringLiteral("vsr1"));
  EXPECT_EQ(label(clone, "StatusBar1_Panel3"), QStringLiteral("Drive: vsr1:"));
  EXPECT_EQ(label(clone, "StatusBar1_Panel5"), QStringLiteral("Drive vsr0:"));
  struct Case {
    const char* mode;
    const char* last; // the status once done
    bool exact;
  } cases[] = {{"CheckBox2", "Finished...", false},
               {"CheckBox1", "Burning done, Idle....", false},
               {"CheckBox3", "Burning done, Idle....", true}};
  const fs::path want = unpack(iso);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    putIn(0);
    chooseMode(c.mode);
    clone->findChild<QCheckBox*>(QStringLiteral("chkVerify"))->setChecked(c.exact);
    const qsizetype from = clone->statusLines().size();
    clone->findChild<QToolButton*>(QStringLiteral("ToolButton1"))->click();
    ASSERT_TRUE(clone->busy());
    EXPECT_TRUE(clone->windowTitle().endsWith(QLatin1String("(WORKING)")));
    EXPECT_EQ(marker(), QStringLiteral("Copy"));
    EXPECT_FALSE(clone->action("actStart")->isEnabled());
    ASSERT_TRUE(waitCopy());
    EXPECT_EQ(status(), QLatin1String(c.last)) << clone->statusLines().join(u'\n').toStdString();
    // The result is told once, at the end: never while the copy still ran.
    const QStringList lines = clone->statusLines().mid(from);
    const qsizetype done = lines.indexOf(QLatin1String(c.last));
    EXPECT_EQ(done, lines.size() - 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(clone->windowTitle(), QStringLiteral("Orvella CD/DVD CLONER"));
    EXPECT_EQ(marker(), QStringLiteral("edtCopy"));
    EXPECT_EQ(clone->findChild<QProgressBar*>(QStringLiteral("AdvProgress1"))->value(), 0);
    EXPECT_TRUE(workFolders().isEmpty()) << "the temporary image stays behind";
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(u'\n').toStdString();

    const fs::path copy = exportDisc(0, std::string("copy-") + c.mode);
    EXPECT_TRUE(sameTree(want, unpack(copy)));
    if (c.exact) {
      // Block for block, the boot record with it.
      const std::string a = readFile(iso), b = readFile(copy);
      ASSERT_GE(b.size(), a.size());
      EXPECT_EQ(b.compare(0, a.size(), a), 0) << "not block for block";
      EXPECT_EQ(sh("xorriso -indev " + copy.string() +
                   " -report_el_torito plain 2>&1 | grep -q 'El Torito boot img'"),
                0);
    }
  }
}

// A folder (a disc the desktop mounted) becomes the root of the copy: its own path does not
// appear on the disc, and its hidden files come along.
TEST_F(CloneWindowTest, AFolderIsCopiedAsTheRootOfTheDisc) {
  putIn(0);
  openClone();
  dialogs.fileAnswers.enqueue({QString::fromStdString(tree.string())});
  // The last entry, "Another folder...", asks for the folder.
  QComboBox* source = combo("Drive1");
  const int other = source->count() - 1;
  source->setCurrentIndex(other);
  emit source->activated(other);
  EXPECT_EQ(label(clone, "StatusBar1_Panel3"), QString::fromStdString(tree.string()));
  chooseMode("CheckBox2");
  clone->ToolButton1Click();
  ASSERT_TRUE(waitCopy());
  EXPECT_EQ(status(), QStringLiteral("Finished...")) << clone->statusLines().join(u'\n').toStdString();
  const fs::path copy = unpack(exportDisc(0, "folder-copy"));
  EXPECT_TRUE(fs::exists(copy / ".hidden"));
  EXPECT_TRUE(fs::exists(copy / "readme.txt"));
  EXPECT_TRUE(sameTree(tree, copy));
}

// One drive: a direct copy is refused before anything is read; with neither way chosen
// nothing starts; through an image, the window asks for the blank disc between the stages and
// the copy is written onto it, never onto the source.
TEST_F(CloneWindowTest, OneDriveAsksForABlankDiscBetweenTheStages) {
  putIn(0, iso);
  openClone();
  choose("Drive1", QStringLiteral("vsr0"));
  for (const char* name : {"CheckBox2", "CheckBox1", "CheckBox3"}) {
    clone->findChild<QCheckBox*>(QLatin1String(name))->setChecked(false);
  }
  clone->ToolButton1Click();
  EXPECT_FALSE(clone->busy()) << "no way chosen";
  EXPECT_TRUE(dialogs.asked.isEmpty());

  chooseMode("CheckBox2");
  clone->ToolButton1Click();
  EXPECT_FALSE(clone->busy());
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked[0].text.contains(QLatin1String("needs two drives")))
      << dialogs.asked[0].text.toStdString();
  dialogs.asked.clear();

  chooseMode("CheckBox1");
  clone->ToolButton1Click();
  ASSERT_TRUE(clone->busy());
  EXPECT_EQ(clone->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("1"));
  // The window asks once the source is read and the tray open; the user then puts a blank disc in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.asked.isEmpty(); }, 120000));
  EXPECT_TRUE(dialogs.asked[0].text.contains(QLatin1String("Insert a blank disc")))
      << dialogs.asked[0].text.toStdString();
  EXPECT_NE(vbus::describeMedium(device(0)).find("tray open"), std::string::npos);
  putIn(0);
  ASSERT_TRUE(waitCopy());
  EXPECT_EQ(status(), QStringLiteral("Burning done, Idle...."))
      << clone->statusLines().join(u'\n').toStdString();
  EXPECT_EQ(clone->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("0"));
  EXPECT_TRUE(workFolders().isEmpty());
  EXPECT_TRUE(sameTree(unpack(iso), unpack(exportDisc(0, "one-drive"))));
}

// A copy that fails says so, with the addresses the source cannot give, and never shows the
// success texts; its working files go all the same.
TEST_F(CloneWindowTest, AnUnreadableSectorFailsTheExactCopyWithItsAddress) {
  putIn(1, iso);
  vbus::Faults faults;
  faults.unreadableFirst = 40;
  faults.unreadableCount = 2;
  vbus::writeFaults(device(1), faults);
  putIn(0);
  openClone();
  choose("Drive1", QStringLiteral("vsr1"));
  chooseMode("CheckBox3");
  clone->ToolButton1Click();
  ASSERT_TRUE(waitCopy());
  EXPECT_TRUE(status().startsWith(QLatin1String("The copy failed: "))) << status().toStdString();
  EXPECT_TRUE(status().contains(QLatin1String("40-41"))) << status().toStdString();
  for (const char* success : {"Finished...", "Burning done, Idle...."}) {
    EXPECT_FALSE(clone->statusLines().contains(QLatin1String(success))) << success;
  }
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.asked[0].kind, app::Dialogs::Kind::Warning);
  EXPECT_TRUE(workFolders().isEmpty());
  EXPECT_NE(vbus::describeMedium(device(0)).find("blank"), std::string::npos) << "nothing is written";
  EXPECT_EQ(marker(), QStringLiteral("edtCopy"));
}

// Eject opens a tray a program had locked (it allows removal first), and with no disc the
// drive still takes the command.
TEST_F(CloneWindowTest, EjectWithAndWithoutADisc) {
  putIn(0);
  openClone();
  // Something locked the tray (a burn that ended badly, another program).
  settings->drives()
      .service(QStringLiteral("vsr0"))
      ->submit({QStringLiteral("Lock"),
                [](drive::TSCSIDevice& d) { d.PreventAllowRemoval(true); },
                {},
                {},
                {},
                nullptr});
  ASSERT_TRUE(waitIdle());
  ASSERT_NE(vbus::describeMedium(device(0)).find("locked"), std::string::npos);

  clone->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(status(), QStringLiteral("EJECT MEDIUM COMMAND DONE."));
  EXPECT_NE(vbus::describeMedium(device(0)).find("tray open"), std::string::npos)
      << vbus::describeMedium(device(0));

  vbus::ejectMedium(device(0), vbus::Removal::Force); // the disc taken out
  // The window sees the disc go first, so its "No disc in drive" cannot land after the answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("No disc in drive"); }, 20000))
      << status().toStdString();
  const qsizetype from = clone->statusLines().size();
  clone->SpeedButton2Click();
  ASSERT_TRUE(waitIdle());
  const QStringList lines = clone->statusLines().mid(from);
  EXPECT_TRUE(lines.contains(QStringLiteral("EJECT MEDIUM COMMAND DONE.")))
      << lines.join(u'\n').toStdString();
  EXPECT_FALSE(lines.contains(QStringLiteral("EJECT MEDIUM COMMAND FAILED.")));
}

} // namespace
} // namespace vantor::test
