#pragma once
// The log viewer.

#include <QDialog>

namespace vantor::app {

class TViewLogForm : public QDialog {
  Q_OBJECT
public:
  explicit TViewLogForm(QWidget* parent = nullptr);
};

} // namespace vantor::app
