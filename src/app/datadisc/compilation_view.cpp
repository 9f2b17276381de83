/*
 * Sets up the compilation list as a table view over the model, with commands that fill and empty
 * it. The view selects whole rows, opens no editor and removes a row on double click while it is
 * enabled. CompilationCommands creates the Add and Remove actions and puts them in a "Compilation"
 * menu on the window's menu bar, creating a bar if the window has none. It also attaches them to
 * the list's context menu and hands Add to the browser. Add reads the browser's selection and
 * passes any non-empty list to the caller's callback, which decides whether adding is allowed.
 * Accessible names are set at construction and again on every language change.
 */
#include "app/datadisc/compilation_view.h"

#include "app/datadisc/compilation_model.h"
#include "app/language/language.h"
#include "app/widgets/file_browser.h"

#include <QAction>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace vantor::app {

namespace {
constexpr const char* kSection = "TfrmDataBurn";
} // namespace

CompilationView::CompilationView(CompilationModel* model, QWidget* parent)
    : QTableView(parent), model_(model) {
  setObjectName(QStringLiteral("clBox"));
  setModel(model);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false); // Tab leaves the list, as in every other list of the window
  verticalHeader()->hide();
  // Rows take the font's line height plus 6 pixels of padding.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // No editor ever opens, so a double click is free to remove the row (below).
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Eliding in the middle keeps both the start of a long path and its file name visible.
  setTextElideMode(Qt::ElideMiddle);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionResizeMode(CompilationModel::RecurseColumn, QHeaderView::ResizeToContents);
  // Only the path column stretches; the check box and size columns keep their contents' width,
  // since the last section does not stretch.
  horizontalHeader()->setSectionResizeMode(CompilationModel::NameColumn, QHeaderView::Stretch);
  horizontalHeader()->setSectionResizeMode(CompilationModel::SizeColumn, QHeaderView::ResizeToContents);
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (isEnabled() && index.isValid()) {
      model_->removeRows(index.row(), 1);
    }
  });
}

void CompilationView::removeSelected() {
  if (isEnabled()) {
    // Every column of each selected row arrives here; the model accepts indexes of any column.
    model_->removeIndexes(selectionModel()->selectedIndexes());
  }
}

CompilationCommands::CompilationCommands(QWidget* window, CompilationView* view, FileBrowser* browser,
                                         std::function<void(const QStringList&)> add)
    : QObject(window), view_(view), browser_(browser) {
  setObjectName(QStringLiteral("CompilationCommands"));
  add_ = new QAction(QStringLiteral("&Add to Compilation"), window);
  add_->setObjectName(QStringLiteral("actAddToCompilation"));
  add_->setShortcut(QKeySequence(Qt::Key_Insert));
  add_->setShortcutContext(Qt::WindowShortcut);
  // The callback is moved into the lambda, and an empty browser selection never reaches it.
  connect(add_, &QAction::triggered, this, [this, add = std::move(add)] {
    const QStringList paths = browser_->selectedPaths();
    if (!paths.isEmpty()) {
      add(paths);
    }
  });
  remove_ = new QAction(QStringLiteral("&Remove from Compilation"), window);
  remove_->setObjectName(QStringLiteral("actRemoveFromCompilation"));
  remove_->setShortcut(QKeySequence::Delete);
  // Delete belongs to the list: elsewhere in the window it keeps its usual meaning.
  remove_->setShortcutContext(Qt::WidgetShortcut);
  // Delete and the menu item both go through removeSelected, so the disabled-list guard covers
  // them too.
  connect(remove_, &QAction::triggered, view_, &CompilationView::removeSelected);

  // The window's menu bar: the one it has, or a new one above its layout.
  auto* bar = window->findChild<QMenuBar*>();
  if (!bar) {
    bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("MainMenu"));
    if (window->layout()) {
      window->layout()->setMenuBar(bar);
    }
  }
  menu_ = bar->addMenu(QStringLiteral("&Compilation"));
  menu_->setObjectName(QStringLiteral("mnuCompilation"));
  menu_->addAction(add_);
  menu_->addAction(remove_);

  view_->addAction(add_);
  // Remove must be added to the view: a WidgetShortcut fires only on a widget holding the action,
  // and ActionsContextMenu builds the right-click menu from these actions.
  view_->addAction(remove_);
  view_->setContextMenuPolicy(Qt::ActionsContextMenu);
  browser_->setAddAction(add_);

  // The texts are set now, then again on each language change.
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &CompilationCommands::applyLanguage);
}

void CompilationCommands::applyLanguage() {
  // Screen readers announce these lists by name; their captions alone do not say what they hold.
  const auto text = [](const char* key) {
    return runtimeText(QString::fromLatin1(kSection), QString::fromLatin1(key), PolishRule::Translated);
  };
  view_->setAccessibleName(text("rt.accCompilation"));
  browser_->setAccessibleNames(text("rt.accFolders"), text("rt.accFiles"));
}

} // namespace vantor::app
