#pragma once
// The burn options asked before a data burn.

#include <QDialog>

namespace vantor::app {

class TfrmSelect : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSelect(QWidget* parent = nullptr);
};

} // namespace vantor::app
