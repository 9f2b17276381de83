/*
 * Builds the program's information dialog: a selectable label in the system font above a centred
 * OK button, fixed to its content's size, optionally tinted, then centred on the primary screen.
 */
#include "app/dialogs/message_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vantor::app {

MessageDialog::MessageDialog(QWidget* parent, const QString& title, const QString& text, NoticeStyle style)
    : QDialog(parent) {
  setObjectName(QStringLiteral("MessageDialog"));
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  // SetFixedSize makes the dialog take the layout's size hint and stay at it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("MessageText"));
  label->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // Only texts over 80 characters wrap, so short messages stay on one line.
  label->setWordWrap(text.size() > 80);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  if (style == NoticeStyle::Tinted) {
    // Tinted from the palette's highlight, so dark themes stay readable.
    QPalette p = palette();
    const QColor tint = p.color(QPalette::Highlight);
    QColor panel = p.color(QPalette::Window);
    // Mixes 85% of the window colour with 15% of the highlight; a white window with highlight (0,
    // 0.4, 0.8) gives (0.85, 0.91, 0.97).
    panel = QColor::fromRgbF(0.85f * panel.redF() + 0.15f * tint.redF(),
                             0.85f * panel.greenF() + 0.15f * tint.greenF(),
                             0.85f * panel.blueF() + 0.15f * tint.blueF());
    p.setColor(QPalette::Window, panel);
    p.setColor(QPalette::Button, panel.darker(108));
    setPalette(p);
    setAutoFillBackground(true);
    setProperty("tinted", true);
  }
  // Sized first so rect() below holds the final size used for centring.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

} // namespace vantor::app
