/*
 * Creates an empty titled window; the launcher finds it through its object name.
 */
#include "app/launcher/frm_convert.h"

namespace vantor::app {

TfrmConvert::TfrmConvert(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmConvert"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Video Converter)"));
}

} // namespace vantor::app
