#pragma once
// The cover print layouts.

#include <QWidget>

namespace vantor::app {

class TfrmQRep : public QWidget {
  Q_OBJECT
public:
  explicit TfrmQRep(QWidget* parent = nullptr);
};

} // namespace vantor::app
