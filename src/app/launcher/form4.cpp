/*
 * Creates an empty dialog whose title announces the burn statistics.
 */
#include "app/launcher/form4.h"

namespace vantor::app {

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Burning done, here is the Statistics:"));
}

} // namespace vantor::app
