/*
 * Shows a caught failure as an error dialog titled by the window's top-level title, or a fixed
 * name without a window.
 */
#include "app/core/exception_barrier.h"

#include "app/dialogs/dialogs.h"

#include <QWidget>

namespace vantor::app {

void showFailure(QWidget* window, const QString& what) {
  const QString title = window ? window->window()->windowTitle() : QStringLiteral("Orvella Vantor Pro");
  dialogs().error(window, title, what.isEmpty() ? QStringLiteral("Unknown error") : what);
}

} // namespace vantor::app
