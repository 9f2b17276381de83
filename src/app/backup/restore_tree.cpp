/*
 * Builds and keeps a ticked tree of an archive catalog's file names. fill rebuilds every node from
 * "/"-separated names, making each folder node once through a hash keyed by the folder's path, and
 * marks the file leaves with a data role. A tick change that Qt reports through itemChanged goes
 * to ticked. ticked pushes the new state down to every descendant and, on a tick, up to every
 * ancestor, then rebuilds the sorted selection from the whole tree. updating_ is set around these
 * programmatic changes so that the itemChanged signals they raise do not start ticked again.
 */
#include "app/backup/restore_tree.h"

#include <QFileIconProvider>
#include <QHash>
#include <QHeaderView>

namespace vantor::app {

namespace {

// Data role set true only on file leaves; collect reads it so folder nodes never enter the
// selection, even when ticked.
constexpr int kIsFile = Qt::UserRole + 1;

} // namespace

RestoreTree::RestoreTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Qt toggles a user-checkable item on a click on its tick and on the space bar; the
  // propagation follows the change.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    // fill and ticked set updating_ around their own setCheckState calls, so those changes end
    // here instead of recursing.
    if (!updating_) {
      ticked(item);
    }
  });
}

void RestoreTree::fill(const std::vector<std::string>& names) {
  updating_ = true;
  clear();
  selection_.clear();
  const QFileIconProvider icons;
  const QIcon folderIcon = icons.icon(QFileIconProvider::Folder);
  const QIcon fileIcon = icons.icon(QFileIconProvider::File);
  const auto node = [&](QTreeWidgetItem* parent, const QString& text, bool file) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, file ? fileIcon : folderIcon);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    item->setData(0, kIsFile, file);
    return item;
  };
  QTreeWidgetItem* root = node(nullptr, QStringLiteral("/"), false);
  QHash<QString, QTreeWidgetItem*> folders;
  for (const std::string& raw : names) {
    // Example: "/home/a/x.txt" gives home, a, x.txt; "//a" gives just a; "" or "/" gives no parts
    // and is skipped.
    const QStringList parts = QString::fromStdString(raw).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
      continue;
    }
    QTreeWidgetItem* parent = root;
    QString path;
    // Every part but the last is a folder, keyed by its full path ("/home", "/home/a"), so folders
    // with the same name under different parents stay apart. The last part always gets a new file
    // node, so a name listed twice gives two leaves.
    for (int i = 0; i + 1 < parts.size(); ++i) {
      path += QLatin1Char('/') + parts[i];
      QTreeWidgetItem*& folder = folders[path];
      if (!folder) {
        folder = node(parent, parts[i], false);
      }
      parent = folder;
    }
    node(parent, parts.last(), true);
  }
  root->setExpanded(true);
  updating_ = false;
}

void RestoreTree::toggle(QTreeWidgetItem* item) {
  if (item) {
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
}

QString RestoreTree::fullName(const QTreeWidgetItem* item) {
  QStringList parts;
  // The loop stops at the root, so its "/" text is never joined in; the root itself yields "/".
  // Example: x.txt under a under home gives "/home/a/x.txt".
  for (const QTreeWidgetItem* i = item; i && i->parent(); i = i->parent()) {
    parts.prepend(i->text(0));
  }
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QTreeWidgetItem* RestoreTree::find(const QString& name) const {
  // Each part moves to the first child with that text; once a part is missing, item stays null for
  // the rest. "/" has no parts and returns the root; an empty tree returns null.
  QTreeWidgetItem* item = topLevelItem(0);
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; item && i < item->childCount() && !next; ++i) {
      if (item->child(i)->text(0) == part) {
        next = item->child(i);
      }
    }
    item = next;
  }
  return item;
}

void RestoreTree::ticked(QTreeWidgetItem* item) {
  emit selecting(true);
  updating_ = true;
  // The state Qt has already given the item.
  const Qt::CheckState state = item->checkState(0);
  setBelow(item, state);
  // Unticking leaves the ancestors ticked.
  if (state == Qt::Checked) {
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
      p->setCheckState(0, Qt::Checked);
    }
  }
  updating_ = false;
  // The selection is rebuilt from the whole tree rather than patched, so it always matches the
  // ticks.
  selection_.clear();
  if (topLevelItem(0)) {
    collect(topLevelItem(0), selection_);
  }
  selection_.sort();
  emit selecting(false);
}

void RestoreTree::setBelow(QTreeWidgetItem* item, Qt::CheckState state) {
  item->setCheckState(0, state);
  for (int i = 0; i < item->childCount(); ++i) {
    setBelow(item->child(i), state);
  }
}

void RestoreTree::collect(const QTreeWidgetItem* item, QStringList& out) const {
  if (item->data(0, kIsFile).toBool()) {
    if (item->checkState(0) == Qt::Checked) {
      out << fullName(item);
    }
    return;
  }
  for (int i = 0; i < item->childCount(); ++i) {
    collect(item->child(i), out);
  }
}

} // namespace vantor::app
