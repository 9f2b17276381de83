#pragma once
// The data disc window: collects files and folders and burns them, or builds and burns ISO images.

#include <QWidget>

namespace vantor::app {

class TfrmDataBurn : public QWidget {
  Q_OBJECT
public:
  explicit TfrmDataBurn(QWidget* parent = nullptr);
};

} // namespace vantor::app
