#include "app/cover/frm_qrep.h"

namespace vantor::app {

TfrmQRep::TfrmQRep(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmQRep"));
  setWindowTitle(QStringLiteral("Cover Printing"));
}

} // namespace vantor::app
