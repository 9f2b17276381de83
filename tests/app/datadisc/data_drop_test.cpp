// Collecting files in the data window: drops from a file manager (spaces, non-ASCII names,
// paths longer than 2,048 characters), sizes kept in the rows, removal, and a large folder
// added while the window keeps answering.

#include "data_burn_fixture.h"

#include <QAbstractItemView>
#include <QTimer>

namespace vantor::test {
namespace {

// A path of `length` characters or more below root, made of folders of about 100 characters (a Joliet name
// holds 109).
fs::path longPath(const fs::path& root, size_t length) {
  fs::path p = root;
  int i = 0;
  while (p.string().size() < length) {
    p /= std::string(95, static_cast<char>('a' + i % 26)) + std::to_string(i);
    ++i;
  }
  return p;
}

TEST_F(DataBurnTest, DropsFromAFileManagerKeepWholePathsAndSizesInTheirRows) {
  makeBus();
  insert(vbus::MediumKind::CdR80);
  makeWindow();
  const fs::path spaced = path("my files/report 2024.txt").toStdString();
  writeFile(spaced, std::string(1234, 'x'));
  const fs::path accented = path("Ünïcödé ✓/日本語.txt").toStdString();
  writeFile(accented, std::string(10, 'y'));
  const fs::path deep = longPath(path("deep").toStdString(), 2100) / "file.bin";
  writeFile(deep, std::string(5000, 'z'));
  ASSERT_GT(deep.string().size(), 2048u);
  writeFile(path("folder/one.bin").toStdString(), std::string(100, 'a'));
  writeFile(path("folder/sub/two.bin").toStdString(), std::string(200, 'b'));

  drop({QString::fromStdString(spaced.string()), QString::fromStdString(accented.string()),
        QString::fromStdString(deep.string()), path("folder")});
  auto* list = window->findChild<QAbstractItemView*>("clBox");
  QAbstractItemModel* model = list->model();
  const auto rows = window->compilation().rows();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].path.toStdString(), spaced.string());
  EXPECT_EQ(rows[1].path.toStdString(), accented.string());
  EXPECT_EQ(rows[2].path.toStdString(), deep.string());
  EXPECT_EQ(rows[3].path, path("folder"));
  EXPECT_TRUE(rows[3].folder);
  EXPECT_EQ(model->index(3, 1).data().toString(), path("folder") + "/");
  EXPECT_EQ(model->index(3, 0).data(Qt::CheckStateRole).toInt(), static_cast<int>(Qt::Checked));
  EXPECT_EQ((std::vector<uint64_t>{rows[0].bytes, rows[1].bytes, rows[2].bytes, rows[3].bytes}),
            (std::vector<uint64_t>{1234, 10, 5000, 300}));
  EXPECT_EQ(model->index(0, 2).data().toString(), "1,234");
  EXPECT_EQ(window->findChild<QLabel*>("lblTot")->text(), "6,544 B");

  // The same path again is not listed twice; a double click removes the row and its size.
  drop({QString::fromStdString(spaced.string())});
  EXPECT_EQ(model->rowCount(), 4);
  emit list->doubleClicked(model->index(3, 1));
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(window->findChild<QLabel*>("lblTot")->text(), "6,244 B");

  // The long path reaches the disc.
  burn();
  EXPECT_TRUE(saw("- BURNING FINISHED")) << window->statusLines().join('\n').toStdString();
  EXPECT_EQ(stats->field("LFiles"), "3");
}

TEST_F(DataBurnTest, DropsOfNonLocalDataAreRefused) {
  makeBus();
  makeWindow();
  auto* list = window->findChild<QAbstractItemView*>("clBox");
  QMimeData data;
  data.setUrls({QUrl("https://example.org/a.txt")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QMimeData text;
  text.setText("/etc/hostname");
  QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &enterText);
  EXPECT_FALSE(enterText.isAccepted());
}

// A large folder is added on a worker: events posted to the window during the add are
// handled within it. (The benchmark adds 100,000 files; a smaller tree shows the same.)
TEST_F(DataBurnTest, TheWindowAnswersWhileALargeFolderIsAdded) {
  makeBus();
  makeWindow();
  const fs::path tree = path("many").toStdString();
  for (int d = 0; d < 40; ++d) {
    const fs::path dir = tree / ("d" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 250; ++f) {
      writeFile(dir / ("f" + std::to_string(f) + ".txt"), "x");
    }
  }
  drop({path("many")});
  window->hide();
  window->findChild<QLineEdit*>("EditType")->setText("ISO");
  window->show();
  dialogs.fileAnswers.enqueue({path("many.iso")});
  int handledDuringAdd = 0;
  QTimer ping;
  ping.setInterval(0);
  QObject::connect(&ping, &QTimer::timeout, [&] {
    if (window->work() == app::TfrmDataBurn::Work::Compiling) {
      ++handledDuringAdd;
    }
  });
  ping.start();
  click("btnISOBuild");
  EXPECT_EQ(window->work(), app::TfrmDataBurn::Work::Compiling) << "the add returns at once";
  ASSERT_TRUE(waitIdle());
  ping.stop();
  EXPECT_GT(handledDuringAdd, 0);
  EXPECT_TRUE(saw("- ISO CREATED DONE")) << window->statusLines().join('\n').toStdString();
  EXPECT_EQ(stats->field("LFiles"), "10000");
}

} // namespace
} // namespace vantor::test

