#pragma once
// The hourglass for the length of a scope (also when it is left by an exception).

#include <QApplication>
#include <QCursor>

namespace vantor::app {

class WaitCursor {
public:
  WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace vantor::app
