#include "app/launcher/form9.h"

namespace vantor::app {

TForm9::TForm9(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form9"));
  setWindowTitle(QStringLiteral("About Orvella Vantor"));
}

} // namespace vantor::app
