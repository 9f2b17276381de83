#include "app/cover/frm_cover.h"

namespace vantor::app {

TfrmCover::TfrmCover(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmCover"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Cover Designer)"));
}

} // namespace vantor::app
