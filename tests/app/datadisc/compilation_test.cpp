// The compilation model on its own (batched adds, sizes kept in the rows, removal and clear
// while folders are counted) and the data window's keyboard and accessibility paths to it:
// Enter and Insert add the browser's selection, Delete removes, the menu and context menus
// carry both, and the lists are found and read through their accessible interfaces.

#include "data_burn_fixture.h"

#include "app/widgets/file_browser.h"

#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QFileSystemModel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTreeView>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vantor::test {
namespace {

class CompilationModelTest : public AppTest {};

// A drop much larger than a slice: every row arrives in order, in few inserts, with doubles
// and vanished paths left out and the total right.
TEST_F(CompilationModelTest, ALargeDropArrivesInOrderInFewBatches) {
  const int files = 20000;
  QStringList paths;
  for (int i = 0; i < files; ++i) {
    const QString file = path(QStringLiteral("many/f%1.txt").arg(i));
    if (i == 0) {
      QDir().mkpath(QFileInfo(file).path());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(i % 7, 'x'));
  }
  for (int i = 0; i < files; ++i) {
    paths << path(QStringLiteral("many/f%1.txt").arg(i));
  }
  paths.insert(5, paths[3]);                     // dropped twice
  paths.insert(9, path(QStringLiteral("gone"))); // not on the disk
  app::CompilationModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy settled(&model, &app::CompilationModel::settled);
  model.addPaths(paths);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.sizing(); }, 60000));
  ASSERT_EQ(model.rowCount(), files);
  uint64_t expected = 0;
  for (int i = 0; i < files; ++i) {
    expected += static_cast<uint64_t>(i % 7);
    ASSERT_EQ(model.rows()[i].path, path(QStringLiteral("many/f%1.txt").arg(i)));
  }
  EXPECT_EQ(model.totalBytes(), expected);
  EXPECT_LT(inserted.size(), files / 100) << "rows go in as blocks, not one by one";
  EXPECT_EQ(model.index(6, app::CompilationModel::SizeColumn).data().toString(), QStringLiteral("6"));
  if (inserted.size() > 1) {
    EXPECT_EQ(settled.size(), 1) << "a drop that went on in slices says when it is in";
  }
}

// Removing a scattered selection and clearing while a folder is still being counted: the
// total follows, a removed path can come back, and a late size lands nowhere.
TEST_F(CompilationModelTest, RemovalAndClearKeepTheTotalWhileFoldersAreCounted) {
  for (const char* f : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
    QDir().mkpath(path(QStringLiteral("files")));
    QFile file(path(QStringLiteral("files/")) + QLatin1String(f));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
  }
  QDir().mkpath(path(QStringLiteral("folder/sub")));
  QFile inner(path(QStringLiteral("folder/sub/x.bin")));
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  inner.write(QByteArray(1000, 'y'));
  inner.close();

  app::CompilationModel model;
  const QStringList all{path("files/a.bin"), path("files/b.bin"), path("folder"), path("files/c.bin"),
                        path("files/d.bin")};
  model.addPaths(all);
  ASSERT_EQ(model.rowCount(), 5) << "a small drop is in at once";
  EXPECT_TRUE(model.rows()[2].folder);
  EXPECT_EQ(model.index(2, app::CompilationModel::NameColumn).data().toString(), path("folder") + "/");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.sizing(); }, 10000));
  EXPECT_EQ(model.totalBytes(), 1400u);

  model.removeIndexes({model.index(0, 1), model.index(2, 0), model.index(3, 2), model.index(2, 1)});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.rows()[0].path, path("files/b.bin"));
  EXPECT_EQ(model.rows()[1].path, path("files/d.bin"));
  EXPECT_EQ(model.totalBytes(), 200u);
  model.addPaths({path("folder")});
  EXPECT_EQ(model.rowCount(), 3) << "a removed path can be added again";

  model.clear();
  EXPECT_FALSE(model.sizing());
  EXPECT_EQ(model.totalBytes(), 0u);
  QTest::qWait(100); // a size counted before the clear arrives now and finds no row
  EXPECT_EQ(model.totalBytes(), 0u);
  EXPECT_EQ(model.rowCount(), 0);
}

// The first accessible descendant of `from` with this name and role, walked as a screen
// reader walks the window.
QAccessibleInterface* findAccessible(QAccessibleInterface* from, const QString& name,
                                     QAccessible::Role role) {
  if (!from) {
    return nullptr;
  }
  if (from->role() == role && from->text(QAccessible::Name) == name) {
    return from;
  }
  for (int i = 0; i < from->childCount(); ++i) {
    if (QAccessibleInterface* found = findAccessible(from->child(i), name, role)) {
      return found;
    }
  }
  return nullptr;
}

class CompilationKeysTest : public DataBurnTest {
protected:
  void SetUp() override {
    DataBurnTest::SetUp();
    writeFile(path("home/pick/a.txt").toStdString(), "aaa");
    writeFile(path("home/pick/b.txt").toStdString(), "bbbb");
    writeFile(path("home/pick/inner/c.txt").toStdString(), "c");
  }
  // The browser showing home/pick, once its file list has read the folder.
  void showPick() {
    auto* browser = window->findChild<app::FileBrowser*>();
    browser->showFolder(path("home/pick"));
    files = window->findChild<QTreeView*>("lbFiles");
    dirs = window->findChild<QTreeView*>("lbDir");
    fileModel = static_cast<QFileSystemModel*>(files->model());
    // Listed and sorted by name: the model sorts a little after it has read the folder.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return fileModel->rowCount(files->rootIndex()) == 3 &&
                 fileModel->index(path("home/pick/a.txt")).row() <
                     fileModel->index(path("home/pick/b.txt")).row();
        },
        10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  QStringList listed() const {
    QStringList out;
    for (const auto& r : window->compilation().rows()) {
      out << QDir(path("home/pick")).relativeFilePath(r.path);
    }
    return out;
  }
  QTreeView* files = nullptr;
  QTreeView* dirs = nullptr;
  QFileSystemModel* fileModel = nullptr;
};

