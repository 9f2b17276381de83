#pragma once
// The statistics shown after a data burn.

#include <QDialog>

namespace vantor::app {

class TForm4 : public QDialog {
  Q_OBJECT
public:
  explicit TForm4(QWidget* parent = nullptr);
};

} // namespace vantor::app
