#pragma once
// The music CD window.

#include <QWidget>

namespace vantor::app {
class DriveServices;
}

namespace vantor::app {

class TfrmAudioBurn : public QWidget {
  Q_OBJECT
public:
  explicit TfrmAudioBurn(QWidget* parent = nullptr);
  // Shows the selected drive's disc in this window's own status controls.
  void followDrives(DriveServices& drives);
};

} // namespace vantor::app
