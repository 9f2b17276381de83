#pragma once
// The contents viewer's two models over a compilation tree (a session read from a disc, or
// the data window's compilation before a burn): the folders as a tree, and the entries of
// one folder as a grid. Both point into the tree, which must outlive them; neither makes an
// object per file, so a folder of 100,000 files is listed at once.

#include <QAbstractItemModel>
#include <QStringList>

#include <vector>

namespace vantor::datadisc {
struct TDEntry;
struct TFEntry;
} // namespace vantor::datadisc

namespace vantor::app {

// Every folder of the tree below one top node "CDROOT", in the tree's own order.
class FolderTreeModel final : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit FolderTreeModel(QObject* parent = nullptr);
  void setRoot(const datadisc::TDEntry* root); // nullptr: nothing to show
  const datadisc::TDEntry* folderAt(const QModelIndex& index) const;
  QModelIndex topIndex() const; // "CDROOT"

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  struct Node {
    const datadisc::TDEntry* folder = nullptr;
    QString name;
    int parent = -1; // -1 for the top node
    int row = 0;     // its place among its parent's children
    std::vector<int> children;
  };
  std::vector<Node> nodes_; // node 0 is the top node when there is a tree
};

// The entries of one folder: name, size (" < DIR > " for a folder), date and time, and a
// time column that stays empty. An empty folder shows one empty row.
class FolderEntriesModel final : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit FolderEntriesModel(QObject* parent = nullptr);
  void setFolder(const datadisc::TDEntry* folder);
  void setHeaderLabels(const QStringList& labels);
  const datadisc::TFEntry* entryAt(int row) const; // nullptr for the empty row
  int entryCount() const { return static_cast<int>(entries_.size()); }

  static bool isDirectory(const datadisc::TFEntry* e);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  std::vector<const datadisc::TFEntry*> entries_;
  QStringList headers_;
};

} // namespace vantor::app
