/*
 * Holds the compilation as a table model whose rows carry a path, folder and recurse flags, a byte
 * size and a unique id, with a running total_ and a count of folders still being sized. Dropped
 * paths wait in pending_ and are added by addSlice in time-limited slices on the window thread.
 * Folders go to a worker thread that counts their sizes and posts them back in groups to
 * applySizes. Each change keeps paths_, total_ and unsized_ in step with rows_, and settled is
 * emitted when the last unsized folder gets its size or leaves.
 */
#include "app/datadisc/compilation_model.h"

#include "datadisc/compilation_tree.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace vantor::app {

namespace {
// One slice of a large drop holds the window thread for about this long.
constexpr qint64 kSliceMs = 15;
// A drop of at most this many paths is added before addPaths returns.
constexpr size_t kAtOnce = 1000;
// Folder sizes are sent back in groups at most this far apart while a worker counts.
constexpr auto kSizePostInterval = std::chrono::milliseconds(50);
} // namespace

CompilationModel::CompilationModel(QObject* parent) : QAbstractTableModel(parent) {
  headers_ = {QStringLiteral("R"), QStringLiteral("Name"), QStringLiteral("Size ")};
}

// The worker reads mutex_, toSize_ and stop_, so it is joined here before those members are
// destroyed.
CompilationModel::~CompilationModel() { stopSizer(); }

QString CompilationModel::groupedNumber(uint64_t value) {
  if (value == 0) {
    return {};
  }
  QString digits = QString::number(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(i, u',');
  }
  return digits;
}

void CompilationModel::addPaths(const QStringList& paths) {
  if (paths.isEmpty()) {
    return;
  }
  // New paths go to the back, so paths from earlier drops are added first.
  pending_.insert(pending_.end(), paths.begin(), paths.end());
  // A slice scheduled already takes these too, after the paths dropped before them. A small
  // drop is in at once; a large one starts from the event loop, so the drop itself ends soon.
  if (sliceScheduled_) {
    return;
  }
  // Example: a drop of 1000 paths is added before addPaths returns; 1001 puts the first slice on
  // the event loop.
  if (pending_.size() > kAtOnce) {
    sliceScheduled_ = true;
    QTimer::singleShot(0, this, &CompilationModel::addSlice);
  } else {
    addSlice();
  }
}

void CompilationModel::addSlice() {
  // Reset first, so the flag afterwards says only whether this slice scheduled another one below.
  sliceScheduled_ = false;
  // Taken before any row goes in, so settled fires only on a change from sizing to not sizing.
  const bool wasSizing = sizing();
  QElapsedTimer clock;
  clock.start();
  QList<Row> batch;
  int read = 0;
  while (!pending_.empty()) {
    // The clock is read now and then: reading it costs about as much as a stat.
    if (++read % 16 == 0 && clock.elapsed() >= kSliceMs) {
      break;
    }
    QString path = std::move(pending_.front());
    pending_.pop_front();
    // Doubles inside the same drop are caught too, because paths_ is filled as each path is taken.
    if (paths_.contains(path)) {
      continue;
    }
    const QFileInfo info(path);
    // Paths that no longer exist are dropped without a message.
    if (!info.exists()) {
      continue;
    }
    Row r;
    r.folder = info.isDir();
    // A folder starts unsized at 0 bytes; a file's size is read now, with a negative size taken as
    // 0.
    r.sized = !r.folder;
    r.bytes = r.folder ? 0 : static_cast<uint64_t>(std::max<qint64>(info.size(), 0));
    r.id = nextId_++;
    paths_.insert(path);
    r.path = std::move(path);
    batch.append(std::move(r));
  }
  // What is left runs on a later turn of the event loop, so the window keeps handling events
  // between slices.
  if (!pending_.empty()) {
    sliceScheduled_ = true;
    QTimer::singleShot(0, this, &CompilationModel::addSlice);
  }
  // Each slice inserts its rows as one block.
  appendRows(std::move(batch));
  emit totalChanged();
  if (wasSizing && !sizing()) {
    emit settled();
  }
}

