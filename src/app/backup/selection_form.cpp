/*
 * A modal picker for a backup set file, a file mask or a folder, depending on mode. Choose builds
 * the dialog, showPath sets the folder tree, drive box and edit from the initial path, and exec
 * runs it. Folder clicks, file clicks and drive choices each rewrite the edit. OKButtonClick
 * checks the edit according to the mode before accepting, and answer then returns the edit, adding
 * " /S" when the subfolder box applies. The modes are compared by order: those at or below Files
 * (BackupSet among them) have a file list, and from Folder upward the edit holds a folder. mask_
 * is the file filter shared by showPath, fillFiles and directoryChosen.
 */
#include "app/backup/selection_form.h"

#include "app/core/wait_cursor.h"
#include "app/dialogs/dialogs.h"
#include "app/language/language.h"
#include "backup/match.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

namespace vantor::app {

namespace {

// Translated runtime messages from this form's section.
QString rt(const char* key) { return runtimeText(QStringLiteral("TSelectionForm"), QLatin1String(key)); }

// Both names are converted to std::string and passed to backup::MatchMask.
bool matches(const QString& mask, const QString& name) {
  return backup::MatchMask(mask.toStdString(), name.toStdString());
}

// The volume holding a path: the mounted volume with the longest root that contains it.
int volumeOf(const QComboBox* drives, const QString& path) {
  // Example: with roots "/" and "/home", the path "/home/u" is inside both, and "/home" wins by
  // length. Appending '/' keeps "/home2" out of "/home". The result is -1 when no root contains
  // the path.
  int best = -1;
  int bestLength = -1;
  for (int i = 0; i < drives->count(); ++i) {
    const QString root = drives->itemData(i).toString();
    const bool inside = path == root || path.startsWith(root.endsWith('/') ? root : root + '/');
    if (inside && root.size() > bestLength) {
      best = i;
      bestLength = static_cast<int>(root.size());
    }
  }
  return best;
}

} // namespace

TSelectionForm::TSelectionForm(QWidget* parent, int mode) : QDialog(parent), mode_(mode) {
  setObjectName(QStringLiteral("SelectionForm"));
  setWindowTitle(QStringLiteral("Selection"));
  auto* grid = new QGridLayout(this);
  const auto label = [this](const char* name, QWidget* buddy) {
    auto* l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
  };
  edit_ = new QLineEdit(QStringLiteral("*.*"), this);
  edit_->setObjectName(QStringLiteral("SelectionEdit"));
  dirs_ = new QTreeView(this);
  dirs_->setObjectName(QStringLiteral("DirectoryListBox"));
  dirModel_ = new QFileSystemModel(this);
  // The tree lists folders only; files go to files_ through fillFiles.
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  dirModel_->setRootPath(QStringLiteral("/"));
  dirs_->setModel(dirModel_);
  // Only the name column stays visible; the size, type and date columns are hidden.
  for (int c = 1; c < dirModel_->columnCount(); ++c) {
    dirs_->hideColumn(c);
  }
  dirs_->header()->hide();
  files_ = new QListWidget(this);
  files_->setObjectName(QStringLiteral("FileListBox"));
  drives_ = new QComboBox(this);
  drives_->setObjectName(QStringLiteral("DriveComboBox"));
  include_ = new QCheckBox(this);
  include_->setObjectName(QStringLiteral("IncludeCheck"));
  include_->setChecked(true);
  // The subfolder option exists only in Files mode.
  include_->setVisible(mode_ == Files);
  ok_ = new QPushButton(this);
  ok_->setObjectName(QStringLiteral("OKButton"));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(this);
  cancel->setObjectName(QStringLiteral("CancelButton"));

  grid->addWidget(label("SelectionLabel", edit_), 0, 0, 1, 2);
  grid->addWidget(edit_, 1, 0, 1, 2);
  grid->addWidget(label("DirectoriesLabel", dirs_), 2, 0);
  grid->addWidget(label("FilesLabel", files_), 2, 1);
  grid->addWidget(dirs_, 3, 0);
  grid->addWidget(files_, 3, 1);
  grid->addWidget(label("DrivesLabel", drives_), 4, 0);
  grid->addWidget(drives_, 5, 0);
  grid->addWidget(include_, 5, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 6, 0, 1, 2);
  files_->setVisible(mode_ <= Files);
  findChild<QLabel*>(QStringLiteral("FilesLabel"))->setVisible(mode_ <= Files);

  connect(ok_, &QPushButton::clicked, this, &TSelectionForm::OKButtonClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(dirs_, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { directoryChosen(dirModel_->filePath(index)); });
  // currentChanged also fires when showPath sets the index in code; the focus test keeps that from
  // rewriting the edit, while arrow keys in the tree still choose folders.
  connect(dirs_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            if (dirs_->hasFocus() && index.isValid()) {
              directoryChosen(dirModel_->filePath(index));
            }
          });
  // The same focus test applies here, so the list refilling or clearing does not overwrite the
  // edit.
  connect(files_, &QListWidget::currentTextChanged, this, [this](const QString& name) {
    if (!name.isEmpty() && files_->hasFocus()) {
      fileChosen(QDir(folder_).filePath(name));
    }
  });
  connect(files_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { fileChosen(QDir(folder_).filePath(item->text())); });
  connect(drives_, &QComboBox::activated, this, &TSelectionForm::driveChosen);
  // Enter in the folder list opens the folder rather than answering the dialog.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { ok_->setDefault(now != dirs_); });
  // Filled before showPath runs, because volumeOf looks the volume up in drives_.
  fillVolumes();
  resize(560, 420);
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TSelectionForm::applyLanguage);
}

