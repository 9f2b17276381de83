#pragma once
// The data window's states for the screenshot tool: a compilation measured against the disc
// and, once, a burn under way and the same burn failed (the screenshot script arms a write
// fault on its virtual writer).

#include <QString>

#include <functional>

namespace vantor::app {

class TfrmDataBurn;

// save(state) saves the window as "<objectName>-<state>-<language>"; false when a picture
// could not be saved. The compilation is the folder named by $VANTOR_SCREENSHOT_COMPILATION.
bool dataBurnScreenshots(TfrmDataBurn& window, const std::function<bool(const QString& state)>& save,
                         bool withBurn);

} // namespace vantor::app
