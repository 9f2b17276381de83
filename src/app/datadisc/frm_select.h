#pragma once
// The burn options asked before a data burn: the volume label, closing the disc, ejecting it
// afterwards, reading the written data back, writing Rock Ridge entries and a UDF tree.

#include "datadisc/udf_structures.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vantor::app {

class TfrmSelect : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSelect(QWidget* parent = nullptr);

  QString label() const;
  bool closeDisc() const;
  bool eject() const;
  bool verify() const;
  bool rockRidge() const;
  // The UDF revision to record beside the ISO 9660 trees; None when the box is clear.
  datadisc::TUdfRevision udf() const;

private:
  void applyLanguage();
  QLineEdit* edit1_ = nullptr;
  QCheckBox* closeDisc_ = nullptr;
  QCheckBox* eject_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QCheckBox* rockRidge_ = nullptr;
  QCheckBox* udf_ = nullptr;
  QComboBox* udfRevision_ = nullptr;
};

} // namespace vantor::app
