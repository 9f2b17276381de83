#pragma once
// The disc copy window.

#include <QWidget>

namespace vantor::app {

class TfrmClone : public QWidget {
  Q_OBJECT
public:
  explicit TfrmClone(QWidget* parent = nullptr);
};

} // namespace vantor::app
