#include "app/audiodisc/track_list.h"

#include "app/audiodisc/track_figures.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

namespace vantor::app {

namespace {
constexpr int kSectorsRole = Qt::UserRole + 1;
constexpr int kOrderRole = Qt::UserRole + 2;
constexpr int kPathColumn = 1;
} // namespace

TrackList::TrackList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("ListView1"));
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Duration")});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setDropIndicatorShown(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  h->setSectionResizeMode(0, QHeaderView::Fixed);
  h->setSectionResizeMode(kPathColumn, QHeaderView::Stretch);
  h->setSectionResizeMode(2, QHeaderView::Fixed);
  h->resizeSection(0, 42);
  // Wide enough for "mm:ss:ff" in any font the desktop uses.
  h->resizeSection(2, std::max(60, fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16));
  headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // Only the list itself takes dropped rows: a row never becomes another row's child.
  invisibleRootItem()->setFlags(invisibleRootItem()->flags() | Qt::ItemIsDropEnabled);
  auto* m = model();
  connect(m, &QAbstractItemModel::rowsInserted, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::rowsRemoved, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::rowsMoved, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::modelReset, this, &TrackList::tracksChanged);
}

// The tree view's own destructor removes the rows; by then this is no TrackList any more.
TrackList::~TrackList() { model()->disconnect(this); }

void TrackList::setColumnTitles(const QString& type, const QString& name, const QString& duration) {
  setHeaderLabels({type, name, duration});
  headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void TrackList::addTrack(const QString& path, audiodisc::TAudioKind kind, uint32_t sectors, uint64_t order) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, kindCaption(kind));
  item->setText(kPathColumn, path);
  item->setToolTip(kPathColumn, path);
  item->setText(2, cdTimeText(sectors));
  item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  item->setData(0, kSectorsRole, QVariant::fromValue<quint32>(sectors));
  item->setData(0, kOrderRole, QVariant::fromValue<quint64>(order));
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren);
  int at = count();
  for (int i = 0; order != 0 && i < count(); ++i) {
    if (topLevelItem(i)->data(0, kOrderRole).value<quint64>() > order) {
      at = i;
      break;
    }
  }
  insertTopLevelItem(at, item);
}

void TrackList::removeSelected() {
  const QList<QTreeWidgetItem*> rows = selectedItems();
  if (rows.isEmpty()) {
    return;
  }
  for (QTreeWidgetItem* item : rows) {
    delete takeTopLevelItem(indexOfTopLevelItem(item));
  }
}

void TrackList::clearTracks() { clear(); }

QString TrackList::path(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(kPathColumn) : QString();
}

uint32_t TrackList::sectors(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->data(0, kSectorsRole).value<quint32>() : 0;
}

std::vector<uint32_t> TrackList::allSectors() const {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(count()));
  for (int i = 0; i < count(); ++i) {
    out.push_back(sectors(i));
  }
  return out;
}

void TrackList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && isEnabled()) {
    removeSelected();
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void TrackList::dropEvent(QDropEvent* event) {
  // Rows of this list only; files come through the window's drop handling.
  if (event->source() != this) {
    event->ignore();
    return;
  }
  QTreeWidget::dropEvent(event);
}

} // namespace vantor::app
