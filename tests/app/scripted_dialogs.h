#pragma once
// A Dialogs fake: answers come from queues the test fills, and every question is recorded.
// No test ever waits for a modal window: an unexpected input box or file dialog fails the
// test and is cancelled; an unexpected message gets its default button.

#include "app/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <QQueue>

namespace vantor::test {

class ScriptedDialogs final : public app::Dialogs {
public:
  struct Asked {
    Kind kind;
    QString title;
    QString text;
    Buttons buttons;
    Button defaultButton;
  };

  QQueue<Button> messageAnswers;
  QQueue<std::optional<QString>> inputAnswers;
  QQueue<QStringList> fileAnswers; // open, save and folder dialogs take their first entry
  QList<Asked> asked;
  QStringList fileTitles;

  // Messages without a queued answer are recorded and answered with their default button
  // (else their first); strictMessages makes such a message fail the test.
  bool strictMessages = false;

  Button message(QWidget*, Kind kind, const QString& title, const QString& text, Buttons buttons,
                 Button defaultButton) override {
    asked.append({kind, title, text, buttons, defaultButton});
    if (!messageAnswers.isEmpty()) {
      return messageAnswers.dequeue();
    }
    if (strictMessages) {
      ADD_FAILURE() << "unexpected message: " << text.toStdString();
    }
    if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton)) {
      return defaultButton;
    }
    for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
      if (buttons.testFlag(static_cast<Button>(b))) {
        return static_cast<Button>(b);
      }
    }
    return QMessageBox::Ok;
  }

  std::optional<QString> inputText(QWidget*, const QString& title, const QString& label,
                                   const QString&) override {
    asked.append({Kind::Question, title, label, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok});
    if (inputAnswers.isEmpty()) {
      ADD_FAILURE() << "unexpected input box: " << label.toStdString();
      return std::nullopt;
    }
    return inputAnswers.dequeue();
  }

  QString openFile(QWidget*, const QString& title, const QString&, const QString&) override {
    return nextFiles(title).value(0);
  }
  QStringList openFiles(QWidget*, const QString& title, const QString&, const QString&) override {
    return nextFiles(title);
  }
  QString saveFile(QWidget*, const QString& title, const QString&, const QString&) override {
    return nextFiles(title).value(0);
  }
  QString folder(QWidget*, const QString& title, const QString&) override {
    return nextFiles(title).value(0);
  }

  // The program's own information dialog: recorded, never shown.
  struct Notice {
    QString title;
    QString text;
    app::NoticeStyle style;
  };
  QList<Notice> notices;
  void notice(QWidget*, const QString& title, const QString& text, app::NoticeStyle style) override {
    notices.append({title, text, style});
  }

  QStringList texts() const {
    QStringList out;
    for (const auto& a : asked) {
      out << a.text;
    }
    return out;
  }

private:
  QStringList nextFiles(const QString& title) {
    fileTitles << title;
    if (fileAnswers.isEmpty()) {
      ADD_FAILURE() << "unexpected file dialog: " << title.toStdString();
      return {};
    }
    return fileAnswers.dequeue();
  }
};

} // namespace vantor::test
