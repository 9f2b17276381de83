// The cover designer's window driven by object name: the kind buttons, undo, save through the
// dialog seam, the database from a local server (search, download, working files only in the
// cache folder), the preview's layout and "Delete file" asking first.

#include "app/app_test.h"
#include "app/cover/frm_cover.h"
#include "app/cover/frm_qrep.h"
#include "app/cover/local_http.h"
#include "app/widgets/file_browser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace vantor::app {
namespace {

// A fresh designer window for each test, given its print-layouts window before it is shown.
class CoverWindow : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window = std::make_unique<TfrmCover>();
    layouts = std::make_unique<TfrmQRep>();
    window->setPrintLayouts(layouts.get());
    window->show();
  }
  void TearDown() override {
    // The window goes before the layouts window it holds a pointer to.
    window.reset();
    layouts.reset();
    AppTest::TearDown();
  }
  // Looks a widget up by object name; a missing one is recorded as a failure with its name, but
  // null is still returned.
  template <typename T> T* child(const char* name) {
    auto* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
  QString status() { return child<QLabel>("lblStatus")->text(); }

  std::unique_ptr<TfrmCover> window;
  std::unique_ptr<TfrmQRep> layouts;
};

TEST_F(CoverWindow, KindButtonsSizeTheCanvasAndUndoBringsTheLastStepBack) {
  EXPECT_EQ(status(), "Ready...");
  EXPECT_EQ(child<QLabel>("lblNetwork")->text().isEmpty(), false);
  click("btnDVDFront");
  // The drawing widget takes the canvas image's size: 768×516 for a DVD front, 425×333 for a CD
  // back.
  EXPECT_EQ(window->canvas().image().size(), QSize(768, 516));
  EXPECT_EQ(child<QWidget>("Art")->size(), QSize(768, 516));
  click("btnCDBack");
  EXPECT_EQ(window->canvas().image().size(), QSize(425, 333));
  EXPECT_TRUE(child<QToolButton>("btnCDBack")->isChecked());
  // Undo after two kind changes restores the first one, DvdFront, and its button's checked state
  // follows.
  child<QAction>("Undo1")->trigger();
  EXPECT_EQ(window->canvas().kind(), CoverKind::DvdFront);
  EXPECT_TRUE(child<QToolButton>("btnDVDFront")->isChecked());
  EXPECT_EQ(child<QAction>("Undo1")->shortcut(), QKeySequence(QKeySequence::Undo));

  // A drag on the canvas with the rectangle tool draws; Ctrl+Z takes it back.
  click("SpeedButton5");
  const QImage before = window->canvas().image();
  QWidget* art = child<QWidget>("Art");
  // Drags from (20,20) to (120,90) in the canvas widget's coordinates with the rectangle tool.
  QTest::mousePress(art, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(art, QPoint(120, 90));
  QTest::mouseRelease(art, Qt::LeftButton, {}, QPoint(120, 90));
  EXPECT_NE(window->canvas().image(), before);
  child<QAction>("Undo1")->trigger();
  EXPECT_EQ(window->canvas().image(), before);
}

TEST_F(CoverWindow, SaveAddsTheExtensionAndPreviewShowsTheKindsLayout) {
  // The queued file-dialog answer has no extension, so the saved file gets .jpg. A name typed with
  // .bmp keeps it.
  dialogs.fileAnswers.enqueue({path("mycover")});
  click("ToolButton2");
  EXPECT_TRUE(QFile::exists(path("mycover.jpg")));
  EXPECT_TRUE(status().contains("mycover.jpg"));
  dialogs.fileAnswers.enqueue({path("mycover.bmp")});
  child<QAction>("SaveCover1")->trigger();
  EXPECT_TRUE(QFile::exists(path("mycover.bmp")));
  // The name typed was free, the file to be written is not: asked first, kept on No.
  const qint64 size = QFileInfo(path("mycover.jpg")).size();
  // The canvas changes kind and size, so an overwrite would show in the file's size.
  click("btnDVDFront");
  dialogs.fileAnswers.enqueue({path("mycover")});
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  click("ToolButton2");
  // Exactly one question is asked: about overwriting mycover.jpg. Answered No, the file keeps its
  // old size.
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked[0].text.contains("mycover.jpg"));
  EXPECT_EQ(QFileInfo(path("mycover.jpg")).size(), size);

  click("btnCDBack");
  // The preview opens the layouts window on the current kind, and follows a later change of kind.
  click("ToolButton5");
  EXPECT_TRUE(layouts->isVisible());
  EXPECT_EQ(layouts->kind(), CoverKind::CdBack);
  click("btnCDDVD");
  click("ToolButton5");
  EXPECT_EQ(layouts->kind(), CoverKind::CdDvd);
}

