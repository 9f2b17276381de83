// The browser panel: the file browser, the compilation list and the drops on it.

#include "app/datadisc/browser_panel.h"

#include "app/datadisc/compilation_view.h"
#include "app/widgets/ex_drag_drop.h"
#include "app/widgets/file_browser.h"

namespace vantor::app {

BrowserPanel::BrowserPanel(CompilationModel* compilation, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent) {
  browser_ = new FileBrowser(this);
  view_ = new CompilationView(compilation, this);
  setStretchFactor(0, 2);
  setStretchFactor(1, 3);
  dragDrop_ = new TExDragDrop(this);
  dragDrop_->setObjectName(QStringLiteral("ExplorerDragDrop"));
  dragDrop_->setControl(view_);
  // A drop onto the compilation view goes out as pathsChosen, like the browser's Add, so the
  // listening window decides whether the paths are added.
  dragDrop_->OnDropped = [this](TExDragDrop* drop, int) { emit pathsChosen(drop->Items); };
}

void BrowserPanel::addCommands(QWidget* window) {
  // commands_ stays null until this runs; the browser's Add emits the same pathsChosen signal as a
  // drop.
  commands_ = new CompilationCommands(window, view_, browser_,
                                      [this](const QStringList& paths) { emit pathsChosen(paths); });
}

} // namespace vantor::app
