// The drive information window, the session list and the contents viewer on a virtual
// writer: capabilities of configured writers, the lines of a multisession disc and of an
// empty one, the viewer's tree and grid, extraction byte for byte, and a crafted disc whose
// hostile name is refused.

#include "app/discview/drive_fixture.h"
#include "app/discview/frm_driveinfo.h"
#include "app/discview/frm_sessions.h"
#include "app/discview/frm_view.h"
#include "app/drives/drive_use.h"
#include "peer_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <utime.h>

using namespace vantor;
using namespace vantor::app;
using vantor::vbus::DiscState;
using vantor::vbus::MediumKind;

namespace {

// Fixture for the settings window's disc tools: it clicks the buttons that open the info, session
// and viewer windows, waits for them to show, reads their list and grid, and makes discs either
// with the program's own burn command or as a xorriso image.
class DiscViewTest : public test::DriveWindowsTest {
protected:
  // Polls for up to 30 s for a visible child of the settings window with this object name; on
  // timeout it still returns the last match, which may be null or a hidden window, so callers
  // assert on the result.
  template <class W> W* opened(const char* name) {
    W* w = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          w = settings->findChild<W*>(QLatin1String(name));
          return w && w->isVisible();
        },
        30000);
    return w;
  }
  TfrmSessions* sessionList() {
    // Clicking ToolButton4 is how the tests open the session list; the window that appears is then
    // found by its object name.
    settings->findChild<QToolButton*>(QStringLiteral("ToolButton4"))->click();
    return opened<TfrmSessions>("frmSessions");
  }
  // Copies the texts of the list widget "lb" in display order; a disc without sessions gives an
  // empty list.
  QStringList lines(TfrmSessions* list) {
    QStringList out;
    auto* lb = list->findChild<QListWidget*>(QStringLiteral("lb"));
    for (int i = 0; i < lb->count(); ++i) {
      out << lb->item(i)->text();
    }
    return out;
  }
  // Show Files on session `row` of the list; the viewer that opens.
  TfrmView* showFiles(TfrmSessions* list, int row) {
    // The row is made current before the click because Show Files acts on the current row.
    auto* lb = list->findChild<QListWidget*>(QStringLiteral("lb"));
    lb->setCurrentRow(row);
    list->findChild<QPushButton*>(QStringLiteral("btnShowFiles"))->click();
    TfrmView* view = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          // The viewer is looked up as a child of the session list, not of the settings window.
          view = list->findChild<TfrmView*>(QStringLiteral("frmView"));
          return view && view->isVisible();
        },
        30000);
    return view;
  }
  // Reads only the first three columns; the grid's fourth column is hidden, as the viewer test
  // checks.
  static QStringList row(QTableView* grid, int r) {
    QStringList out;
    for (int c = 0; c < 3; ++c) {
      out << grid->model()->index(r, c).data().toString();
    }
    return out;
  }
  static int rowCount(QTableView* grid) { return grid->model()->rowCount(); }
  // Runs the program's "burn" command on a folder below the test root; on failure the helper
  // records a fatal failure with the command's output and returns.
  void burn(const QString& folder) {
    QString out;
    ASSERT_TRUE(cli({QStringLiteral("burn"), path(folder)}, &out)) << out.toStdString();
  }
  // An ISO image of a folder below the test's root, made by xorriso.
  std::filesystem::path isoOf(const QString& folder) {
    // Failures here are recorded with EXPECT, so the path is returned even when xorriso is absent
    // or fails; -J adds Joliet names, which the crafted-disc test patches in place.
    EXPECT_TRUE(test::peer("xorriso"));
    const QString iso = path(folder + QStringLiteral(".iso"));
    QProcess p;
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-as"), QStringLiteral("mkisofs"),
                                        QStringLiteral("-J"), QStringLiteral("-o"), iso, path(folder)});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    return iso.toStdString();
  }
  // A file that cannot be opened yields "<missing>", so it compares unequal to any expected
  // content, an empty one included.
  static QByteArray contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
};

