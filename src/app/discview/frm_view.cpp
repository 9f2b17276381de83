/*
 * Builds the contents viewer and copies files out of a disc session. Both public entries meet in
 * the private constructor. The disc constructor takes the tree root from the burner in DiscFiles.
 * preview runs a modal instance on the stack with no files, so every copy path returns early when
 * files_ is null. The folder tree's current index drives fillGrid, which hands a folder to the
 * grid model. A double-click, the Extract menu and the Msg button check names with plainFileName
 * and then reach extract, which queues one runner task per target. done and closeEvent both ask
 * mayClose, so a close during copies waits for the runner to go idle.
 */
#include "app/discview/frm_view.h"

#include "app/dialogs/dialogs.h"
#include "app/discview/entry_models.h"
#include "app/drives/burner_work.h"
#include "app/drives/drive_use.h"
#include "app/language/language.h"
#include "datadisc/disc_extract.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantor::app {

namespace {

const QString kSection = QStringLiteral("TfrmView");

bool isDirectory(const datadisc::TFEntry* e) { return FolderEntriesModel::isDirectory(e); }

QString nameOf(const datadisc::TFEntry* e) { return QString::fromStdString(e->LongName); }

} // namespace

// Goes through std::string so the check is the datadisc layer's own IsPlainFileName.
bool plainFileName(const QString& name) { return datadisc::IsPlainFileName(name.toStdString()); }

TfrmView::TfrmView(std::shared_ptr<DiscFiles> files, QWidget* parent)
    : TfrmView(files && files->burner ? files->burner->Tree().Root() : nullptr, files, parent) {
  // Set only here and not in the private constructor: preview's instance lives on the stack and
  // must not be deleted by Qt when it closes.
  setAttribute(Qt::WA_DeleteOnClose);
}

TfrmView::TfrmView(const datadisc::TDEntry* root, std::shared_ptr<DiscFiles> files, QWidget* parent)
    : QDialog(parent), root_(root), files_(std::move(files)) {
  setObjectName(QStringLiteral("frmView"));
  // The dialog is modal in both uses: preview blocks in exec, and a disc's viewer blocks the other
  // windows while it is shown.
  setWindowModality(Qt::ApplicationModal);
  build();
  applyLanguage();
  // Texts are applied again on every language change for as long as the dialog lives.
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmView::applyLanguage);
  // Runs after build, which created the models and views that fillTree fills.
  fillTree();
}

bool TfrmView::preview(QWidget* parent, const datadisc::TDEntry& root) {
  // No files here, so the Extract menu, double-click copies and the Msg button all return without
  // doing anything.
  TfrmView view(&root, nullptr, parent);
  // applyLanguage already ran in the constructor while cancel_ was still hidden, so the burn text
  // is set here; later language changes keep it because cancel_ is then visible.
  view.continue_->setText(view.rt("rt.continueToBurn"));
  view.cancel_->show();
  view.msg_->hide(); // the compilation's files are local: nothing to copy out
  // Only continue_ accepts; cancel_, Escape or closing the window reject.
  return view.exec() == QDialog::Accepted;
}

void TfrmView::build() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  continue_ = new QPushButton(this);
  continue_->setObjectName(QStringLiteral("btnContinue"));
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("btnCancel"));
  cancel_->hide();
  top->addWidget(continue_);
  top->addWidget(cancel_);
  top->addStretch();
  layout->addLayout(top);
  // In preview "Continue to Burn" accepts; in a disc's viewer the same button closes.
  connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  folders_ = new FolderTreeModel(this);
  entries_ = new FolderEntriesModel(this);
  tvDir_ = new QTreeView(splitter);
  tvDir_->setObjectName(QStringLiteral("tvDir"));
  tvDir_->setHeaderHidden(true);
  tvDir_->setUniformRowHeights(true);
  tvDir_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvDir_->setModel(folders_);
  fl_ = new QTableView(splitter);
  fl_->setObjectName(QStringLiteral("fl"));
  fl_->setModel(entries_);
  fl_->setColumnHidden(3, true); // "  Time" is never filled
  fl_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  fl_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fl_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fl_->setSelectionMode(QAbstractItemView::SingleSelection);
  fl_->verticalHeader()->hide();
  // The row height follows the fixed-width font, plus 6 pixels of room.
  fl_->verticalHeader()->setDefaultSectionSize(QFontMetrics(fl_->font()).height() + 6);
  fl_->horizontalHeader()->setStretchLastSection(false);
  // The name takes what the sizes and dates leave.
  fl_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  fl_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  fl_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  fl_->setContextMenuPolicy(Qt::CustomContextMenu);
  splitter->addWidget(tvDir_);
  splitter->addWidget(fl_);
  // Only the grid grows with the window; 200 and 560 are only the starting widths.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({200, 560});
  layout->addWidget(splitter, 1);

  msg_ = new QPushButton(this);
  msg_->setObjectName(QStringLiteral("Msg"));
  msg_->setFlat(true);
  layout->addWidget(msg_);
  resize(820, 460);

  // Uses currentChanged rather than a click signal, so keyboard moves in the tree also refill the
  // grid.
  connect(tvDir_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmView::tvDirClick);
  connect(fl_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { flDblClick(index.row()); });
  connect(msg_, &QPushButton::clicked, this, &TfrmView::MsgClick);
  connect(fl_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // rowAt gives -1 below the last row. No menu appears there, and none appears without a disc's
    // files (preview).
    const int row = fl_->rowAt(pos.y());
    if (row < 0 || !files_) {
      return;
    }
    QMenu menu(this);
    // Extract takes the same path as a double-click, so a folder row only shows the "is a
    // directory" notice.
    menu.addAction(QStringLiteral("Extract"), this, [this, row] { flDblClick(row); });
    menu.exec(fl_->viewport()->mapToGlobal(pos));
  });
}

