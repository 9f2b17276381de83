#include "app/discview/frm_sessions.h"

namespace vantor::app {

TfrmSessions::TfrmSessions(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmSessions"));
  setWindowTitle(QStringLiteral("Disc & Sessions Information"));
}

} // namespace vantor::app
