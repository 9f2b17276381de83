/*
 * Holds the music window's tracks as a flat, reorderable tree list with Type, Name, Title,
 * Performer and Duration columns. Each row keeps its path as the Name text and its sector count,
 * arrival order and album in data roles of column 0. Model signals are turned into tracksChanged
 * for any row change and textsEdited for edits of the Title or Performer cells. setTextsEditable
 * switches text editing on or off, and edit() steers every edit to those two columns. Drops are
 * taken only from the list itself, as moves.
 */
#include "app/audiodisc/track_list.h"

#include "app/audiodisc/track_figures.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

namespace vantor::app {

namespace {
// Roles stored on column 0 only, beside the visible texts.
constexpr int kSectorsRole = Qt::UserRole + 1;
constexpr int kOrderRole = Qt::UserRole + 2;
constexpr int kAlbumRole = Qt::UserRole + 3;

// The only columns edit() lets the user type in.
bool isTextColumn(int column) { return column == TrackList::ColTitle || column == TrackList::ColPerformer; }
} // namespace

TrackList::TrackList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("ListView1"));
  setColumnCount(ColCount);
  setColumnTitles(QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Title"),
                  QStringLiteral("Performer"), QStringLiteral("Duration"));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  // Rows are dragged only to reorder; dropEvent turns away drops from anywhere else.
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
  setDropIndicatorShown(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // As a file list's rename: F2 or a double click; a single click only selects (and drags).
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  h->setSectionResizeMode(ColType, QHeaderView::Fixed);
  h->setSectionResizeMode(ColName, QHeaderView::Stretch);
  h->setSectionResizeMode(ColTitle, QHeaderView::Interactive);
  h->setSectionResizeMode(ColPerformer, QHeaderView::Interactive);
  h->setSectionResizeMode(ColDuration, QHeaderView::Fixed);
  h->resizeSection(ColType, 42);
  const int letter = fontMetrics().averageCharWidth();
  h->resizeSection(ColTitle, 18 * letter + 16);
  h->resizeSection(ColPerformer, 18 * letter + 16);
  // Wide enough for "mm:ss:ff" in any font the desktop uses.
  h->resizeSection(ColDuration,
                   std::max(60, fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16));
  // Only the list itself takes dropped rows: a row never becomes another row's child.
  invisibleRootItem()->setFlags(invisibleRootItem()->flags() | Qt::ItemIsDropEnabled);
  auto* m = model();
  // Every kind of row change, reorders included, reaches the window as tracksChanged.
  connect(m, &QAbstractItemModel::rowsInserted, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::rowsRemoved, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::rowsMoved, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::modelReset, this, &TrackList::tracksChanged);
  connect(m, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            // An empty role list means any role may have changed, so it counts as a text change.
            const bool text =
                roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
            // Fires only when the changed range touches the Title or Performer column; a change
            // confined to Duration or Type never does.
            if (text && from.column() <= ColPerformer && to.column() >= ColTitle) {
              emit textsEdited();
            }
          });
}

// The tree view's own destructor removes the rows; by then this is no TrackList any more.
TrackList::~TrackList() { model()->disconnect(this); }

void TrackList::setColumnTitles(const QString& type, const QString& name, const QString& title,
                                const QString& performer, const QString& duration) {
  setHeaderLabels({type, name, title, performer, duration});
  headerItem()->setTextAlignment(ColDuration, Qt::AlignRight | Qt::AlignVCenter);
  // Without a reason set (texts editable) the tips are empty.
  headerItem()->setToolTip(ColTitle, textsEditable_ ? QString() : notEditableWhy_);
  headerItem()->setToolTip(ColPerformer, textsEditable_ ? QString() : notEditableWhy_);
}

