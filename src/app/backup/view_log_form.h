#pragma once
// The log viewer: a finished operation's log as plain text, with "Delete Log" and "Close".

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace vantor::app {

class TViewLogForm : public QDialog {
  Q_OBJECT
public:
  explicit TViewLogForm(QWidget* parent = nullptr);

  // Loads a log (as plain text, never as markup); false when it cannot be read.
  bool load(const QString& fileName);
  const QString& fileName() const { return fileName_; }
  // Shows a log modally when it exists; the viewer is freed when it closes.
  static void showLog(QWidget* parent, const QString& fileName);

private:
  void DeleteLogClick();
  void applyLanguage();
  QPlainTextEdit* text_ = nullptr;
  QPushButton* delete_ = nullptr;
  QString fileName_;
};

} // namespace vantor::app
