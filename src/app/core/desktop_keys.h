#pragma once
// The keys every window answers the same way: F10 opens the first menu of a window's menu
// bar (Alt+letter comes with the menus' mnemonics), Escape closes a dialog-like window
// through its usual close path (its close button's command, or close()).

#include <functional>

class QMenuBar;
class QWidget;

namespace vantor::app {

void openMenusWithF10(QWidget* window, QMenuBar* bar);
void closeWithEscape(QWidget* window, std::function<void()> closeCommand = {});

} // namespace vantor::app
