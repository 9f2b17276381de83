#pragma once
// Screen readers announce a top-level window by its role: Qt gives a plain QWidget window the
// role of a client area ("filler" to assistive tools), so the program's own windows are
// exposed as windows (a frame) instead. Dialogs keep Qt's dialog role. Call once, before the
// first window is made.

namespace vantor::app {

void installAccessibleWindows();

} // namespace vantor::app
