#include "app/backup/frm_backup_burn.h"

#include "app/core/named_controls.h"

#include <QVBoxLayout>

namespace vantor::app {

TfrmBackupBurn::TfrmBackupBurn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmBackupBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Backup Burner)"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeStatusBar(this, QStringLiteral("StatusBar3"), 8));
}

} // namespace vantor::app
