#pragma once
// Pictures of every window for review: the screenshot tool shows
// each window in each language of VANTOR_SCREENSHOT_LANGUAGES ("en,de"; default all), saves
// <folder>/<objectName>-<code>.png and ends. scripts/screenshots.sh runs it under Xvfb.

#include <QString>

namespace vantor::app {

class AppWindows;

// Returns the program's exit code.
int takeScreenshots(AppWindows& windows, const QString& folder, const QString& languages);

} // namespace vantor::app
