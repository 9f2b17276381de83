#pragma once
// Waiting in the screenshot tool: the windows' own timers and drive services run meanwhile.

#include <QTest>

#include <functional>

namespace vantor::app::shots {

// Lets the windows lay themselves out and their timers run for a while.
inline void settle(int ms = 150) { QTest::qWait(ms); }

// Runs the windows until done() holds or ms have passed; returns done().
inline bool runUntil(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

} // namespace vantor::app::shots
