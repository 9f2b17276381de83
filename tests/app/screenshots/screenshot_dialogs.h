#pragma once
// Questions in the screenshot tool: every one answered with Yes, so that a run goes on without
// a person; the windows' own texts stay what they would show.

#include "app/dialogs/dialogs.h"

namespace vantor::app::shots {

class YesDialogs final : public Dialogs {
public:
  Button message(QWidget*, Kind, const QString&, const QString&, Buttons, Button) override {
    return QMessageBox::Yes;
  }
  std::optional<QString> inputText(QWidget*, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QStringList openFiles(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString folder(QWidget*, const QString&, const QString&) override { return {}; }
};

// Puts YesDialogs in place for as long as it lives.
class AnswerYes {
public:
  AnswerYes() : before_(&dialogs()) { setDialogs(&yes_); }
  ~AnswerYes() { setDialogs(before_ == &yes_ ? nullptr : before_); }
  AnswerYes(const AnswerYes&) = delete;
  AnswerYes& operator=(const AnswerYes&) = delete;

private:
  YesDialogs yes_;
  Dialogs* before_;
};

} // namespace vantor::app::shots