TEST_F(DiscViewTest, DriveInformationOfTwoConfiguredWriters) {
  // The first writer is limited to CD media, three write speeds and its own product name; the
  // second only turns off test writing, so it keeps every read and write capability except
  // WriteTest.
  makeBus({{{"media", "cd-r74,cd-r80,cd-rw74,cd-rw80,cd-rom"},
            {"cd-write-speeds", "7056,5292,2822"},
            {"product", "CD WRITER"}},
           {{"test-write", "0"}}});
  openWindows();
  struct Case {
    int index;
    const char* title;
    std::vector<const char*> checked;
    std::vector<const char*> unchecked;
  };
  const Case cases[] = {
      {0,
       "Drive vsr0:  0:0:0,vsr0: VANTOR  CD WRITER       1.00",
       {"ReadCDR", "ReadCDRW", "WriteCDR", "WriteCDRW", "WriteTest", "UnderrunProtection"},
       {"ReadDVD", "ReadDVDR", "ReadDVDRW", "ReadDVDRAM", "ReadDVDPR", "ReadDVDPRW", "WriteDVDR",
        "WriteDVDRW", "WriteDVDRAM", "WriteDVDPR", "WriteDVDPRW"}},
      {1,
       "Drive vsr1:  0:1:0,vsr1: VANTOR  VIRTUAL WRITER  1.00",
       {"ReadCDR", "ReadCDRW", "ReadDVD", "ReadDVDR", "ReadDVDRW", "ReadDVDRAM", "ReadDVDPR", "ReadDVDPRW",
        "WriteCDR", "WriteCDRW", "WriteDVDR", "WriteDVDRW", "WriteDVDRAM", "WriteDVDPR", "WriteDVDPRW",
        "UnderrunProtection"},
       {"WriteTest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto* drives = settings->findChild<QComboBox*>(QStringLiteral("cbDrives"));
    // The change handler is called directly after the index is set, and the test waits for the
    // drive to go idle so the info window shows the newly chosen writer.
    drives->setCurrentIndex(c.index);
    settings->cbDrivesChange();
    ASSERT_TRUE(waitIdle());
    settings->findChild<QToolButton*>(QStringLiteral("ToolButton3"))->click();
    auto* info = opened<TfrmDriveinfo>("frmDriveinfo");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(label(info, "Label13"), QLatin1String(c.title));
    for (const char* name : c.checked) {
      EXPECT_TRUE(info->findChild<QCheckBox*>(QLatin1String(name))->isChecked()) << name;
    }
    for (const char* name : c.unchecked) {
      EXPECT_FALSE(info->findChild<QCheckBox*>(QLatin1String(name))->isChecked()) << name;
    }
    if (c.index == 0) {
      // Only the first writer has configured speeds; 7056 is the largest of 7056, 5292 and 2822.
      EXPECT_EQ(label(info, "Label14"), QStringLiteral("Max Write Speed : 7056 KB/s"));
    }
    EXPECT_TRUE(label(info, "Label15").startsWith(QStringLiteral("Max Read Speed  : ")));
    // The QPointer turns null once the window is deleted, which shows WA_DeleteOnClose freed it
    // after BitBtn1 closed it.
    QPointer<TfrmDriveinfo> gone(info);
    info->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000)) << "freed on close";
  }
}

