#pragma once
// The backup window: the backup, restore and verify wizard.

#include <QWidget>

namespace vantor::app {
class DriveServices;
}

namespace vantor::app {

class TfrmBackupBurn : public QWidget {
  Q_OBJECT
public:
  explicit TfrmBackupBurn(QWidget* parent = nullptr);
  // Shows the selected drive's disc in this window's own status controls.
  void followDrives(DriveServices& drives);
};

} // namespace vantor::app
