#pragma once
// The burn options asked before a data burn: the volume label, closing the disc, ejecting it
// afterwards, reading the written data back and writing Rock Ridge entries.

#include <QDialog>

class QCheckBox;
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

private:
  void applyLanguage();
  QLineEdit* edit1_ = nullptr;
  QCheckBox* closeDisc_ = nullptr;
  QCheckBox* eject_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QCheckBox* rockRidge_ = nullptr;
};

} // namespace vantor::app
