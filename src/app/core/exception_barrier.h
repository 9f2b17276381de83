#pragma once
// Qt cannot pass an exception through its event loop: one leaving a slot ends the program.
// Every slot that calls an engine runs its body through guarded(), which shows the failure
// as a message instead.

#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QWidget;

namespace vantor::app {

// Shows a caught failure (through the dialog seam) with the window's title as caption.
void showFailure(QWidget* window, const QString& what);

// Runs fn; a std::exception (or anything else) becomes a message. True when fn returned normally.
template <class F> bool guarded(QWidget* window, F&& fn) {
  try {
    std::forward<F>(fn)();
    return true;
  } catch (const std::exception& e) {
    showFailure(window, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showFailure(window, QStringLiteral("Unknown error"));
  }
  return false;
}

// A slot body for connect(): connect(button, &QPushButton::clicked, this, guardedSlot(this, [=] { ... })).
template <class F> auto guardedSlot(QWidget* window, F fn) {
  return [window, fn = std::move(fn)](auto&&...) { guarded(window, fn); };
}

} // namespace vantor::app
