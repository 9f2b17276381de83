#pragma once
// The compilation list `clBox`, a view of the window's CompilationModel, and the commands that
// fill and empty it from the keyboard: "Add" (Insert anywhere in the window, Enter on the
// browser's lists) adds the browser's selection, "Remove" (Delete on the list) removes the
// list's selection. Both are in the window's "Compilation" menu and on the lists' context
// menus; a double click on a row still removes it, and on a browser list still opens.

#include <QTableView>

#include <functional>

class QAction;
class QMenu;

namespace vantor::app {

class CompilationModel;
class FileBrowser;

// A table rather than a tree: a tree view lays all its rows out again after every insert,
// which a list of 100,000 rows cannot afford once per batch.
class CompilationView final : public QTableView {
  Q_OBJECT
public:
  explicit CompilationView(CompilationModel* model, QWidget* parent = nullptr);
  CompilationModel* compilation() const { return model_; }
  // Removes the selected rows; nothing while the list is disabled (the window is busy).
  void removeSelected();

private:
  CompilationModel* model_;
};

class CompilationCommands final : public QObject {
  Q_OBJECT
public:
  // The actions and the menu belong to `window` (found there by object name for their texts);
  // `add` receives the paths to add (the window checks whether it may add now).
  CompilationCommands(QWidget* window, CompilationView* view, FileBrowser* browser,
                      std::function<void(const QStringList&)> add);

  QAction* addAction() const { return add_; }
  QAction* removeAction() const { return remove_; }
  QMenu* menu() const { return menu_; }

private:
  void applyLanguage();

  CompilationView* view_;
  FileBrowser* browser_;
  QAction* add_ = nullptr;
  QAction* remove_ = nullptr;
  QMenu* menu_ = nullptr;
};

} // namespace vantor::app