void CompilationModel::appendRows(QList<Row>&& batch) {
  if (batch.isEmpty()) {
    return;
  }
  const int first = static_cast<int>(rows_.size());
  // The folders are gathered before the lock is taken, with their paths converted to std::string
  // for the worker.
  std::vector<std::pair<quint64, std::string>> folders;
  for (const Row& r : batch) {
    total_ += r.bytes;
    if (!r.sized) {
      ++unsized_;
      folders.emplace_back(r.id, r.path.toStdString());
    }
  }
  beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
  rows_.append(std::move(batch));
  endInsertRows();
  if (folders.empty()) {
    return;
  }
  // The queue is shared with the worker. The thread starts with the first folder and then waits
  // for more until stopSizer.
  std::lock_guard lock(mutex_);
  toSize_.insert(toSize_.end(), folders.begin(), folders.end());
  if (!sizer_.joinable()) {
    sizer_ = std::thread([this] { sizerLoop(); });
  }
  wake_.notify_one();
}

void CompilationModel::sizerLoop() {
  // The lock is held except while a folder is counted, so the window thread can queue folders
  // during a long count.
  std::unique_lock lock(mutex_);
  std::vector<std::pair<quint64, uint64_t>> done;
  auto lastPost = std::chrono::steady_clock::now();
  while (true) {
    // Sleeps until a folder is queued or a stop is asked for; a stop wins even with folders still
    // queued.
    wake_.wait(lock, [this] { return stop_ || !toSize_.empty(); });
    if (stop_) {
      return;
    }
    auto [id, path] = std::move(toSize_.front());
    toSize_.pop_front();
    lock.unlock();
    // Counted without the lock. A row removed in the meantime is not checked here; applySizes
    // ignores ids it cannot find.
    const uint64_t bytes = datadisc::TCompilationTree::FolderSize(path);
    lock.lock();
    done.emplace_back(id, bytes);
    const auto now = std::chrono::steady_clock::now();
    // A group is posted when the queue runs dry or 50 ms have passed since the last post, so many
    // small folders do not cost one queued call each.
    if (toSize_.empty() || now - lastPost >= kSizePostInterval) {
      // The model outlives this thread (its destructor joins it), and a queued call to an
      // object that is gone is dropped with it.
      QMetaObject::invokeMethod(
          this, [this, sizes = std::move(done)] { applySizes(sizes); }, Qt::QueuedConnection);
      // done was moved into the lambda; clear leaves it empty and usable for the next group.
      done.clear();
      lastPost = now;
    }
  }
}

void CompilationModel::stopSizer() {
  {
    std::lock_guard lock(mutex_);
    // Under the lock, so the worker sees the stop at its next wait and no queued folder is started
    // after it.
    stop_ = true;
    toSize_.clear();
  }
  wake_.notify_one();
  // A folder being counted is finished first: the count cannot be cut short.
  if (sizer_.joinable()) {
    sizer_.join();
  }
}

void CompilationModel::applySizes(const std::vector<std::pair<quint64, uint64_t>>& sizes) {
  const bool wasSizing = sizing();
  QHash<quint64, uint64_t> byId;
  // Indexing the group by id lets the rows be walked once, not once per size.
  byId.reserve(static_cast<qsizetype>(sizes.size()));
  for (const auto& [id, bytes] : sizes) {
    byId.insert(id, bytes);
  }
  // One pass over the rows; a row removed meanwhile simply takes no size.
  int first = -1, last = -1;
  // The walk ends as soon as every size in the group has found its row.
  for (int i = 0; i < rows_.size() && !byId.isEmpty(); ++i) {
    Row& r = rows_[i];
    if (r.sized) {
      continue;
    }
    const auto it = byId.constFind(r.id);
    if (it == byId.cend()) {
      continue;
    }
    r.bytes = *it;
    r.sized = true;
    // Only now does total_ take in the folder's bytes; until then the row held 0.
    total_ += r.bytes;
    --unsized_;
    byId.erase(it);
    first = first < 0 ? i : first;
    last = i;
  }
  if (first < 0) {
    return;
  }
  // One signal covers the span from the first to the last row filled in, in the size column only.
  emit dataChanged(index(first, SizeColumn), index(last, SizeColumn));
  emit totalChanged();
  if (wasSizing && !sizing()) {
    emit settled();
  }
}

bool CompilationModel::removeRows(int row, int count, const QModelIndex& parent) {
  // Only top-level rows inside the list are removed; anything else changes nothing and returns
  // false.
  if (parent.isValid() || row < 0 || count <= 0 || row + count > rows_.size()) {
    return false;
  }
  const bool wasSizing = sizing();
  for (int i = row; i < row + count; ++i) {
    const Row& r = rows_[i];
    // The totals are taken down while rows_ still holds the rows.
    paths_.remove(r.path);
    total_ -= r.bytes;
    // A folder still being counted lowers unsized_ now; its size may still arrive, but finds no
    // row.
    if (!r.sized) {
      --unsized_;
    }
  }
  beginRemoveRows({}, row, row + count - 1);
  rows_.remove(row, count);
  endRemoveRows();
  emit totalChanged();
  // Removing the last unsized folder ends the sizing, which settled reports.
  if (wasSizing && !sizing()) {
    emit settled();
  }
  return true;
}

