#pragma once
// The statistics shown after a data burn: what the compilation held, the medium, when the
// write started and ended, how it ended, and the files that were left out.

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace vantor::app {

class TForm4 : public QDialog {
  Q_OBJECT
public:
  explicit TForm4(QWidget* parent = nullptr);

  // A label's text by its objectName (LFiles ... LStopped, LResult).
  void setField(const QString& name, const QString& text);
  QString field(const QString& name) const;
  void addUnreadable(const QString& path); // "Files In Use:"
  void addLongName(const QString& path);   // "Filenames To Long (> 107):"

public slots:
  void Button1Click(); // empties the lists and closes

private:
  void applyLanguage();
  QPlainTextEdit* mUsed_ = nullptr;
  QPlainTextEdit* mNames_ = nullptr;
};

} // namespace vantor::app
