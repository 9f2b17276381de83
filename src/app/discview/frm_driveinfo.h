#pragma once
// The drive information window.

#include <QWidget>

namespace vantor::app {

class TfrmDriveinfo : public QWidget {
  Q_OBJECT
public:
  explicit TfrmDriveinfo(QWidget* parent = nullptr);
};

} // namespace vantor::app