TEST_F(CoverWindow, TheDatabaseIsSearchedAndCoversDownloadIntoTheCacheFolderOnly) {
  // Nothing is asked of any server until an address is set.
  click("SpeedButton8");
  EXPECT_EQ(status(), "Enter the cover database's address first.");

  test::LocalHttp http;
  QImage blue(200, 200, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  QByteArray picture;
  QBuffer buffer(&picture);
  buffer.open(QIODevice::WriteOnly);
  blue.save(&buffer, "JPEG");
  http.ok("/img/rock.jpg", picture, "image/jpeg");
  // Records are groups separated by blank lines after the "version 1" line: a name, then two
  // picture addresses. The third group has only a name, and the listed count of 2 shows it is
  // dropped.
  http.ok("/db/covers.db", "version 1\nRock Album\n" + http.url("/img/rock.jpg").toEncoded() +
                               "\nhttp://127.0.0.1:1/none.jpg\n\nrock ballads\nfile:///etc/passwd\n"
                               "file:///etc/passwd\n\nhalf a record\n");

  // The working folder is home, so any file written relative to it would show up there (see the
  // check at the end).
  QDir::setCurrent(path("home"));
  child<QLineEdit>("edtDatabase")->setText(http.base() + "/db/");
  click("SpeedButton8");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Ready..."; }, 20000)) << status().toStdString();
  auto* all = child<QListWidget>("ListBox1");
  ASSERT_EQ(all->count(), 2);

  // "Rock" finds "Rock Album" but not "rock ballads", so matching here depends on letter case.
  child<QLineEdit>("Edit1")->setText("Rock");
  click("SpeedButton10");
  auto* found = child<QListWidget>("ListBox2");
  ASSERT_EQ(found->count(), 1);
  EXPECT_EQ(found->item(0)->text(), "Rock Album");
  EXPECT_EQ(status(), "Search finished. Found 1 Items");

  found->setCurrentRow(0);
  click("SpeedButton9");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Download front cover done!"; }, 20000))
      << status().toStdString();
  EXPECT_TRUE(child<QCheckBox>("CheckBox2")->isChecked());
  // The 200×200 JPEG reaches canvas pixel (300,300), so it was stretched. JPEG colours are
  // inexact, hence the thresholds.
  const QRgb p = window->canvas().image().pixel(300, 300); // stretched over the canvas
  EXPECT_GT(qBlue(p), 200);
  EXPECT_LT(qRed(p), 50);
  EXPECT_TRUE(QFile::exists(path("cache/vantor/front.jpg")));

  // A record pointing at a local file is refused by its address.
  all->setCurrentRow(1);
  click("SpeedButton9");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return status().startsWith("Error while downloading front cover"); }, 20000))
      << status().toStdString();
  EXPECT_TRUE(status().contains("http and https"));

  const QStringList cache = QDir(path("cache/vantor")).entryList(QDir::Files);
  EXPECT_TRUE(cache.contains("covers.db"));
  // Only the cache folder gains files, covers.db among them; home stays empty.
  EXPECT_TRUE(QDir(path("home")).entryList(QDir::Files).isEmpty());
}

TEST_F(CoverWindow, AListedPictureLoadsAndDeleteFileAsksBeforeMovingItToTheTrash) {
  QImage red(20, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  const QString folder = path("home/pictures");
  QDir().mkpath(folder);
  ASSERT_TRUE(red.save(folder + "/old.bmp"));
  auto* browser = window->findChild<FileBrowser*>("FileListBox");
  ASSERT_NE(browser, nullptr);
  browser->showFolder(folder);
  QTreeView* files = browser->fileList();
  auto* model = static_cast<QFileSystemModel*>(files->model());
  // QFileSystemModel reads folders in the background, so the test waits up to 10 s for the entry.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->index(folder + "/old.bmp").isValid(); }, 10000));
  const QModelIndex row = model->index(folder + "/old.bmp");
  files->setCurrentIndex(row);
  // Stretch is checked before the 20×20 picture is activated, so that it fills the canvas.
  child<QCheckBox>("CheckBox2")->setChecked(true);
  emit files->activated(row);
  EXPECT_EQ(window->canvas().image().pixel(300, 300), qRgb(255, 0, 0)); // stretched

  auto* remove = window->findChild<QAction*>("Deletefile1");
  ASSERT_NE(remove, nullptr);
  // Answered No, the file stays. Answered Yes, it moves into the trash's files folder under the
  // test's data folder.
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  remove->trigger();
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked[0].text.contains("old.bmp"));
  EXPECT_TRUE(QFile::exists(folder + "/old.bmp"));
  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  remove->trigger();
  EXPECT_FALSE(QFile::exists(folder + "/old.bmp"));
  EXPECT_TRUE(QFile::exists(path("data/Trash/files/old.bmp")));
}

} // namespace
} // namespace vantor::app
