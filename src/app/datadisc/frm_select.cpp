#include "app/datadisc/frm_select.h"

#include "app/core/named_controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vantor::app {

TfrmSelect::TfrmSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSelect"));
  setWindowTitle(QStringLiteral("Please Select "));
  auto* layout = new QVBoxLayout(this);
  addNamed<QLabel>(layout, QStringLiteral("Label1"), QStringLiteral("Please enter volume label:"));
  addNamed<QLineEdit>(layout, QStringLiteral("Edit1"), QStringLiteral("My Volume"));
  addNamed<QCheckBox>(layout, QStringLiteral("cCloseDisc"), QStringLiteral("Close Disc (Finalize)"));
  addNamed<QCheckBox>(layout, QStringLiteral("cEject"), QStringLiteral("Eject after Write/erase"));
}

} // namespace vantor::app