bool CompilationModel::removeIndexes(const QModelIndexList& indexes) {
  std::vector<int> chosen;
  chosen.reserve(static_cast<size_t>(indexes.size()));
  for (const QModelIndex& i : indexes) {
    // Indexes of other models are skipped; several columns of one row become one row after the
    // sort and unique.
    if (i.isValid() && i.model() == this) {
      chosen.push_back(i.row());
    }
  }
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  // From the bottom up, one block of neighbouring rows at a time, so earlier rows keep their
  // numbers and a whole selection goes in one step.
  for (auto end = chosen.rbegin(); end != chosen.rend();) {
    auto start = end;
    // Example: rows 2, 3, 4 and 7 are removed as 7 first, then 2 to 4 in one call.
    while (std::next(start) != chosen.rend() && *std::next(start) == *start - 1) {
      ++start;
    }
    removeRows(*start, *end - *start + 1);
    end = std::next(start);
  }
  return !chosen.empty();
}

void CompilationModel::clear() {
  const bool wasSizing = sizing();
  {
    std::lock_guard lock(mutex_);
    // Queued folders are dropped; one being counted still posts its size, which applySizes ignores
    // because its id has no row any more.
    toSize_.clear();
  }
  // A slice already scheduled still runs, finds pending_ empty and only emits totalChanged.
  pending_.clear();
  beginResetModel();
  rows_.clear();
  paths_.clear();
  total_ = 0;
  unsized_ = 0;
  endResetModel();
  emit totalChanged();
  // settled is emitted only when folders were still being counted, since clearing ends that.
  if (wasSizing) {
    emit settled();
  }
}

void CompilationModel::setHeaderLabels(const QStringList& labels) {
  headers_ = labels;
  // Every column is reported changed, however many labels were given.
  emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int CompilationModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CompilationModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant CompilationModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) {
    return {};
  }
  const Row& r = rows_[index.row()];
  switch (role) {
  case Qt::DisplayRole:
  case Qt::ToolTipRole:
    if (index.column() == NameColumn) {
      // The "/" is added for display only when the stored path lacks it.
      return r.folder && !r.path.endsWith(u'/') ? r.path + u'/' : r.path;
    }
    if (index.column() == SizeColumn && role == Qt::DisplayRole) {
      // Same rule as the list: nothing for 0 bytes, an ellipsis while the folder is unsized.
      return r.sized ? groupedNumber(r.bytes) : QStringLiteral("…");
    }
    return {};
  case Qt::TextAlignmentRole:
    // The alignment is returned as an int inside the QVariant.
    return index.column() == SizeColumn ? QVariant((Qt::AlignRight | Qt::AlignVCenter).toInt()) : QVariant();
  case Qt::CheckStateRole:
    if (index.column() == RecurseColumn && r.folder) {
      // Only folders report a check state, so only they get a box.
      return static_cast<int>(r.recurse ? Qt::Checked : Qt::Unchecked);
    }
    return {};
  case BytesRole:
    return QVariant::fromValue<qulonglong>(r.bytes);
  default:
    return {};
  }
}

bool CompilationModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rows_.size() || index.column() != RecurseColumn ||
      role != Qt::CheckStateRole || !rows_[index.row()].folder) {
    return false;
  }
  // Toggling recurse leaves total_ as it is; totalChanged is still emitted so listeners can read
  // the rows again.
  rows_[index.row()].recurse = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit totalChanged();
  return true;
}

Qt::ItemFlags CompilationModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rows_.size()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == RecurseColumn && rows_[index.row()].folder) {
    f |= Qt::ItemIsUserCheckable;
  }
  return f;
}

QVariant CompilationModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    // headers_ may hold fewer labels than there are columns; a column without one shows an empty
    // title.
    return section < headers_.size() ? headers_[section] : QString();
  }
  if (role == Qt::TextAlignmentRole && section == SizeColumn) {
    return QVariant((Qt::AlignRight | Qt::AlignVCenter).toInt());
  }
  return {};
}

} // namespace vantor::app