void TSelectionForm::applyLanguage() { applyTexts(this, QStringLiteral("TSelectionForm")); }

void TSelectionForm::fillVolumes() {
  drives_->clear();
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    // Pseudo file systems are left out of the drive list.
    if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
        root.startsWith(QLatin1String("/dev"))) {
      continue;
    }
    // The mount point with its label, or its device when it has none ("/ (/dev/sda2)").
    const QString name = volume.displayName();
    drives_->addItem(QStringLiteral("%1 (%2)").arg(root,
                                                   name == root ? QString::fromUtf8(volume.device()) : name),
                     root);
  }
  // Makes sure "/" is always present, so volumeOf finds a volume for any absolute path.
  if (drives_->findData(QStringLiteral("/")) < 0) {
    drives_->insertItem(0, QStringLiteral("/ (root)"), QStringLiteral("/"));
  }
}

void TSelectionForm::showPath(const QString& path) {
  QString folder = QDir::currentPath();
  QString name;
  if (!path.trimmed().isEmpty()) {
    const QFileInfo info(path.trimmed());
    if (info.isDir()) {
      folder = info.absoluteFilePath();
    } else {
      folder = info.absolutePath();
      name = info.fileName();
    }
  }
  lastDrive_ = volumeOf(drives_, folder);
  drives_->setCurrentIndex(lastDrive_);
  folder_ = QDir::cleanPath(folder);
  const QModelIndex index = dirModel_->index(folder_);
  dirs_->setCurrentIndex(index);
  dirs_->scrollTo(index);
  if (mode_ == Files && !name.isEmpty() && (name.contains('*') || name.contains('?'))) {
    mask_ = name;
  }
  fillFiles(folder_);
  // With no name, the folder modes show the folder and the other modes keep the edit's current
  // text.
  edit_->setText(name.isEmpty() ? (mode_ >= Folder ? folder_ : edit_->text()) : QDir(folder_).filePath(name));
}

void TSelectionForm::fillFiles(const QString& folder) {
  files_->clear();
  // Modes above Files have no file list, so it stays empty.
  if (mode_ > Files) {
    return;
  }
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
  // BackupSet lists only the files matching "*.001".
  const QString mask = mode_ == BackupSet ? QStringLiteral("*.001") : mask_;
  for (const QFileInfo& info : entries) {
    if (matches(mask, info.fileName())) {
      files_->addItem(info.fileName());
    }
  }
}

void TSelectionForm::directoryChosen(const QString& folder) {
  folder_ = folder;
  QString text = folder;
  if (mode_ <= Files) {
    if (!text.endsWith('/')) {
      text += '/';
    }
    text += mode_ == BackupSet ? QStringLiteral("*.001") : mask_;
  }
  if (mode_ == Files) {
    // Choosing a folder re-enables the subfolder box, which fileChosen disables.
    include_->setEnabled(true);
  }
  edit_->setText(text);
  fillFiles(folder);
}

