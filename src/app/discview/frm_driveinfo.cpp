#include "app/discview/frm_driveinfo.h"

namespace vantor::app {

TfrmDriveinfo::TfrmDriveinfo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmDriveinfo"));
  setWindowTitle(QStringLiteral("Drive Information"));
}

} // namespace vantor::app