QString TfrmView::rt(const char* key) const { return runtimeText(kSection, QLatin1String(key)); }

void TfrmView::applyLanguage() {
  applyTexts(this, kSection);
  if (cancel_->isVisible()) {
    continue_->setText(rt("rt.continueToBurn"));
  }
  // The header texts live in the model, so they are set again on each language change; the time
  // column stays hidden.
  entries_->setHeaderLabels({rt("rt.colName"), rt("rt.colSize"), rt("rt.colDate"), rt("rt.colTime")});
  // Hidden again after the texts are applied, because without files there is nothing to extract.
  if (!files_) {
    msg_->hide();
  }
}

void TfrmView::fillTree() {
  folders_->setRoot(root_);
  const QModelIndex top = folders_->topIndex();
  // An empty or null root gives no top row: the grid is cleared and nothing is selected.
  if (!top.isValid()) {
    entries_->setFolder(nullptr);
    return;
  }
  tvDir_->setExpanded(top, true);
  // Selecting the top folder keeps the tree's current index in step with the grid.
  tvDir_->setCurrentIndex(top);
  fillGrid(root_);
}

void TfrmView::tvDirClick() {
  const QModelIndex current = tvDir_->currentIndex();
  if (current.isValid()) {
    fillGrid(folders_->folderAt(current));
  }
}

void TfrmView::fillGrid(const datadisc::TDEntry* dir) { entries_->setFolder(dir); }

void TfrmView::flDblClick(int row) {
  const datadisc::TFEntry* e = entries_->entryAt(row);
  // A null entry, with no file at that row, is ignored.
  if (!e) {
    return;
  }
  if (isDirectory(e)) {
    dialogs().inform(this, windowTitle(), rt("rt.isDirectory").arg(nameOf(e)));
    return;
  }
  extractOne(e);
}

void TfrmView::extractOne(const datadisc::TFEntry* e) {
  if (!files_) {
    return;
  }
  const QString name = nameOf(e);
  // A disc name that could leave the chosen folder, or that names no file, is refused before any
  // path is built from it.
  if (!plainFileName(name)) {
    dialogs().warn(this, windowTitle(), rt("rt.badName").arg(name));
    return;
  }
  // The home folder and the disc name are only a suggestion; the overwrite question is asked
  // below, once the path is resolved.
  const QString answer =
      dialogs().saveFileCallerAsks(this, rt("rt.extractTitle"), QDir::home().filePath(name), QString());
  if (answer.trimmed().isEmpty()) {
    return;
  }
  // A relative path is taken from the home folder, never from wherever the program started.
  QString target = QDir::home().absoluteFilePath(answer.trimmed());
  // Choosing an existing folder puts the file inside it under its disc name; for example, ~/Music
  // with "a.txt" gives ~/Music/a.txt.
  if (QFileInfo(target).isDir()) {
    target = QDir(target).filePath(name);
  }
  // The default answer is No, so an accidental Enter keeps the existing file.
  if (QFileInfo::exists(target) &&
      !dialogs().askYesNo(this, windowTitle(), rt("rt.overwrite").arg(target), QMessageBox::No)) {
    return;
  }
  extract({{e, target}});
}

