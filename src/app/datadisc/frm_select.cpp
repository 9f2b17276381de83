/*
 * A modal dialog that asks for the options of a data burn: a volume label, check boxes for closing
 * the disc, ejecting, verifying and Rock Ridge, and a UDF box paired with a revision list, above
 * OK and Cancel. The getters read the widgets' current state, so a caller reads them after the
 * dialog returns. The texts are set from the language tables when the dialog is built and again
 * whenever the current language changes.
 */
#include "app/datadisc/frm_select.h"

#include "app/core/named_controls.h"
#include "app/language/language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantor::app {

TfrmSelect::TfrmSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSelect"));
  setWindowTitle(QStringLiteral("Please Select "));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  addNamed<QLabel>(layout, QStringLiteral("Label1"), QStringLiteral("Please enter volume label:"));
  edit1_ = addNamed<QLineEdit>(layout, QStringLiteral("Edit1"), QStringLiteral("My Volume"));
  // An ISO 9660 volume label holds 32 characters.
  edit1_->setMaxLength(32);
  closeDisc_ =
      addNamed<QCheckBox>(layout, QStringLiteral("cCloseDisc"), QStringLiteral("Close Disc (Finalize)"));
  eject_ = addNamed<QCheckBox>(layout, QStringLiteral("cEject"), QStringLiteral("Eject after Write/erase"));
  verify_ = addNamed<QCheckBox>(layout, QStringLiteral("cVerify"), QStringLiteral("Verify written data"));
  verify_->setChecked(true);
  // POSIX names, modes, times and links for Linux readers; off gives ISO 9660 and Joliet only.
  rockRidge_ = addNamed<QCheckBox>(layout, QStringLiteral("cRockRidge"),
                                   QStringLiteral("Rock Ridge (Linux names, permissions and links)"));
  rockRidge_->setChecked(true);
  // A UDF tree for DVD players and files of 4 GiB and more; 1.02 is read everywhere.
  auto* udfRow = new QHBoxLayout;
  udf_ = new QCheckBox(QStringLiteral("UDF (DVD players, files of 4 GB and more), revision"), this);
  udf_->setObjectName(QStringLiteral("cUdf"));
  udfRevision_ = new QComboBox(this);
  udfRevision_->setObjectName(QStringLiteral("cbUdfRevision"));
  udfRevision_->addItems({QStringLiteral("1.02"), QStringLiteral("2.01")});
  // The revision list starts disabled because the UDF box starts clear, and the toggled connection
  // keeps the two in step.
  udfRevision_->setEnabled(false);
  udfRevision_->setAccessibleName(QStringLiteral("UDF revision"));
  connect(udf_, &QCheckBox::toggled, udfRevision_, &QWidget::setEnabled);
  udfRow->addWidget(udf_);
  udfRow->addWidget(udfRevision_);
  udfRow->addStretch(1);
  layout->addLayout(udfRow);
  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // Only OK ends the dialog with Accepted; Cancel, or closing the window, rejects it.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Runs once so the first showing is already translated, then again on each language change, so
  // an open dialog follows the switch.
  applyLanguage();
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &TfrmSelect::applyLanguage);
}

void TfrmSelect::applyLanguage() { applyTexts(this, QStringLiteral("TfrmSelect")); }

QString TfrmSelect::label() const { return edit1_->text(); }
bool TfrmSelect::closeDisc() const { return closeDisc_->isChecked(); }
bool TfrmSelect::eject() const { return eject_->isChecked(); }
bool TfrmSelect::verify() const { return verify_->isChecked(); }
bool TfrmSelect::rockRidge() const { return rockRidge_->isChecked(); }
// A clear UDF box gives None whatever the list shows; otherwise the list's text, for example
// "2.01", is turned into a revision by udfRevisionFromText.
datadisc::TUdfRevision TfrmSelect::udf() const {
  if (!udf_->isChecked()) return datadisc::TUdfRevision::None;
  return datadisc::udfRevisionFromText(udfRevision_->currentText().toStdString());
}

} // namespace vantor::app
