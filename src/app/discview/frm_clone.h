#pragma once
// The disc copy window.

#include <QWidget>

namespace vantor::app {
class DriveServices;
}

namespace vantor::app {

class TfrmClone : public QWidget {
  Q_OBJECT
public:
  explicit TfrmClone(QWidget* parent = nullptr);
  // Shows the selected drive's disc in this window's own status controls.
  void followDrives(DriveServices& drives);
};

} // namespace vantor::app
