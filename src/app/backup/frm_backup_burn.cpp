#include "app/backup/frm_backup_burn.h"

#include "app/core/named_controls.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"

#include <QLabel>

#include <QVBoxLayout>

namespace vantor::app {

TfrmBackupBurn::TfrmBackupBurn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmBackupBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Backup Burner)"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(makeStatusBar(this, QStringLiteral("StatusBar3"), 8));
}

void TfrmBackupBurn::followDrives(DriveServices& drives) {
  const auto panel = [this](int i, const QString& text) {
    if (QLabel* l = statusPanel(this, QStringLiteral("StatusBar3"), i)) {
      l->setText(text);
    }
  };
  connect(&drives, &DriveServices::mediaArrived, this, [panel] { panel(1, discText("rt.discInserted")); });
  connect(&drives, &DriveServices::mediaRemoved, this, [panel] { panel(1, discText("rt.noDisc")); });
  connect(&drives, &DriveServices::statusChanged, this, [panel](const DiscStatus& s) {
    if (s.presence == DiscStatus::Presence::Unknown) {
      return;
    }
    panel(3, s.present() ? megabytesText(s.totalBlocks) : QStringLiteral("N/A"));
    panel(5, s.present() ? megabytesText(s.usedBlocks) : QStringLiteral("N/A"));
    panel(7, s.present() ? megabytesText(s.freeBlocks) : QStringLiteral("N/A"));
  });
}

} // namespace vantor::app
