#include "app/backup/selection_form.h"

namespace vantor::app {

TSelectionForm::TSelectionForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelectionForm"));
  setWindowTitle(QStringLiteral("Selection"));
}

} // namespace vantor::app
