#pragma once
// The program's own information dialog: one OK button, the system's message font, sized to
// its text and centred on the screen. The tinted style (a coloured panel and button) marks
// the right-click help; other information uses the plain style.

#include <QDialog>

namespace vantor::app {

enum class NoticeStyle { Plain, Tinted };

class MessageDialog final : public QDialog {
  Q_OBJECT
public:
  MessageDialog(QWidget* parent, const QString& title, const QString& text, NoticeStyle style);
};

} // namespace vantor::app
