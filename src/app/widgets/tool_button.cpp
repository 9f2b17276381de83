/*
 * Creates an auto-raised tool button with a 32-pixel standard style icon over its text, gives it
 * the name used for lookup, and appends it to the given bar.
 */
#include "app/widgets/tool_button.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace vantor::app {

QToolButton* toolButton(QHBoxLayout* bar, const char* name, const QString& text,
                        QStyle::StandardPixmap icon) {
  auto* b = new QToolButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setIcon(b->style()->standardIcon(icon));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setIconSize(QSize(32, 32));
  bar->addWidget(b);
  return b;
}

} // namespace vantor::app
