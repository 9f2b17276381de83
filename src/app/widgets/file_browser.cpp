/*
 * Builds a local file browser from a volume combo box above a vertical splitter that holds a
 * folder tree and a flat file list, each over its own read-only file system model. Picking a
 * volume, clicking a folder in the tree, or double-clicking a folder in the list all lead to
 * showFolder or folderChosen, which move the models' roots. An event filter on both lists records
 * which list had the focus last. selectedPaths reads that record to decide whether Add takes the
 * tree's current folder or the list's selection. Enter runs Add only after setAddAction has
 * supplied an action.
 */
#include "app/widgets/file_browser.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QStorageInfo>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace vantor::app {

FileBrowser::FileBrowser(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  drives_ = new QComboBox(this);
  drives_->setObjectName(QStringLiteral("Drivecb"));
  layout->addWidget(drives_);

  auto* split = new QSplitter(Qt::Vertical, this);
  dirModel_ = new QFileSystemModel(this);
  // The tree's model lists folders only, hidden ones included, without the . and .. entries.
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  dirModel_->setReadOnly(true);
  dirs_ = new QTreeView(split);
  dirs_->setObjectName(QStringLiteral("lbDir"));
  dirs_->setModel(dirModel_);
  // Only the name column stays visible. The model's size, type and date columns are hidden.
  for (int c = 1; c < dirModel_->columnCount(); ++c) {
    dirs_->hideColumn(c);
  }
  dirs_->header()->hide();
  dirs_->setSortingEnabled(true);
  dirs_->sortByColumn(0, Qt::AscendingOrder);
  dirs_->setDragEnabled(true);
  // Both views can start drags from the model's items but never accept a drop, so nothing can be
  // moved into the browser.
  dirs_->setDragDropMode(QAbstractItemView::DragOnly);
  dirs_->setDefaultDropAction(Qt::CopyAction);

  fileModel_ = new QFileSystemModel(this);
  // Folders are listed too: the model indexes a folder only when its filter takes folders,
  // and a folder in the list can be dragged or opened with a double click.
  fileModel_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
  fileModel_->setReadOnly(true);
  // A flat tree rather than a list view: a list view over a file system model reports one
  // row to accessibility tools (the model's top row, not the folder's entries).
  files_ = new QTreeView(split);
  files_->setObjectName(QStringLiteral("lbFiles"));
  files_->setModel(fileModel_);
  // Rows cannot expand in place. A folder in the list is opened by the double-click handler below,
  // which moves the list's root to it.
  files_->setRootIsDecorated(false);
  files_->setItemsExpandable(false);
  files_->setUniformRowHeights(true);
  files_->header()->hide();
  for (int c = 1; c < fileModel_->columnCount(); ++c) {
    files_->hideColumn(c);
  }
  files_->setSortingEnabled(true);
  files_->sortByColumn(0, Qt::AscendingOrder);
  // Several files at once; Ctrl+A selects them all.
  files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  files_->setDragEnabled(true);
  files_->setDragDropMode(QAbstractItemView::DragOnly);
  files_->setDefaultDropAction(Qt::CopyAction);
  // The splitter gives the tree three parts of the height and the list two.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  // activated fires only on a user's choice, so the setCurrentIndex calls in refreshVolumes and
  // showFolder do not navigate again.
  connect(drives_, &QComboBox::activated, this, &FileBrowser::DrivecbChange);
  connect(dirs_, &QTreeView::clicked, this, &FileBrowser::folderChosen);
  connect(dirs_, &QTreeView::activated, this, &FileBrowser::folderChosen);
  // A folder goes through showFolder, so the volume and the tree follow it. A file is reported
  // with its full path.
  connect(files_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (fileModel_->isDir(index)) {
      showFolder(fileModel_->filePath(index));
    } else {
      emit fileDoubleClicked(fileModel_->filePath(index));
    }
  });
  dirs_->installEventFilter(this);
  files_->installEventFilter(this);
  // Volumes are listed first because showFolder matches the path against the combo box's root
  // paths. With the box empty, the tree would be rooted at the home folder itself.
  refreshVolumes();
  showFolder(QDir::homePath());
}

