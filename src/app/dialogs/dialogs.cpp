/*
 * Implements the Qt-backed dialogs and the process-wide switch between them and any replacement.
 * The shorthands inform, warn, error and askYesNo all route through the virtual message(), so an
 * installed Dialogs subclass answers them too, while notice() runs a MessageDialog unless
 * overridden. QtDialogs maps each call onto QMessageBox, QInputDialog or QFileDialog, always with
 * Qt's non-native file dialogs. dialogs() returns whatever setDialogs last installed, falling back
 * to one static QtDialogs instance.
 */
#include "app/dialogs/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>

namespace vantor::app {

void Dialogs::notice(QWidget* parent, const QString& title, const QString& text, NoticeStyle style) {
  MessageDialog dialog(parent, title, text, style);
  dialog.exec();
}

void Dialogs::inform(QWidget* parent, const QString& title, const QString& text) {
  message(parent, Kind::Information, title, text);
}

void Dialogs::warn(QWidget* parent, const QString& title, const QString& text) {
  message(parent, Kind::Warning, title, text);
}

void Dialogs::error(QWidget* parent, const QString& title, const QString& text) {
  message(parent, Kind::Error, title, text);
}

// Any answer other than Yes, No included, gives false.
bool Dialogs::askYesNo(QWidget* parent, const QString& title, const QString& text, Button defaultButton) {
  return message(parent, Kind::Question, title, text, QMessageBox::Yes | QMessageBox::No, defaultButton) ==
         QMessageBox::Yes;
}

Dialogs::Button QtDialogs::message(QWidget* parent, Kind kind, const QString& title, const QString& text,
                                   Buttons buttons, Button defaultButton) {
  // Given a value up front so the icon is set even if kind holds none of the four cases.
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (kind) {
  case Kind::Information:
    icon = QMessageBox::Information;
    break;
  case Kind::Warning:
    icon = QMessageBox::Warning;
    break;
  case Kind::Question:
    icon = QMessageBox::Question;
    break;
  case Kind::Error:
    icon = QMessageBox::Critical;
    break;
  }
  QMessageBox box(icon, title, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  // exec() returns the clicked standard button's value, so the cast hands it back as a Button.
  return static_cast<Button>(box.exec());
}

std::optional<QString> QtDialogs::inputText(QWidget* parent, const QString& title, const QString& label,
                                            const QString& initial) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  // ok is false only on cancel, so an empty text the user confirmed still comes back as a value,
  // not nullopt.
  if (!ok) {
    return std::nullopt;
  }
  return text;
}

QString QtDialogs::openFile(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, dir, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QStringList QtDialogs::openFiles(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, title, dir, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, dir, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString QtDialogs::saveFileCallerAsks(QWidget* parent, const QString& title, const QString& dir,
                                      const QString& filter) {
  // DontConfirmOverwrite leaves the replace question to the caller, so the user is not asked
  // twice.
  return QFileDialog::getSaveFileName(parent, title, dir, filter, nullptr,
                                      QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::saveFileWithFilter(QWidget* parent, const QString& title, const QString& dir,
                                      const QString& filter, QString* chosenFilter) {
  // Qt writes the filter the user picked into chosenFilter when it is not null.
  return QFileDialog::getSaveFileName(parent, title, dir, filter, chosenFilter,
                                      QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::folder(QWidget* parent, const QString& title, const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, title, dir,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

namespace {
// Static default; current points at it until setDialogs installs another.
QtDialogs qtDialogs;
Dialogs* current = &qtDialogs;
} // namespace

Dialogs& dialogs() { return *current; }

// A null argument restores the Qt dialogs rather than leaving current null.
void setDialogs(Dialogs* d) { current = d ? d : &qtDialogs; }

} // namespace vantor::app