TEST_F(DiscViewTest, SessionListOfAMultisessionDiscAndOfAnEmptyOne) {
  makeBus();
  insert(MediumKind::CdR80);
  openWindows();
  TfrmSessions* empty = sessionList();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(lines(empty).isEmpty());
  EXPECT_TRUE(label(empty, "lUsedSpace").endsWith(QStringLiteral(",  Sessions : 0")));
  EXPECT_TRUE(label(empty, "lFreeSpace").endsWith(QStringLiteral(", Disc is Open")));
  EXPECT_EQ(label(empty, "lMedium"), QStringLiteral("CD-R"));
  EXPECT_EQ(label(empty, "lDiscSize"), QStringLiteral("703.12 MB"));
  empty->close();

  for (int i = 1; i <= 3; ++i) {
    // Sessions 1 to 3 hold one file each of 300000, 600000 and 900000 bytes, filled with the digit
    // of their session.
    writeFile(QStringLiteral("s%1/file%1.txt").arg(i), QByteArray(300000 * i, char('0' + i)));
    burn(QStringLiteral("s%1").arg(i));
  }
  TfrmSessions* list = sessionList();
  ASSERT_NE(list, nullptr);
  const QStringList shown = lines(list);
  ASSERT_EQ(shown.size(), 3) << shown.join(u'|').toStdString();
  // A line is two spaces, a three-digit session number, four spaces, the start address
  // right-aligned in eight columns, three spaces, and the size right-aligned in four columns
  // before " MB".
  const QRegularExpression line(QStringLiteral("^  (\\d{3})    ([ \\d]{8})   ([ \\d]{4}) MB$"));
  uint32_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    const auto m = line.match(shown[i]);
    ASSERT_TRUE(m.hasMatch()) << shown[i].toStdString();
    EXPECT_EQ(m.captured(1).toInt(), i + 1);
    const uint32_t start = m.captured(2).trimmed().toUInt();
    if (i == 0) {
      EXPECT_EQ(start, 0u);
    } else {
      // Each later start must be more than 6900 addresses past the previous one, not just larger.
      EXPECT_GT(start, previous + 6900) << "a later session starts after the lead-out and lead-in";
    }
    previous = start;
  }
  EXPECT_TRUE(label(list, "lUsedSpace").endsWith(QStringLiteral(",  Sessions : 3")));
  EXPECT_TRUE(label(list, "lFreeSpace").endsWith(QStringLiteral(", Disc is Open")));

  // Nothing selected: a message, no viewer.
  list->findChild<QListWidget*>(QStringLiteral("lb"))->clearSelection();
  list->findChild<QPushButton*>(QStringLiteral("btnShowFiles"))->click();
  ASSERT_FALSE(dialogs.asked.isEmpty());
  EXPECT_EQ(dialogs.asked.last().text, QStringLiteral("Select session from list"));

  // The second session lists its own file and the first one's (the burn imported it).
  TfrmView* view = showFiles(list, 1);
  ASSERT_NE(view, nullptr);
  auto* grid = view->findChild<QTableView*>(QStringLiteral("fl"));
  QStringList names;
  for (int r = 0; r < rowCount(grid); ++r) {
    names << row(grid, r)[0];
  }
  // Sorted, because the grid's row order is not part of what is checked.
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral("file1.txt"), QStringLiteral("file2.txt")}));
}

