#pragma once
// The cover designer's states for the screenshot tool: each kind with shapes, the text layer
// and a picture; the print preview of each layout; and each layout's PDF page drawn to a PNG
// by pdftoppm, when it is installed.

#include <QString>

#include <functional>

class QWidget;

namespace vantor::app {

class TfrmCover;
class TfrmQRep;

// save(widget, name) saves the widget as "<name>.png". `folder` receives the PDF pages. False
// when a picture could not be saved.
bool coverScreenshots(TfrmCover& window, TfrmQRep& layouts, const QString& folder, const QString& code,
                      const std::function<bool(QWidget*, const QString& name)>& save);

} // namespace vantor::app
