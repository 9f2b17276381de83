#include "app/discview/frm_clone.h"

#include "app/core/named_controls.h"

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

} // namespace vantor::app
