#pragma once
// The drive information window: what the selected writer reads and writes, whether it
// protects against buffer underruns, and its maximum speeds. It shows what the last
// selection of the writer read and sends no command; a new one opens for each press and
// frees itself on close.

#include "app/drives/drive_services.h"

#include <QDialog>

namespace vantor::app {

class TfrmDriveinfo : public QDialog {
  Q_OBJECT
public:
  explicit TfrmDriveinfo(const DriveSnapshot& drive, QWidget* parent = nullptr);

private:
  void applyLanguage();
  DriveSnapshot drive_;
};

} // namespace vantor::app
