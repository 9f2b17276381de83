#include "app/backup/view_log_form.h"

namespace vantor::app {

TViewLogForm::TViewLogForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ViewLogForm"));
  setWindowTitle(QStringLiteral("View Log"));
}

} // namespace vantor::app