void TfrmView::MsgClick() {
  if (!files_) {
    return;
  }
  const QString folder = dialogs().folder(this, rt("rt.extractAllTitle"), QDir::homePath());
  // An empty answer means the folder dialog was cancelled, and nothing is done.
  if (folder.isEmpty()) {
    return;
  }
  std::vector<std::pair<const datadisc::TFEntry*, QString>> targets;
  QStringList refused;
  // Covers only the rows of the folder shown in the grid, not its subfolders; folder rows are
  // skipped.
  for (int row = 0; row < entries_->entryCount(); ++row) {
    const datadisc::TFEntry* e = entries_->entryAt(row);
    if (!e || isDirectory(e)) {
      continue;
    }
    const QString name = nameOf(e);
    // Refused names are gathered here and reported in one warning after the loop, not one warning
    // per name.
    if (!plainFileName(name)) {
      refused << name;
      continue;
    }
    const QString target = QDir(folder).filePath(name);
    // The question is asked per file; answering No skips only that file.
    if (QFileInfo::exists(target) &&
        !dialogs().askYesNo(this, windowTitle(), rt("rt.overwrite").arg(target), QMessageBox::No)) {
      continue;
    }
    targets.emplace_back(e, target);
  }
  if (!refused.isEmpty()) {
    dialogs().warn(this, windowTitle(), rt("rt.badName").arg(refused.join(QStringLiteral(", "))));
  }
  extract(targets);
}

void TfrmView::extract(const std::vector<std::pair<const datadisc::TFEntry*, QString>>& targets) {
  if (targets.empty()) {
    return;
  }
  // Another holder of the drive blocks the whole batch, and nothing is queued.
  if (DriveUse::instance().inUse(files_->drive)) {
    dialogs().warn(this, windowTitle(),
                   rt("rt.driveBusy").arg(files_->drive, DriveUse::instance().holder(files_->drive)));
    return;
  }
  // The counters are reset only when no earlier batch is still running. Otherwise the new targets
  // join that batch; for example, 2 queued plus 3 more reads "of 5".
  if (runner_.idle()) {
    failures_.clear();
    extractTotal_ = 0;
    extractDone_ = 0;
  }
  extractTotal_ += static_cast<int>(targets.size());
  for (const auto& [entry, target] : targets) {
    // The result flag is shared between the worker step that sets it and the finishing step that
    // reads it.
    auto ok = std::make_shared<bool>(false);
    const std::string path = target.toStdString();
    // The worker step captures its own shared_ptr, so the burner lives as long as the task does.
    auto files = files_;
    const QString name = nameOf(entry);
    runner_.enqueue({files_->drive,
                     QStringLiteral("Extract"),
                     [this, name] {
                       // Shown as each task starts: extractDone_ + 1 is the number of the file
                       // being copied now.
                       msg_->setText(rt("rt.extracting").arg(extractDone_ + 1).arg(extractTotal_).arg(name));
                     },
                     [files, entry = entry, path, ok] { *ok = extractFileOf(*files->burner, entry, path); },
                     [this, ok, target = target] {
                       ++extractDone_;
                       if (!*ok) {
                         failures_ << target;
                       }
                       // The summary waits for the last task; until then each finish only updates
                       // the counts.
                       if (!runner_.idle()) {
                         return;
                       }
                       // The success count is done minus failures; for example, 5 done with 1
                       // failure shows 4.
                       msg_->setText(rt("rt.extracted").arg(extractDone_ - failures_.size()));
                       if (!failures_.isEmpty()) {
                         dialogs().warn(this, windowTitle(), rt("rt.failed") + u'\n' + failures_.join(u'\n'));
                       }
                     },
                     {}});
  }
}

bool TfrmView::mayClose() {
  // A file being copied is finished first (a copy cannot be cut short); the rest is dropped.
  if (runner_.idle()) {
    return true;
  }
  // Drops the queued copies; the one running finishes, and idleAgain follows.
  runner_.clear();
  // Connected only once, however many closes are tried while waiting.
  if (!closeWhenIdle_) {
    closeWhenIdle_ = true;
    // done calls mayClose again, which now finds the runner idle and lets the dialog close.
    connect(&runner_, &DriveTaskRunner::idleAgain, this, [this] { done(QDialog::Rejected); });
    msg_->setText(rt("rt.closing"));
  }
  return false;
}

// Accept, reject and Escape all arrive here, so none of them can close the dialog in the middle of
// a copy.
void TfrmView::done(int result) {
  if (mayClose()) {
    QDialog::done(result);
  }
}

// The window's close button takes this path instead of done.
void TfrmView::closeEvent(QCloseEvent* event) {
  if (!mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

} // namespace vantor::app
