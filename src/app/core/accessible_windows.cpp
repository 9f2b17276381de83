#include "app/core/accessible_windows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace vantor::app {

namespace {

// The role follows the widget: a window now, a plain area once it sits inside another widget
// (interfaces are made once, possibly while the widget has no parent yet).
class AccessibleWindow final : public QAccessibleWidget {
public:
  explicit AccessibleWindow(QWidget* w) : QAccessibleWidget(w) {}
  QAccessible::Role role() const override {
    return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
  }
};

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
  // Only the program's own plain QWidget classes (asked with the most derived class first);
  // Qt's widgets and dialogs keep their own interfaces.
  const QMetaObject* meta = object->metaObject();
  if (className != QLatin1String(meta->className()) || !className.startsWith(QLatin1String("vantor::")) ||
      !meta->superClass() || qstrcmp(meta->superClass()->className(), "QWidget") != 0 ||
      !object->isWidgetType()) {
    return nullptr;
  }
  return new AccessibleWindow(static_cast<QWidget*>(object));
}

} // namespace

void installAccessibleWindows() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    QAccessible::installFactory(windowFactory);
  }
}

} // namespace vantor::app
