#pragma once
// The cover designer.

#include <QWidget>

namespace vantor::app {

class TfrmCover : public QWidget {
  Q_OBJECT
public:
  explicit TfrmCover(QWidget* parent = nullptr);
};

} // namespace vantor::app