// Watches both lists: focus sets lastList_, and a plain Enter runs Add when an action is set.
// Every other event passes on unchanged.
bool FileBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched != dirs_ && watched != files_) {
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    // lastList_ follows focus rather than clicks, so Add reads whichever list the user worked in
    // last.
    lastList_ = static_cast<QWidget*>(watched);
  } else if (event->type() == QEvent::KeyPress && add_) {
    // Enter adds what is chosen; a double click still opens a folder.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Enter without modifiers counts. KeypadModifier is masked off because the keypad's Enter
    // carries it. Ctrl+Enter or Shift+Enter pass through to the view.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      // Set again so the action reads the list that Enter was pressed on.
      lastList_ = static_cast<QWidget*>(watched);
      add_->trigger();
      // The key is consumed, so the view does not also act on the Enter.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Adds the action to both lists and switches their context menus to show the lists' actions, so a
// right-click offers Add.
void FileBrowser::setAddAction(QAction* add) {
  add_ = add;
  for (QAbstractItemView* list :
       {static_cast<QAbstractItemView*>(dirs_), static_cast<QAbstractItemView*>(files_)}) {
    list->addAction(add);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
  }
}

void FileBrowser::setAccessibleNames(const QString& folders, const QString& files) {
  dirs_->setAccessibleName(folders);
  files_->setAccessibleName(files);
}

// Before either list has had the focus, lastList_ is null and the file list is read.
QStringList FileBrowser::selectedPaths() const {
  if (lastList_ == dirs_) {
    const QModelIndex folder = dirs_->currentIndex();
    return folder.isValid() ? QStringList{dirModel_->filePath(folder)} : QStringList{};
  }
  // The list shows the name column only: one selected index per entry.
  QModelIndexList chosen;
  // Keeping column 0 gives exactly one index per selected row.
  for (const QModelIndex& i : files_->selectionModel()->selectedIndexes()) {
    if (i.column() == 0) {
      chosen << i;
    }
  }
  // The paths come in display order, not in the order the rows were picked. For example, picking
  // row 5 and then Shift-clicking row 2 yields rows 2 to 5 in that order.
  std::sort(chosen.begin(), chosen.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList paths;
  for (const QModelIndex& i : chosen) {
    paths << fileModel_->filePath(i);
  }
  return paths;
}

// Rebuilds the list from the mounted volumes and reselects the root that was chosen before, when
// it is still there.
void FileBrowser::refreshVolumes() {
  const QString current = drives_->currentData().toString();
  drives_->clear();
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) {
      continue;
    }
    const QString root = v.rootPath();
    // Kernel and memory file systems hold nothing a user burns.
    const QByteArray type = v.fileSystemType();
    // The root file system is kept even when its path or type matches, for example an overlay
    // root.
    if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
        root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/run/user")) ||
        type == "tmpfs" || type == "devtmpfs" || type == "overlay" || type == "squashfs") {
      if (root != QLatin1String("/")) {
        continue;
      }
    }
    // A volume named Data at /mnt/data is shown as "Data (/mnt/data)". When the name equals the
    // root, the root is shown alone.
    const QString name = v.name().isEmpty() ? v.displayName() : v.name();
    drives_->addItem(name == root ? root : QStringLiteral("%1 (%2)").arg(name, root), root);
  }
  // Home is inserted at index 0 after the loop, so it is first and is the fallback choice.
  drives_->insertItem(0, QDir::homePath(), QDir::homePath());
  const int again = drives_->findData(current);
  // When the earlier root is no longer mounted, findData returns -1 and home is chosen.
  drives_->setCurrentIndex(again >= 0 ? again : 0);
}

// The item's data holds the volume's root path. Navigation goes there.
void FileBrowser::DrivecbChange(int index) { showFolder(drives_->itemData(index).toString()); }

// Picks the longest volume root that contains the path, roots the tree at it, selects the folder
// there, and roots the file list at the folder.
void FileBrowser::showFolder(const QString& path) {
  if (path.isEmpty()) {
    return;
  }
  // The deepest volume that holds the folder.
  int best = -1;
  qsizetype bestLength = -1;
  // For /home/u/music, with /home/u (home) and / listed, both match and the longer /home/u wins.
  for (int i = 0; i < drives_->count(); ++i) {
    const QString root = drives_->itemData(i).toString();
    // Appending a separator keeps /mnt/data2 from matching the root /mnt/data. A root such as /
    // already ends in one and is used as it is.
    if ((path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/')) &&
        root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  if (best >= 0) {
    drives_->setCurrentIndex(best);
  }
  // With no volume holding the path, the tree is rooted at the folder itself.
  const QString root = best >= 0 ? drives_->itemData(best).toString() : path;
  dirs_->setRootIndex(dirModel_->setRootPath(root));
  const QModelIndex folder = dirModel_->index(path);
  dirs_->setCurrentIndex(folder);
  dirs_->scrollTo(folder);
  const QModelIndex listed = fileModel_->setRootPath(path);
  files_->setRootIndex(listed);
  // Start reading the folder now, not when the view is next painted.
  if (fileModel_->canFetchMore(listed)) {
    fileModel_->fetchMore(listed);
  }
}

void FileBrowser::setNameFilters(const QStringList& filters) {
  fileModel_->setNameFilters(filters);
  // Files that do not match are left out, not shown greyed.
  fileModel_->setNameFilterDisables(false);
}

QString FileBrowser::selectedFile() const {
  const QModelIndex index = files_->currentIndex();
  if (!index.isValid() || fileModel_->isDir(index)) {
    return {};
  }
  return fileModel_->filePath(index);
}

QString FileBrowser::currentFolder() const { return fileModel_->rootPath(); }

// Unlike showFolder, this moves only the file list's root. The volume choice and the tree's root
// stay as they are, and no fetch is started.
void FileBrowser::folderChosen(const QModelIndex& index) {
  const QString path = dirModel_->filePath(index);
  files_->setRootIndex(fileModel_->setRootPath(path));
}

} // namespace vantor::app
