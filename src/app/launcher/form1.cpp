#include "app/launcher/form1.h"

#include "app/language/language.h"

#include <QApplication>
#include <QCloseEvent>

namespace vantor::app {

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TForm1"));
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TForm1::applyLanguage);
}

void TForm1::applyLanguage() { applyTexts(this, QStringLiteral("TForm1")); }

} // namespace vantor::app

namespace vantor::app {

// Closing the launcher ends the program; the other windows only hide.
void TForm1::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  QApplication::quit();
}

} // namespace vantor::app
