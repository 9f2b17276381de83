/*
 * Adds window-wide keyboard actions: each function creates a QAction owned by the window, binds
 * one key with window shortcut context, and adds it to the window, so the key works from any
 * focused child.
 */
#include "app/core/desktop_keys.h"

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace vantor::app {

void openMenusWithF10(QWidget* window, QMenuBar* bar) {
  auto* open = new QAction(window);
  open->setObjectName(QStringLiteral("actOpenMenu"));
  open->setShortcut(QKeySequence(Qt::Key_F10));
  open->setShortcutContext(Qt::WindowShortcut);
  // The QPointer makes a press after the bar is gone do nothing; otherwise the first visible,
  // enabled entry that has a menu is opened.
  QObject::connect(open, &QAction::triggered, bar, [bar = QPointer<QMenuBar>(bar)] {
    if (!bar) {
      return;
    }
    for (QAction* menu : bar->actions()) {
      if (menu->isVisible() && menu->isEnabled() && menu->menu()) {
        bar->setActiveAction(menu);
        return;
      }
    }
  });
  window->addAction(open);
}

void closeWithEscape(QWidget* window, std::function<void()> closeCommand) {
  auto* close = new QAction(window);
  close->setObjectName(QStringLiteral("actClose"));
  close->setShortcut(QKeySequence(Qt::Key_Escape));
  close->setShortcutContext(Qt::WindowShortcut);
  if (closeCommand) {
    QObject::connect(close, &QAction::triggered, window, std::move(closeCommand));
  } else {
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
  }
  window->addAction(close);
}

} // namespace vantor::app
