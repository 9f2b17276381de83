#include "app/datadisc/frm_data_burn.h"

#include "app/core/named_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

TfrmDataBurn::TfrmDataBurn(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmDataBurn"));
  setWindowTitle(QStringLiteral("Orvella Vantor (Data CD/DVD Burner)"));
  auto* layout = new QVBoxLayout(this);
  addNamed<QLineEdit>(layout, QStringLiteral("EditType"))->hide();
  addNamed<QComboBox>(layout, QStringLiteral("cdDrives"));
  addNamed<QComboBox>(layout, QStringLiteral("cbSpeed"));
  addNamed<QLabel>(layout, QStringLiteral("lDrive"), QStringLiteral("  Drive :"));
  addNamed<QLabel>(layout, QStringLiteral("CDIcon"));
  addNamed<QListWidget>(layout, QStringLiteral("ListBoxsize"))->hide();
  addNamed<QProgressBar>(layout, QStringLiteral("SizeBar"));
  addNamed<QPushButton>(layout, QStringLiteral("btnErase"), QStringLiteral("Erase Disc"));
  addNamed<QPushButton>(layout, QStringLiteral("btnIsoErase"), QStringLiteral("Erase Disc"));
  layout->addWidget(makeStatusBar(this, QStringLiteral("StatusBar1"), 4));
}

} // namespace vantor::app
