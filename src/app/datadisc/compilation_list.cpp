/*
 * Keeps the compilation rows in a tree widget, storing each row's id, folder flag, sized flag and
 * byte count as item data. paths_ mirrors the listed paths so addRow can refuse a double without
 * scanning the items. Ids come from a counter that is never reused, so a size counted later
 * reaches its row through setSize by id, or finds nothing if the row was removed. Each change
 * emits rowsChanged, and rows, totalBytes, sizing and unsized read the items afresh on every call.
 */
#include "app/datadisc/compilation_list.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace vantor::app {

namespace {
constexpr int kBytesRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;
constexpr int kSizedRole = Qt::UserRole + 3;
} // namespace

CompilationList::CompilationList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("clBox"));
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("R"), QStringLiteral("Name"), QStringLiteral("Size ")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideMiddle);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setSectionResizeMode(1, QHeaderView::Stretch);
  header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // A double click removes the row at once.
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { removeRow(item); });
  // Only a toggled check box in column 0 reports a change here; the other changes go through the
  // methods below, which emit rowsChanged themselves.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == 0) {
      emit rowsChanged();
    }
  });
}

QString CompilationList::groupedNumber(uint64_t value) {
  if (value == 0) {
    return {};
  }
  QString digits = QString::number(value);
  // Commas go in from the right, so earlier positions stay valid. Example: 1234567 has 7 digits;
  // commas go in at 4 and then at 1, giving "1,234,567".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(i, u',');
  }
  return digits;
}

quint64 CompilationList::addRow(const QString& path, bool folder, uint64_t bytes, bool sized) {
  // The path is kept as given, without the "/" added for display; forget strips that "/" again so
  // the same key leaves paths_.
  if (paths_.contains(path)) {
    return 0;
  }
  paths_.insert(path);
  auto* item = new QTreeWidgetItem;
  // Ids start at 1, so 0 is free to mean "not added".
  const quint64 id = nextId_++;
  item->setData(0, kIdRole, id);
  item->setData(0, kFolderRole, folder);
  item->setData(0, kSizedRole, sized);
  item->setData(2, kBytesRole, QVariant::fromValue<qulonglong>(bytes));
  // A folder is shown with a trailing "/", which rows and unsized take off again.
  item->setText(1, folder && !path.endsWith(u'/') ? path + u'/' : path);
  item->setToolTip(1, item->text(1));
  // An unsized row shows an ellipsis until setSize fills in its count; a sized row of 0 bytes
  // shows nothing, since groupedNumber returns empty for 0.
  item->setText(2, sized ? groupedNumber(bytes) : QStringLiteral("…"));
  item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // Only folders get a check box. It starts checked, which rows reads as recursing into
  // subfolders.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                 (folder ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
  if (folder) {
    item->setCheckState(0, Qt::Checked);
  }
  addTopLevelItem(item);
  emit rowsChanged();
  return id;
}

QTreeWidgetItem* CompilationList::findId(quint64 id) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    // A linear search over the top-level items, comparing the id kept in column 0.
    if (topLevelItem(i)->data(0, kIdRole).toULongLong() == id) {
      return topLevelItem(i);
    }
  }
  return nullptr;
}

bool CompilationList::setSize(quint64 id, uint64_t bytes) {
  QTreeWidgetItem* item = findId(id);
  if (!item) {
    return false;
  }
  item->setData(0, kSizedRole, true);
  item->setData(2, kBytesRole, QVariant::fromValue<qulonglong>(bytes));
  item->setText(2, groupedNumber(bytes));
  emit rowsChanged();
  return true;
}

void CompilationList::removeRow(QTreeWidgetItem* item) {
  // A disabled list refuses removal, as it does for the Delete key.
  if (!item || !isEnabled()) {
    return;
  }
  forget(item);
  // forget must run before delete, because it reads the item's text.
  delete item;
  emit rowsChanged();
}

void CompilationList::clearRows() {
  // Without this, paths_ would keep every old path and addRow would refuse them after the list was
  // cleared.
  paths_.clear();
  clear();
  emit rowsChanged();
}

void CompilationList::forget(QTreeWidgetItem* item) {
  QString path = item->text(1);
  // Only a folder's trailing "/" is taken off; a lone "/" (size 1) is kept as it is.
  if (item->data(0, kFolderRole).toBool() && path.size() > 1 && path.endsWith(u'/')) {
    path.chop(1);
  }
  paths_.remove(path);
}

QList<CompilationList::Row> CompilationList::rows() const {
  QList<Row> out;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    Row r;
    r.folder = item->data(0, kFolderRole).toBool();
    r.path = item->text(1);
    if (r.folder && r.path.size() > 1 && r.path.endsWith(u'/')) {
      r.path.chop(1);
    }
    // A file always counts as recursed; a folder only while its box is checked.
    r.recurse = !r.folder || item->checkState(0) == Qt::Checked;
    r.bytes = item->data(2, kBytesRole).toULongLong();
    r.sized = item->data(0, kSizedRole).toBool();
    out << r;
  }
  return out;
}

uint64_t CompilationList::totalBytes() const {
  uint64_t total = 0;
  // Builds the whole row list on each call; a row still unsized adds 0.
  for (const Row& r : rows()) {
    total += r.bytes;
  }
  return total;
}

bool CompilationList::sizing() const {
  for (const Row& r : rows()) {
    if (!r.sized) {
      return true;
    }
  }
  return false;
}

QList<QPair<QString, quint64>> CompilationList::unsized() const {
  QList<QPair<QString, quint64>> out;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    // A row still waiting for its size is reported with the display "/" removed, so the path can
    // be counted as a folder.
    if (!item->data(0, kSizedRole).toBool()) {
      QString path = item->text(1);
      if (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
      }
      out.append({path, item->data(0, kIdRole).toULongLong()});
    }
  }
  return out;
}

void CompilationList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && isEnabled()) {
    // The selection is copied first, since deleting items changes it.
    const auto selected = selectedItems();
    for (QTreeWidgetItem* item : selected) {
      forget(item);
      delete item;
    }
    // One signal covers the whole deletion, and none is sent when nothing was selected; other keys
    // go on to the tree widget.
    if (!selected.isEmpty()) {
      emit rowsChanged();
    }
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

} // namespace vantor::app
