#pragma once
// The backup window: the backup, restore and verify wizard.

#include <QWidget>

namespace vantor::app {

class TfrmBackupBurn : public QWidget {
  Q_OBJECT
public:
  explicit TfrmBackupBurn(QWidget* parent = nullptr);
};

} // namespace vantor::app
