#pragma once
// The compilation list `clBox`: one row per file or folder the user collected. Column 0 is
// a check box (a folder's: with its subfolders), column 1 the full path (folders end with
// "/"), column 2 the size "#,##". Each row keeps its own byte size, so totals and removals
// never depend on a list kept beside it. A folder's size is counted off the window thread
// and filled in when it arrives.

#include <QSet>
#include <QTreeWidget>

#include <cstdint>

namespace vantor::app {

class CompilationList final : public QTreeWidget {
  Q_OBJECT
public:
  struct Row {
    QString path; // without the trailing "/"
    bool folder = false;
    bool recurse = true;
    uint64_t bytes = 0;
    bool sized = true; // false while a folder's size is being counted
  };

  explicit CompilationList(QWidget* parent = nullptr);

  // Adds a row unless the path is listed already; returns its id (0 when not added).
  quint64 addRow(const QString& path, bool folder, uint64_t bytes, bool sized);
  // Fills in a folder's size counted later; false when the row is gone.
  bool setSize(quint64 id, uint64_t bytes);
  void removeRow(QTreeWidgetItem* item);
  void clearRows();
  QList<Row> rows() const;
  uint64_t totalBytes() const;
  bool sizing() const; // some folder's size is still being counted
  // The folders whose size is still to be counted: path and row id.
  QList<QPair<QString, quint64>> unsized() const;

  static QString groupedNumber(uint64_t value); // "#,##": nothing for 0

signals:
  void rowsChanged();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  QTreeWidgetItem* findId(quint64 id) const;
  void forget(QTreeWidgetItem* item);
  quint64 nextId_ = 1;
  QSet<QString> paths_; // listed paths, for refusing doubles at once
};

} // namespace vantor::app
