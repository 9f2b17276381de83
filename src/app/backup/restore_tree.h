#pragma once
// The restore page's tree of an archive's catalog: one root "/", a node per folder and the
// files below their folders, each with a tick. Ticking a node ticks everything below it and
// every node above it; unticking unticks it and everything below (the nodes above stay).
// The selection is the sorted full names of the ticked files.

#include <QStringList>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace vantor::app {

class RestoreTree final : public QTreeWidget {
  Q_OBJECT
public:
  explicit RestoreTree(QWidget* parent = nullptr);

  // Replaces the tree by the catalog's file names (absolute, "/"-separated), all unticked.
  void fill(const std::vector<std::string>& names);
  // Toggles a node as a click on its tick or the space bar does.
  void toggle(QTreeWidgetItem* item);
  // Sorted full names of the ticked files.
  const QStringList& selection() const { return selection_; }
  // The node of a full name ("/" for the root); nullptr when there is none.
  QTreeWidgetItem* find(const QString& fullName) const;
  // The full name a node stands for.
  static QString fullName(const QTreeWidgetItem* item);

signals:
  void selecting(bool running);

private:
  void ticked(QTreeWidgetItem* item);
  void setBelow(QTreeWidgetItem* item, Qt::CheckState state);
  void collect(const QTreeWidgetItem* item, QStringList& out) const;
  bool updating_ = false;
  QStringList selection_;
};

} // namespace vantor::app
