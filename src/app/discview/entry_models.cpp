/*
 * Implements the two models over the compilation tree. FolderTreeModel flattens the folder
 * hierarchy once in setRoot into nodes_, where each node records its parent's position and its own
 * row; an index's internalId is the node's position in nodes_, so index() and parent() are plain
 * lookups. FolderEntriesModel copies pointers to one folder's children in setFolder and formats
 * them on demand in data(). Both rebuild inside a model reset, so views drop indexes into the old
 * tree.
 */
#include "app/discview/entry_models.h"

#include "datadisc/compilation_tree.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace vantor::app {

namespace {

// The EntryAttr bit this file treats as marking a folder.
constexpr uint32_t kDirectoryAttr = 16;

// Whole seconds since the epoch, shown month first; any fraction of a second is dropped.
QString dateText(const datadisc::TDateTime& t) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

} // namespace

// ---- The folder tree ------------------------------------------------------------------------

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void FolderTreeModel::setRoot(const datadisc::TDEntry* root) {
  beginResetModel();
  nodes_.clear();
  if (root) {
    nodes_.push_back({root, QStringLiteral("CDROOT"), -1, 0, {}});
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    std::vector<int> stack{0};
    // Children are popped in reverse, but each node's children list is filled in the tree's own
    // order, so rows follow the tree whatever order nodes are visited in.
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      for (const datadisc::TFEntry* e = nodes_[static_cast<size_t>(at)].folder->FirstChild; e;
           e = e->NextEntry) {
        // The tree needs both the bit and a SubDir; an entry with only one of them is not listed
        // as a folder here.
        if ((e->EntryAttr & kDirectoryAttr) && e->SubDir) {
          const int child = static_cast<int>(nodes_.size());
          const int row = static_cast<int>(nodes_[static_cast<size_t>(at)].children.size());
          // push_back can reallocate nodes_, which is why nodes_[at] is looked up again rather
          // than held by reference.
          nodes_.push_back({e->SubDir, QString::fromStdString(e->LongName), at, row, {}});
          nodes_[static_cast<size_t>(at)].children.push_back(child);
          stack.push_back(child);
        }
      }
    }
  }
  endResetModel();
}

const datadisc::TDEntry* FolderTreeModel::folderAt(const QModelIndex& index) const {
  // internalId is the node's position in nodes_.
  return index.isValid() ? nodes_[index.internalId()].folder : nullptr;
}

QModelIndex FolderTreeModel::topIndex() const {
  return nodes_.empty() ? QModelIndex() : createIndex(0, 0, quintptr{0});
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) {
    return {};
  }
  if (!parent.isValid()) {
    // The only top-level row is the single CDROOT node.
    return row == 0 ? topIndex() : QModelIndex();
  }
  const Node& p = nodes_[parent.internalId()];
  if (static_cast<size_t>(row) >= p.children.size()) {
    return {};
  }
  return createIndex(row, 0, static_cast<quintptr>(p.children[static_cast<size_t>(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) {
    return {};
  }
  const int up = nodes_[child.internalId()].parent;
  if (up < 0) {
    return {};
  }
  // A parent index needs the parent's own row, which Node.row keeps.
  return createIndex(nodes_[static_cast<size_t>(up)].row, 0, static_cast<quintptr>(up));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) {
    return nodes_.empty() ? 0 : 1;
  }
  return parent.column() == 0 ? static_cast<int>(nodes_[parent.internalId()].children.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
    return {};
  }
  // The tooltip repeats the name so a name cut off by the view can be read in full.
  return nodes_[index.internalId()].name;
}

// ---- One folder's entries -------------------------------------------------------------------

FolderEntriesModel::FolderEntriesModel(QObject* parent) : QAbstractTableModel(parent) {}

bool FolderEntriesModel::isDirectory(const datadisc::TFEntry* e) {
  // Either the bit or a SubDir is enough here, unlike the folder tree, which needs both.
  return (e->EntryAttr & kDirectoryAttr) != 0 || e->SubDir;
}

void FolderEntriesModel::setFolder(const datadisc::TDEntry* folder) {
  beginResetModel();
  entries_.clear();
  // A null folder leaves the list empty.
  for (const datadisc::TFEntry* e = folder ? folder->FirstChild : nullptr; e; e = e->NextEntry) {
    entries_.push_back(e);
  }
  endResetModel();
}

void FolderEntriesModel::setHeaderLabels(const QStringList& labels) {
  headers_ = labels;
  // Announces all four columns, whatever number of labels was given.
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

const datadisc::TFEntry* FolderEntriesModel::entryAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < entries_.size() ? entries_[static_cast<size_t>(row)]
                                                                : nullptr;
}

int FolderEntriesModel::rowCount(const QModelIndex& parent) const {
  // Never fewer than one row, so an empty folder shows one row whose entryAt gives nullptr and
  // whose cells are empty.
  return parent.isValid() ? 0 : std::max(static_cast<int>(entries_.size()), 1);
}

int FolderEntriesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant FolderEntriesModel::data(const QModelIndex& index, int role) const {
  const datadisc::TFEntry* e = index.isValid() ? entryAt(index.row()) : nullptr;
  if (!e || role != Qt::DisplayRole) {
    return {};
  }
  switch (index.column()) {
  case 0:
    return QString::fromStdString(e->LongName);
  case 1:
    return isDirectory(e) ? QStringLiteral(" < DIR > ")
                          : QString::number(e->EntrySize).rightJustified(9, u' ');
  case 2:
    return isDirectory(e) ? QVariant() : QVariant(dateText(e->EntryDate));
  // Column 3, the time column, is always empty.
  default:
    return {};
  }
}

QVariant FolderEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Sections beyond the labels given show no header.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size()) {
    return {};
  }
  return headers_[section];
}

} // namespace vantor::app
