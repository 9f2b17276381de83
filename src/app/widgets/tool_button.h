#pragma once
// The windows' tool bar buttons: a standard icon over its text, raised under the mouse.

#include <QStyle>

class QHBoxLayout;
class QString;
class QToolButton;

namespace vantor::app {

// A tool button named `name`, added to the bar.
QToolButton* toolButton(QHBoxLayout* bar, const char* name, const QString& text, QStyle::StandardPixmap icon);

} // namespace vantor::app
