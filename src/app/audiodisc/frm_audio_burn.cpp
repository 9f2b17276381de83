#include "app/audiodisc/frm_audio_burn.h"

#include "app/core/named_controls.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantor::app {

TfrmAudioBurn::TfrmAudioBurn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmAudioBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Music CD Burner)"));
  auto* layout = new QVBoxLayout(this);
  addNamed<QLabel>(layout, QStringLiteral("lblInf"));
}

} // namespace vantor::app
