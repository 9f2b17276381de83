#include "app/discview/frm_view.h"

namespace vantor::app {

TfrmView::TfrmView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmView"));
  setWindowTitle(
      QStringLiteral("File and Directories Viewer and Extractor (Double Click on a file name to extract)"));
}

} // namespace vantor::app
