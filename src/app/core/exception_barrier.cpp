#include "app/core/exception_barrier.h"

#include "app/dialogs/dialogs.h"

#include <QApplication>
#include <QWidget>

namespace vantor::app {

void showFailure(QWidget* window, const QString& what) {
  const QString title = window ? window->window()->windowTitle() : QApplication::applicationDisplayName();
  dialogs().error(window, title, what.isEmpty() ? QStringLiteral("Unknown error") : what);
}

} // namespace vantor::app
