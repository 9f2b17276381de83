#pragma once
// The data window's lists side by side: the file browser on the left and the compilation
// (`clBox`) on the right, with files dropped from the file manager (`ExplorerDragDrop`) and
// the browser's Add going to one place: pathsChosen. The window decides whether it may add.

#include <QSplitter>
#include <QStringList>

namespace vantor::app {

class CompilationCommands;
class CompilationModel;
class CompilationView;
class FileBrowser;
class TExDragDrop;

class BrowserPanel final : public QSplitter {
  Q_OBJECT
public:
  BrowserPanel(CompilationModel* compilation, QWidget* parent);

  // The Add and Remove commands with their menu, in the menu bar of `window` (after the
  // menus it already has).
  void addCommands(QWidget* window);

  FileBrowser* browser() const { return browser_; }
  CompilationView* view() const { return view_; }

signals:
  void pathsChosen(const QStringList& paths);

private:
  FileBrowser* browser_ = nullptr;
  CompilationView* view_ = nullptr;
  TExDragDrop* dragDrop_ = nullptr;
  CompilationCommands* commands_ = nullptr;
};

} // namespace vantor::app