TEST_F(CompilationKeysTest, EnterAndInsertAddTheBrowsersSelectionAndDeleteRemoves) {
  makeBus();
  makeWindow();
  showPick();
  // Enter on the file list adds its selected entries.
  files->setFocus();
  files->selectionModel()->select(fileModel->index(path("home/pick/b.txt")), QItemSelectionModel::Select);
  files->selectionModel()->select(fileModel->index(path("home/pick/a.txt")), QItemSelectionModel::Select);
  QTest::keyClick(files, Qt::Key_Return);
  EXPECT_EQ(listed(), (QStringList{"a.txt", "b.txt"}));

  // Insert with the folder tree used last adds its current folder, with its subfolders.
  dirs->setFocus();
  dirs->setCurrentIndex(static_cast<QFileSystemModel*>(dirs->model())->index(path("home/pick/inner")));
  QTest::keyClick(dirs, Qt::Key_Insert);
  EXPECT_EQ(listed(), (QStringList{"a.txt", "b.txt", "inner"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->compilation().sizing(); }, 10000));
  EXPECT_EQ(window->findChild<QLabel*>("lblTot")->text(), "8 B");

  // Delete on the list removes its selection; the size bar follows.
  auto* list = window->findChild<QAbstractItemView*>("clBox");
  list->setFocus();
  QApplication::processEvents();
  list->selectionModel()->setCurrentIndex(list->model()->index(1, 1),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(listed(), (QStringList{"a.txt", "inner"}));
  EXPECT_EQ(window->findChild<QLabel*>("lblTot")->text(), "4 B");

  // While the window is busy nothing is added or removed.
  dialogs.fileAnswers.enqueue({path("x.iso")});
  window->hide();
  window->findChild<QLineEdit*>("EditType")->setText("ISO");
  window->show();
  click("btnISOBuild");
  ASSERT_TRUE(window->busy());
  window->Timer2Timer();
  list->selectAll();
  window->findChild<QAction*>("actRemoveFromCompilation")->trigger();
  files->setFocus();
  QTest::keyClick(files, Qt::Key_Return);
  EXPECT_EQ(listed(), (QStringList{"a.txt", "inner"}));
  ASSERT_TRUE(waitIdle());
}

TEST_F(CompilationKeysTest, TheMenuAndTheContextMenusCarryAddAndRemove) {
  makeBus();
  makeWindow();
  auto* add = window->findChild<QAction*>("actAddToCompilation");
  auto* remove = window->findChild<QAction*>("actRemoveFromCompilation");
  ASSERT_TRUE(add && remove);
  EXPECT_EQ(add->shortcut(), QKeySequence(Qt::Key_Insert));
  EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
  auto* menu = window->findChild<QMenu*>("mnuCompilation");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions(), (QList<QAction*>{add, remove}));
  EXPECT_TRUE(window->findChild<QMenuBar*>()->actions().contains(menu->menuAction()));
  for (const char* name : {"clBox", "lbDir", "lbFiles"}) {
    auto* w = window->findChild<QWidget*>(name);
    EXPECT_EQ(w->contextMenuPolicy(), Qt::ActionsContextMenu) << name;
    EXPECT_TRUE(w->actions().contains(add)) << name;
  }
  EXPECT_TRUE(window->findChild<QWidget*>("clBox")->actions().contains(remove));

  // Every command has a mnemonic, in every language, and the German texts are German.
  for (app::Language language : {app::Language::English, app::Language::German, app::Language::Chinese}) {
    app::CurrentLanguage::instance().select(language);
    for (const QString& text : {menu->title(), add->text(), remove->text()}) {
      EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("&[^&]")))) << text.toStdString();
    }
  }
  app::CurrentLanguage::instance().select(app::Language::German);
  EXPECT_EQ(add->text(), QString::fromUtf8("Zur Zusammenstellung &hinzufügen"));
}

// Found by name and role through the accessibility layer, as a screen reader finds them; the
// file list shows every entry of its folder, not only the first.
TEST_F(CompilationKeysTest, TheListsAreNamedAndReadableThroughTheirAccessibleInterfaces) {
  makeBus();
  makeWindow();
  showPick();
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window.get());
  ASSERT_NE(top, nullptr);
  EXPECT_NE(findAccessible(top, QStringLiteral("Compilation"), QAccessible::Table), nullptr);
  EXPECT_NE(findAccessible(top, QStringLiteral("Folders"), QAccessible::Tree), nullptr);
  QAccessibleInterface* fileList = findAccessible(top, QStringLiteral("Files"), QAccessible::Tree);
  ASSERT_NE(fileList, nullptr);
  QStringList entries;
  for (int i = 0; i < fileList->childCount(); ++i) {
    QAccessibleTableCellInterface* cell = fileList->child(i)->tableCellInterface();
    if (cell && cell->columnIndex() == 0) {
      entries << fileList->child(i)->text(QAccessible::Name);
    }
  }
  entries.sort();
  EXPECT_EQ(entries, (QStringList{"a.txt", "b.txt", "inner"}));

  app::CurrentLanguage::instance().select(app::Language::German);
  EXPECT_NE(findAccessible(top, QStringLiteral("Zusammenstellung"), QAccessible::Table), nullptr);
  EXPECT_NE(findAccessible(top, QStringLiteral("Dateien"), QAccessible::Tree), nullptr);
}

} // namespace
} // namespace vantor::test
