#include "app/settings/frm_settings.h"

namespace vantor::app {

TfrmSettings::TfrmSettings(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmSettings"));
  setWindowTitle(QStringLiteral("Orvella Vantor Settings "));
}

} // namespace vantor::app
