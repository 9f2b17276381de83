#pragma once
// The data window's compilation as a model: one row per file or folder the user collected.
// Column 0 is a check box on folders (with their subfolders), column 1 the full path
// (folders end with "/"), column 2 the size "#,##". Each row keeps its own byte size and the
// model keeps their sum, so totals and removals never depend on a list kept beside it.
//
// Adding is batched: the paths of one drop are read (kind and size) and inserted as one block
// of rows, in slices of a few milliseconds when the drop is large, so a drop of 100,000 files
// neither emits a signal per row nor holds the window thread for long. Folder sizes are
// counted on a worker of the model's own and filled in when they arrive.

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantor::app {

class CompilationModel final : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { RecurseColumn = 0, NameColumn = 1, SizeColumn = 2, ColumnCount = 3 };
  static constexpr int BytesRole = Qt::UserRole; // a row's size as qulonglong

  struct Row {
    QString path; // without the trailing "/"
    bool folder = false;
    bool recurse = true;
    uint64_t bytes = 0;
    bool sized = true; // false while a folder's size is being counted
    quint64 id = 0;
  };

  explicit CompilationModel(QObject* parent = nullptr);
  ~CompilationModel() override;

  // Adds paths as rows in the order given (folders with their subfolders); a path listed
  // already or gone from the disk is skipped. A small list is in when this returns; a large
  // one goes on in slices from the event loop (adding() until then).
  void addPaths(const QStringList& paths);
  // Removes the rows of the given indexes (any column); false when none was listed.
  bool removeIndexes(const QModelIndexList& indexes);
  void clear();

  const QList<Row>& rows() const { return rows_; }
  uint64_t totalBytes() const { return total_; }
  bool adding() const { return !pending_.empty(); }
  // Some dropped path is still being read or some folder's size is still being counted.
  bool sizing() const { return adding() || unsized_ > 0; }

  void setHeaderLabels(const QStringList& labels);
  static QString groupedNumber(uint64_t value); // "#,##": nothing for 0

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

signals:
  // The rows, their sizes or their check boxes changed: once per batch, not once per row.
  void totalChanged();
  // Nothing is being added or counted any more.
  void settled();

private:
  void addSlice();
  void appendRows(QList<Row>&& batch);
  void applySizes(const std::vector<std::pair<quint64, uint64_t>>& sizes);
  void stopSizer();
  void sizerLoop();

  QList<Row> rows_;
  QSet<QString> paths_; // listed paths, for refusing doubles at once
  uint64_t total_ = 0;
  int unsized_ = 0;
  quint64 nextId_ = 1;
  std::deque<QString> pending_; // dropped paths not read yet
  bool sliceScheduled_ = false;
  QStringList headers_;

  // The folder sizes' worker: ids and paths in, sizes posted back to the model's thread.
  std::thread sizer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<quint64, std::string>> toSize_;
  bool stop_ = false;
};

} // namespace vantor::app
