#include "app/discview/frm_clone.h"

#include "app/core/named_controls.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"

#include <QLabel>

#include <QComboBox>
#include <QVBoxLayout>

namespace vantor::app {

TfrmClone::TfrmClone(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmClone"));
  setWindowTitle(QStringLiteral("Orvella CD/DVD CLONER"));
  auto* layout = new QVBoxLayout(this);
  addNamed<QComboBox>(layout, QStringLiteral("Drives"));
  addNamed<QComboBox>(layout, QStringLiteral("Drive1"));
  layout->addWidget(makeStatusBar(this, QStringLiteral("StatusBar1"), 6));
}

void TfrmClone::followDrives(DriveServices& drives) {
  const auto panel = [this](int i, const QString& text) {
    if (QLabel* l = statusPanel(this, QStringLiteral("StatusBar1"), i)) {
      l->setText(text);
    }
  };
  connect(&drives, &DriveServices::checkStarted, this, [panel, &drives] {
    const QString name = drives.currentDrive();
    panel(5, name.isEmpty() ? QStringLiteral("  Drive :") : QStringLiteral("Drive %1:").arg(name));
  });
  connect(&drives, &DriveServices::mediaArrived, this, [panel] { panel(1, discText("rt.discInserted")); });
  connect(&drives, &DriveServices::mediaRemoved, this, [panel] { panel(1, discText("rt.noDisc")); });
  connect(&drives, &DriveServices::statusChanged, this, [panel](const DiscStatus& s) {
    if (s.present()) {
      panel(1, s.usedBlocks != 0 ? discText("rt.discNotEmpty") : discText("rt.ready"));
    }
  });
}

} // namespace vantor::app