void TSelectionForm::fileChosen(const QString& path) {
  edit_->setText(path);
  include_->setEnabled(false);
}

void TSelectionForm::driveChosen(int index) {
  // Repeats until the chosen volume is ready or the user gives up. Cancel switches back to
  // lastDrive_ and checks that volume instead, and returns only at once when there is no earlier
  // drive (-1).
  for (;;) {
    const QString root = drives_->itemData(index).toString();
    const QStorageInfo volume(root);
    if (volume.isValid() && volume.isReady()) {
      lastDrive_ = index;
      directoryChosen(root);
      dirs_->setCurrentIndex(dirModel_->index(root));
      return;
    }
    const auto answer = dialogs().message(this, Dialogs::Kind::Warning,
                                          QApplication::applicationDisplayName(), rt("rt.notReady").arg(root),
                                          QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    if (answer != QMessageBox::Retry) {
      index = lastDrive_;
      drives_->setCurrentIndex(index);
      if (index < 0) {
        return;
      }
    }
  }
}

bool TSelectionForm::masksMatch(const QString& folder, const QString& mask, bool recursive) const {
  // The recursive walk may take long, so a wait cursor is shown.
  const WaitCursor wait;
  const auto flags = recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, flags);
  while (it.hasNext()) {
    it.next();
    // Only the entry's name is compared, and the walk stops at the first match.
    if (matches(mask, it.fileName())) {
      return true;
    }
  }
  return false;
}

void TSelectionForm::OKButtonClick() {
  const QString text = edit_->text().trimmed();
  switch (mode_) {
  case BackupSet:
    // A set must be an existing file named without wildcards.
    if (text.contains('*') || text.contains('?') || !QFileInfo(text).isFile()) {
      dialogs().error(this, windowTitle(), rt("rt.setNotFound"));
      return;
    }
    break;
  case Files: {
    const QFileInfo info(text);
    // The same three-part test answer uses to add " /S". The check fails on empty text, a missing
    // folder, or no entry matching the name part.
    const bool recursive = !include_->isHidden() && include_->isEnabled() && include_->isChecked();
    if (text.isEmpty() || !QDir(info.absolutePath()).exists() ||
        !masksMatch(info.absolutePath(), info.fileName(), recursive)) {
      dialogs().error(this, windowTitle(), rt("rt.filesNotFound"));
      return;
    }
    break;
  }
  default:
    // The folder modes go through FolderReady, which may offer to create the folder.
    if (!FolderReady(this, text)) {
      return;
    }
    break;
  }
  accept();
}

QString TSelectionForm::answer() const {
  QString text = edit_->text().trimmed();
  if (mode_ == Files && !include_->isHidden() && include_->isEnabled() && include_->isChecked()) {
    text += QStringLiteral(" /S");
  }
  return text;
}

QString TSelectionForm::Choose(QWidget* parent, int mode, const QString& initialPath) {
  TSelectionForm form(parent, mode);
  form.showPath(initialPath);
  // Cancel gives an empty string.
  return form.exec() == QDialog::Accepted ? form.answer() : QString();
}

bool TSelectionForm::FolderReady(QWidget* parent, const QString& folder) {
  const QString f = folder.trimmed();
  // Empty input is refused without a message.
  if (f.isEmpty()) {
    return false;
  }
  const QString title = parent ? parent->window()->windowTitle() : QApplication::applicationDisplayName();
  // A relative name would depend on the folder the program happened to start in.
  if (QDir::isRelativePath(f)) {
    dialogs().error(parent, title, rt("rt.fullPath").arg(f));
    return false;
  }
  if (QFileInfo(f).isDir()) {
    return true;
  }
  // mkpath creates any missing parent folders too; isDir is then checked again to confirm a folder
  // exists.
  if (!dialogs().askYesNo(parent, title, rt("rt.createFolder").arg(f), QMessageBox::Yes)) {
    return false;
  }
  if (QDir().mkpath(f) && QFileInfo(f).isDir()) {
    return true;
  }
  dialogs().error(parent, title, rt("rt.cannotCreate").arg(f));
  return false;
}

} // namespace vantor::app
