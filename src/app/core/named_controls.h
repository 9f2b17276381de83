#pragma once
// Small helpers for building windows from named controls: tests and other windows reach a
// control by its objectName, so every control that matters gets one.

#include <QBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QString>

namespace vantor::app {

// Creates a control with an objectName and adds it to a layout.
template <class W, class... Args> W* addNamed(QBoxLayout* layout, const QString& name, Args&&... args) {
  auto* w = new W(std::forward<Args>(args)...);
  w->setObjectName(name);
  layout->addWidget(w);
  return w;
}

// A status bar of numbered panels, each a QLabel named "<name>_Panel<i>".
QStatusBar* makeStatusBar(QWidget* parent, const QString& name, int panels);
QLabel* statusPanel(const QWidget* window, const QString& statusBar, int panel);

} // namespace vantor::app