namespace vantor::test {
namespace {

// The window's captions follow the language at once; its messages are picked when shown.
TEST_F(DataBurnTest, CaptionsAndMessagesFollowTheLanguage) {
  makeBus();
  makeWindow();
  auto* burnButton = window->findChild<QToolButton*>("btnBurn");
  const struct {
    app::Language language;
    const char* caption;
    const char* empty;
  } rows[] = {
      {app::Language::German, "&Daten brennen", "Keine Dateien zum Brennen ausgewählt"},
      {app::Language::Polish, "&Nagraj Dane", "No files selected for burning"}, // run-time texts stay English
      {app::Language::Spanish, "&Burn Data", "No hay archivos seleccionados para grabar"},
      {app::Language::English, "&Burn Disc", "No files selected for burning"},
  };
  for (const auto& row : rows) {
    app::CurrentLanguage::instance().select(row.language);
    EXPECT_EQ(burnButton->text(), QString::fromUtf8(row.caption));
    EXPECT_EQ(select->findChild<QCheckBox*>("cEject")->text().isEmpty(), false);
    burnButton->click();
    ASSERT_FALSE(dialogs.asked.isEmpty());
    EXPECT_EQ(dialogs.asked.last().text, QString::fromUtf8(row.empty));
  }
}

} // namespace
} // namespace vantor::test

#include "app/widgets/file_browser.h"

#include <QAbstractItemModel>
#include <QFileSystemModel>
#include <QTreeView>

namespace vantor::test {
namespace {

// Files and folders dragged from the window's own browser arrive as a file manager's do.
TEST_F(DataBurnTest, DragsFromTheOwnBrowserAddFilesAndFolders) {
  makeBus();
  makeWindow();
  writeFile(path("home/pick/a.txt").toStdString(), "aaa");
  writeFile(path("home/pick/b.txt").toStdString(), "bbbb");
  fs::create_directories(path("home/pick/inner").toStdString());
  auto* browser = window->findChild<app::FileBrowser*>();
  ASSERT_NE(browser, nullptr);
  browser->showFolder(path("home/pick"));
  auto* files = window->findChild<QTreeView*>("lbFiles");
  auto* fileModel = static_cast<QFileSystemModel*>(files->model());
  EXPECT_EQ(fileModel->rootPath(), path("home/pick"));
  const QModelIndexList picked{fileModel->index(path("home/pick/a.txt")),
                               fileModel->index(path("home/pick/b.txt"))};
  ASSERT_TRUE(picked[0].isValid() && picked[1].isValid());
  std::unique_ptr<QMimeData> fileDrag(files->model()->mimeData(picked));
  auto* dirs = window->findChild<QTreeView*>("lbDir");
  const QModelIndex inner = static_cast<QFileSystemModel*>(dirs->model())->index(path("home/pick/inner"));
  ASSERT_TRUE(inner.isValid());
  std::unique_ptr<QMimeData> folderDrag(dirs->model()->mimeData({inner}));
  QStringList paths;
  for (const QMimeData* data : {fileDrag.get(), folderDrag.get()}) {
    for (const QUrl& url : data->urls()) {
      paths << url.toLocalFile();
    }
  }
  drop(paths);
  const auto rows = window->compilation().rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_FALSE(rows[0].folder);
  EXPECT_EQ(rows[0].bytes + rows[1].bytes, 7u);
  EXPECT_TRUE(rows[2].folder);
  EXPECT_EQ(rows[2].path, path("home/pick/inner"));
}

} // namespace
} // namespace vantor::test