void TrackList::addTrack(const QString& path, audiodisc::TAudioKind kind, uint32_t sectors, uint64_t order,
                         const TrackTags& tags) {
  auto* item = new QTreeWidgetItem;
  item->setText(ColType, kindCaption(kind));
  item->setText(ColName, path);
  item->setToolTip(ColName, path);
  item->setText(ColTitle, tags.title);
  item->setText(ColPerformer, tags.performer);
  item->setText(ColDuration, cdTimeText(sectors));
  item->setTextAlignment(ColDuration, Qt::AlignRight | Qt::AlignVCenter);
  item->setData(0, kSectorsRole, QVariant::fromValue<quint32>(sectors));
  item->setData(0, kOrderRole, QVariant::fromValue<quint64>(order));
  item->setData(0, kAlbumRole, tags.album);
  // ItemNeverHasChildren, with only the root taking drops, keeps the list flat when rows are
  // moved.
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsEditable |
                 Qt::ItemNeverHasChildren);
  showTextTips(item);
  // Order 0 appends; otherwise the row goes before the first row with a greater order, so rows
  // measured out of order still line up. Example: rows of order 1 and 3 take a new row of order 2
  // at index 1.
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
  // Each row is taken out and deleted one at a time, so rowsRemoved and tracksChanged come once
  // per row.
  for (QTreeWidgetItem* item : rows) {
    delete takeTopLevelItem(indexOfTopLevelItem(item));
  }
}

void TrackList::clearTracks() { clear(); }

QString TrackList::path(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  // A row outside the list gives an empty path; sectors() gives 0 and the text getters an empty
  // string.
  return item ? item->text(ColName) : QString();
}

uint32_t TrackList::sectors(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->data(0, kSectorsRole).value<quint32>() : 0;
}

// In the list's current row order, the order a burn check sees the tracks in.
std::vector<uint32_t> TrackList::allSectors() const {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(count()));
  for (int i = 0; i < count(); ++i) {
    out.push_back(sectors(i));
  }
  return out;
}

QString TrackList::title(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(ColTitle) : QString();
}

QString TrackList::performer(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(ColPerformer) : QString();
}

QString TrackList::album(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->data(0, kAlbumRole).toString() : QString();
}

void TrackList::setTexts(int row, const QString& title, const QString& performer) {
  if (QTreeWidgetItem* item = topLevelItem(row)) {
    item->setText(ColTitle, title);
    item->setText(ColPerformer, performer);
  }
}

void TrackList::setTextsEditable(bool editable, const QString& why) {
  // Turning editing off during an edit commits the editor's text before closing it, so the typing
  // is not lost.
  if (!editable && state() == QAbstractItemView::EditingState) {
    // An edit under way keeps what was typed so far.
    if (QWidget* editor = indexWidget(currentIndex())) {
      commitData(editor);
      closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
  }
  textsEditable_ = editable;
  // The reason is kept only while editing is off; it becomes the tips of both headers and of every
  // row's text cells.
  notEditableWhy_ = editable ? QString() : why;
  headerItem()->setToolTip(ColTitle, notEditableWhy_);
  headerItem()->setToolTip(ColPerformer, notEditableWhy_);
  for (int i = 0; i < count(); ++i) {
    showTextTips(topLevelItem(i));
  }
}

void TrackList::showTextTips(QTreeWidgetItem* item) const {
  // The tips are no edit: they are set with the list's signals held back.
  const QSignalBlocker hold(model());
  item->setToolTip(ColTitle, notEditableWhy_);
  item->setToolTip(ColPerformer, notEditableWhy_);
}

bool TrackList::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Calls that are not one of the list's edit triggers go to the base class unchanged.
  if (!index.isValid() || !(editTriggers() & trigger)) {
    return QTreeWidget::edit(index, trigger, event);
  }
  // Returning false refuses the edit, which is what makes the texts read-only in track at once.
  if (!textsEditable_) {
    return false;
  }
  // Only the texts are edited; a row's other cells lead to its title.
  const QModelIndex target = isTextColumn(index.column()) ? index : index.siblingAtColumn(ColTitle);
  if (target != index) {
    setCurrentIndex(target);
  }
  return QTreeWidget::edit(target, trigger, event);
}

void TrackList::keyPressEvent(QKeyEvent* event) {
  // Delete removes the selected rows only while the list is enabled; other keys keep their
  // tree-view meaning.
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
