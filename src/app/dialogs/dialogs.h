#pragma once
// Every modal question a window asks goes through Dialogs, so tests can script the answers.
// Buttons are QMessageBox's standard buttons; defaultButton NoButton means none preselected.

#include "app/dialogs/message_dialog.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace vantor::app {

class Dialogs {
public:
  enum class Kind { Information, Warning, Question, Error };
  using Button = QMessageBox::StandardButton;
  using Buttons = QMessageBox::StandardButtons;

  virtual ~Dialogs() = default;

  virtual Button message(QWidget* parent, Kind kind, const QString& title, const QString& text,
                         Buttons buttons = QMessageBox::Ok, Button defaultButton = QMessageBox::NoButton) = 0;
  // nullopt when cancelled.
  virtual std::optional<QString> inputText(QWidget* parent, const QString& title, const QString& label,
                                           const QString& initial = {}) = 0;
  // Filters are written Qt's way: "ISO images (*.iso *.ISO);;All files (*)". Empty when cancelled.
  virtual QString openFile(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) = 0;
  virtual QStringList openFiles(QWidget* parent, const QString& title, const QString& dir,
                                const QString& filter) = 0;
  // `dir` may name the proposed file. The dialog asks before replacing a file.
  virtual QString saveFile(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) = 0;
  // The same for a caller that asks before replacing a file itself (no second question).
  virtual QString saveFileCallerAsks(QWidget* parent, const QString& title, const QString& dir,
                                     const QString& filter) {
    return saveFile(parent, title, dir, filter);
  }
  virtual QString folder(QWidget* parent, const QString& title, const QString& dir) = 0;
  // A save dialog that also reports the filter chosen (for a caller that adds that filter's
  // extension and so asks before replacing a file itself). The default takes the first filter.
  virtual QString saveFileWithFilter(QWidget* parent, const QString& title, const QString& dir,
                                     const QString& filter, QString* chosenFilter) {
    if (chosenFilter) {
      *chosenFilter = filter.section(QStringLiteral(";;"), 0, 0);
    }
    return saveFileCallerAsks(parent, title, dir, filter);
  }
  // The program's own information dialog (MessageDialog).
  virtual void notice(QWidget* parent, const QString& title, const QString& text, NoticeStyle style);

  // Shorthands for the common cases.
  void inform(QWidget* parent, const QString& title, const QString& text);
  void warn(QWidget* parent, const QString& title, const QString& text);
  void error(QWidget* parent, const QString& title, const QString& text);
  bool askYesNo(QWidget* parent, const QString& title, const QString& text,
                Button defaultButton = QMessageBox::No);
};

// Qt's own (non-native) dialogs.
class QtDialogs final : public Dialogs {
public:
  Button message(QWidget* parent, Kind kind, const QString& title, const QString& text, Buttons buttons,
                 Button defaultButton) override;
  std::optional<QString> inputText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& initial) override;
  QString openFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) override;
  QStringList openFiles(QWidget* parent, const QString& title, const QString& dir,
                        const QString& filter) override;
  QString saveFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) override;
  QString saveFileCallerAsks(QWidget* parent, const QString& title, const QString& dir,
                             const QString& filter) override;
  QString folder(QWidget* parent, const QString& title, const QString& dir) override;
  QString saveFileWithFilter(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                             QString* chosenFilter) override;
};

// The process-wide seam: QtDialogs until something else is installed.
Dialogs& dialogs();
void setDialogs(Dialogs* d); // nullptr restores the Qt dialogs

} // namespace vantor::app
