/*
 * Builds status bars whose panels are QLabels named "<bar>_Panel<i>", and finds a panel again by
 * that name.
 */
#include "app/core/named_controls.h"

namespace vantor::app {

QStatusBar* makeStatusBar(QWidget* parent, const QString& name, int panels) {
  auto* bar = new QStatusBar(parent);
  bar->setObjectName(name);
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < panels; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("%1_Panel%2").arg(name).arg(i));
    // Odd panels get stretch 1 and even ones 0, so the odd panels share the spare width.
    bar->addWidget(label, i % 2 ? 1 : 0);
  }
  return bar;
}

QLabel* statusPanel(const QWidget* window, const QString& statusBar, int panel) {
  return window->findChild<QLabel*>(QStringLiteral("%1_Panel%2").arg(statusBar).arg(panel));
}

} // namespace vantor::app
