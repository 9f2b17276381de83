/*
 * Builds a fixed-size About dialog: the banner, a centred description with the version, and a
 * centred OK button that accepts the dialog. Closing it through accept returns control to whoever
 * opened it.
 */
#include "app/launcher/form9.h"

#include "app/launcher/banner.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vantor::app {

TForm9::TForm9(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form9"));
  setWindowTitle(QStringLiteral("About Orvella Vantor"));
  auto* layout = new QVBoxLayout(this);
  // With a fixed size constraint, the dialog's size follows its contents and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(
      new Banner(QStringLiteral("Orvella Vantor"), QStringLiteral("CD/DVD/ISO/AUDIO Burner 5.0"), this));
  auto* text = new QLabel(QStringLiteral("Data, music and ISO discs, disc copies, backups and covers.\n"
                                         "Version 5.0 Pro"),
                          this);
  text->setObjectName(QStringLiteral("Label1"));
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setObjectName(QStringLiteral("Button1"));
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

} // namespace vantor::app
