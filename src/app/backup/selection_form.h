#pragma once
// The backup selection dialog.

#include <QDialog>

namespace vantor::app {

class TSelectionForm : public QDialog {
  Q_OBJECT
public:
  explicit TSelectionForm(QWidget* parent = nullptr);
};

} // namespace vantor::app
