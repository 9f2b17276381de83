#pragma once
// The video converter window, which has no function yet.

#include <QWidget>

namespace vantor::app {

class TfrmConvert : public QWidget {
  Q_OBJECT
public:
  explicit TfrmConvert(QWidget* parent = nullptr);
};

} // namespace vantor::app
