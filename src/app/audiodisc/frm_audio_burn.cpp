#include "app/audiodisc/frm_audio_burn.h"

#include "app/core/named_controls.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_services.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantor::app {

TfrmAudioBurn::TfrmAudioBurn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmAudioBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Music CD Burner)"));
  auto* layout = new QVBoxLayout(this);
  addNamed<QLabel>(layout, QStringLiteral("lblInf"));
}

void TfrmAudioBurn::followDrives(DriveServices& drives) {
  auto* info = findChild<QLabel*>(QStringLiteral("lblInf"));
  connect(&drives, &DriveServices::mediaArrived, info,
          [info] { info->setText(discText("rt.discInserted")); });
  connect(&drives, &DriveServices::mediaRemoved, info, [info] { info->setText(discText("rt.noDisc")); });
  connect(&drives, &DriveServices::statusChanged, info, [info](const DiscStatus& s) {
    if (s.present()) {
      info->setText(discStateText(s.state));
    }
  });
}

} // namespace vantor::app