TEST_F(DiscViewTest, ViewerTreeGridAndExtraction) {
  makeBus();
  QByteArray big(1 << 20, '\0');
  for (int i = 0; i < big.size(); ++i) {
    // Byte i is i*7 plus i/4096, so the pattern also changes every 4096 bytes and a block written
    // at the wrong offset would not compare equal.
    big[i] = char(i * 7 + i / 4096);
  }
  writeFile(QStringLiteral("src/small.txt"), QByteArray(1234, 's'));
  writeFile(QStringLiteral("src/sub/big.bin"), big);
  QDir().mkpath(path(QStringLiteral("src/empty")));
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
  // A fixed modification time on small.txt lets the grid's date column be checked exactly, in
  // month-day-year order.
  utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
  ASSERT_EQ(utime(path(QStringLiteral("src/small.txt")).toLocal8Bit().constData(), &times), 0);
  // Written by a peer, which keeps empty folders.
  insert(MediumKind::CdR80, DiscState::Open, isoOf(QStringLiteral("src")));
  openWindows();

  TfrmSessions* list = sessionList();
  ASSERT_NE(list, nullptr);
  TfrmView* view = showFiles(list, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->testAttribute(Qt::WA_DeleteOnClose));
  auto* tree = view->findChild<QTreeView*>(QStringLiteral("tvDir"));
  auto* grid = view->findChild<QTableView*>(QStringLiteral("fl"));
  QAbstractItemModel* folders = tree->model();
  // The folder tree has exactly one top item, the disc root; its children are the image's folders.
  ASSERT_EQ(folders->rowCount(), 1);
  const QModelIndex root = folders->index(0, 0);
  EXPECT_EQ(root.data().toString(), QStringLiteral("CDROOT"));
  // Finds a folder under the root by its shown name; an invalid index when none matches.
  const auto folder = [&](const char* name) {
    for (int i = 0; i < folders->rowCount(root); ++i) {
      if (folders->index(i, 0, root).data().toString() == QLatin1String(name)) {
        return folders->index(i, 0, root);
      }
    }
    return QModelIndex();
  };
  QStringList names;
  for (int i = 0; i < folders->rowCount(root); ++i) {
    names << folders->index(i, 0, root).data().toString();
  }
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral("empty"), QStringLiteral("sub")}));
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File Name"));
  EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("    Date & Time "));
  EXPECT_TRUE(grid->isColumnHidden(3));

  // Keyed by name, since the grid order is not assumed; the root holds small.txt, sub and empty,
  // hence three rows.
  std::map<QString, QStringList> rows;
  for (int r = 0; r < rowCount(grid); ++r) {
    rows[row(grid, r)[0]] = row(grid, r);
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[QStringLiteral("sub")][1], QStringLiteral(" < DIR > "));
  // Sizes are right-aligned to nine characters: five spaces and the four digits of 1234.
  EXPECT_EQ(rows[QStringLiteral("small.txt")][1], QStringLiteral("     1234"));
  EXPECT_EQ(rows[QStringLiteral("small.txt")][2], QStringLiteral("03-05-2024 14:07:09"));

  // A folder row never extracts; an empty folder keeps one cleared row.
  for (int r = 0; r < rowCount(grid); ++r) {
    if (row(grid, r)[0] == QLatin1String("sub")) {
      // Only the "sub" row is double-clicked, which must give the directory message and no
      // extraction.
      view->flDblClick(r);
    }
  }
  EXPECT_EQ(dialogs.asked.last().text, QStringLiteral("You can not extract directory, sub is a directory"));
  tree->setCurrentIndex(folder("empty"));
  EXPECT_EQ(rowCount(grid), 1);
  // An empty folder still shows one row, with all three cells empty.
  EXPECT_EQ(row(grid, 0), (QStringList{QString(), QString(), QString()}));

  // One file, to a path typed in the input box; byte for byte.
  tree->setCurrentIndex(folder("sub"));
  ASSERT_EQ(row(grid, 0)[0], QStringLiteral("big.bin"));
  const QString one = path(QStringLiteral("out/one.bin"));
  QDir().mkpath(path(QStringLiteral("out")));
  // The queued answer is the save path the viewer asks for when a file row is double-clicked.
  dialogs.fileAnswers.enqueue({one});
  view->flDblClick(0);
  // Extraction runs asynchronously, so the file is compared only once the viewer reports it has
  // finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->extracting(); }, 30000));
  EXPECT_EQ(contents(one), big);

  // Every file of the root into a chosen folder; an existing file is replaced only when the
  // user says so.
  tree->setCurrentIndex(root);
  const QString all = path(QStringLiteral("all"));
  QDir().mkpath(all);
  // An existing small.txt with other contents: the first run, answered No, must keep it; the
  // second, answered Yes, must replace it.
  writeFile(QStringLiteral("all/small.txt"), "keep me");
  dialogs.fileAnswers.enqueue({all});
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  view->findChild<QPushButton*>(QStringLiteral("Msg"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->extracting(); }, 30000));
  EXPECT_EQ(contents(all + QStringLiteral("/small.txt")), QByteArray("keep me"));
  dialogs.fileAnswers.enqueue({all});
  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  view->findChild<QPushButton*>(QStringLiteral("Msg"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->extracting(); }, 30000));
  EXPECT_EQ(contents(all + QStringLiteral("/small.txt")), QByteArray(1234, 's'));
  // Only one file in the chosen folder shows that big.bin from "sub" was not written flat into it.
  EXPECT_EQ(QDir(all).entryList(QDir::Files).size(), 1) << "folders are not extracted";
}

