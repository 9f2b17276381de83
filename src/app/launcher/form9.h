#pragma once
// The about window.

#include <QDialog>

namespace vantor::app {

class TForm9 : public QDialog {
  Q_OBJECT
public:
  explicit TForm9(QWidget* parent = nullptr);
};

} // namespace vantor::app