TEST_F(DiscViewTest, HostileNamesFromACraftedDiscAreRefused) {
  makeBus();
  writeFile(QStringLiteral("crafted/aaaa"), "escape");
  writeFile(QStringLiteral("crafted/good.txt"), "fine");
  const QString iso = QString::fromStdString(isoOf(QStringLiteral("crafted")).string());
  // The Joliet name "aaaa" becomes "../a": a name that would leave the target folder.
  QFile f(iso);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The whole image is read, the first match patched with a name of the same 8 bytes and written
  // back from offset 0, so the image size and every other offset stay the same.
  QByteArray bytes = f.readAll();
  const QByteArray joliet("\0a\0a\0a\0a", 8);
  const int at = bytes.indexOf(joliet);
  ASSERT_GE(at, 0);
  bytes.replace(at, 8, QByteArray("\0.\0.\0/\0a", 8));
  f.seek(0);
  f.write(bytes);
  f.close();
  insert(MediumKind::CdR80, DiscState::Open, iso.toStdString());
  openWindows();

  TfrmSessions* list = sessionList();
  ASSERT_NE(list, nullptr);
  TfrmView* view = showFiles(list, 0);
  ASSERT_NE(view, nullptr);
  auto* grid = view->findChild<QTableView*>(QStringLiteral("fl"));
  // The session import leaves out a name that is not one path component; the viewer
  // refuses such names too, should one reach it.
  bool good = false;
  // The patched name must not appear as a row, while the untouched good.txt still must.
  for (int r = 0; r < rowCount(grid); ++r) {
    EXPECT_NE(row(grid, r)[0], QLatin1String("../a"));
    good = good || row(grid, r)[0] == QLatin1String("good.txt");
  }
  EXPECT_TRUE(good);

  const QString target = path(QStringLiteral("target/inner"));
  QDir().mkpath(target);
  dialogs.fileAnswers.enqueue({target});
  view->findChild<QPushButton*>(QStringLiteral("Msg"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->extracting(); }, 30000));
  EXPECT_EQ(contents(target + QStringLiteral("/good.txt")), QByteArray("fine"));
  // "../a" taken from target/inner would resolve to target/a, so that file must not exist.
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("target/a")))) << "nothing outside the chosen folder";
}

TEST_F(DiscViewTest, ShowFilesIsRefusedWhileAJobHoldsTheDrive) {
  makeBus();
  writeFile(QStringLiteral("src/x.txt"), "x");
  insert(MediumKind::CdR80);
  burn(QStringLiteral("src"));
  openWindows();
  TfrmSessions* list = sessionList();
  ASSERT_NE(list, nullptr);
  // The claim is held by the variable until the test ends, so the drive stays marked as used by
  // "Erase" while Show Files is clicked.
  auto claim = DriveUse::instance().claim(QStringLiteral("vsr0"), QStringLiteral("Erase"));
  list->findChild<QListWidget*>(QStringLiteral("lb"))->setCurrentRow(0);
  list->findChild<QPushButton*>(QStringLiteral("btnShowFiles"))->click();
  EXPECT_EQ(dialogs.asked.last().text,
            QStringLiteral("Drive vsr0 is in use (Erase). Its files can be shown when it is free."));
  // The refusal happens before any viewer is created.
  EXPECT_EQ(list->findChild<TfrmView*>(), nullptr);
}

TEST_F(DiscViewTest, PreviewContinuesOrCancels) {
  datadisc::TCompilationTree tree;
  tree.ClearCompilation(100, 10);
  datadisc::TSearchRec file;
  file.Name = "song.txt";
  file.Size = 42;
  tree.AddFileEntry(tree.Root(), file, false, 0, "/tmp/song.txt");
  // Two rounds on the same in-memory compilation: Continue must make preview return true, Cancel
  // false.
  for (const auto& [button, expected] : {std::pair{"btnContinue", true}, std::pair{"btnCancel", false}}) {
    // A zero-delay timer runs inside the event loop that preview waits in, so it finds the shown
    // viewer, checks its button and first row, and clicks the button to end the wait.
    QTimer::singleShot(0, [button = button] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<TfrmView*>(w); view && view->isVisible()) {
          auto* b = view->findChild<QPushButton*>(QLatin1String(button));
          EXPECT_TRUE(b->isVisible());
          EXPECT_EQ(view->findChild<QPushButton*>(QStringLiteral("btnContinue"))->text(),
                    QStringLiteral("Continue to Burn"));
          EXPECT_EQ(
              view->findChild<QTableView*>(QStringLiteral("fl"))->model()->index(0, 0).data().toString(),
              QStringLiteral("song.txt"));
          b->click();
        }
      }
    });
    EXPECT_EQ(TfrmView::preview(nullptr, *tree.Root()), expected) << button;
  }
}

} // namespace
