// The selection dialog in its modes over a real folder tree, the folder check, and the
// log viewer.

#include "app/app_test.h"
#include "app/backup/selection_form.h"
#include "app/backup/view_log_form.h"
#include "backup/test_util.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace vantor;
using namespace vantor::app;
using backup::test::writeFile;

namespace {

// Each test starts from the same tree: a top-level Data/notes.txt, a Data/sub/deep.log that only a
// sub-folder search can reach, and a Sets/Backup.001 that BackupSet mode can pick.
class SelectionFormTest : public test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    writeFile(path("Data/notes.txt").toStdString(), "n");
    writeFile(path("Data/sub/deep.log").toStdString(), "d");
    writeFile(path("Sets/Backup.001").toStdString(), "x");
  }
  // Presses OK: the answer when the dialog accepted, nullopt when it stayed open.
  std::optional<QString> ok(TSelectionForm& f) {
    // Clicking OK either accepts the dialog or leaves it open after a message, so result() tells
    // the two apart and answer() is read only when the dialog accepted.
    f.findChild<QPushButton*>("OKButton")->click();
    return f.result() == QDialog::Accepted ? std::optional<QString>(f.answer()) : std::nullopt;
  }
  QString edit(TSelectionForm& f) { return f.findChild<QLineEdit*>("SelectionEdit")->text(); }
};

// In BackupSet mode, choosing a folder only fills in a mask, and OK on that mask is refused; the
// dialog accepts only after a concrete set file is chosen.
TEST_F(SelectionFormTest, BackupSetMode) {
  TSelectionForm f(nullptr, TSelectionForm::BackupSet);
  // An empty start path is allowed here; the folder comes from directoryChosen next.
  f.showPath({});
  f.directoryChosen(path("Sets"));
  EXPECT_EQ(edit(f), path("Sets") + "/*.001");
  EXPECT_EQ(ok(f), std::nullopt);
  // texts().last() is the newest recorded message, the one this OK click raised.
  EXPECT_EQ(dialogs.texts().last(), "Backup Set not found.");
  f.fileChosen(path("Sets/Backup.001"));
  EXPECT_EQ(ok(f), path("Sets/Backup.001"));
}

TEST_F(SelectionFormTest, FilesModeMasksAndSubfolders) {
  struct Case {
    QString text;
    bool subfolders;
    std::optional<QString> answer;
  };
  // A checked sub-folder box adds " /S" to the answer. A mask that matches nothing in the searched
  // folders gives nullopt, as the unchecked *.log case does because deep.log sits only in
  // Data/sub.
  const std::vector<Case> cases = {
      {path("Data/*.txt"), true, path("Data/*.txt") + " /S"},
      {path("Data/*.TXT"), false, path("Data/*.TXT")},        // masks ignore case, as the engine does
      {path("Data/*.log"), true, path("Data/*.log") + " /S"}, // found in a sub-folder
      {path("Data/*.log"), false, std::nullopt},
      {path("Data/*.*"), false, path("Data/*.*")},
      {path("Missing/*.*"), true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Each case gets a fresh form, so no choice carries over from the case before.
    TSelectionForm f(nullptr, TSelectionForm::Files);
    f.showPath(c.text);
    f.directoryChosen(QFileInfo(c.text).path()); // enables the sub-folder box again
    f.findChild<QLineEdit*>("SelectionEdit")->setText(c.text);
    f.findChild<QCheckBox*>("IncludeCheck")->setChecked(c.subfolders);
    // The recorded questions are cleared so that value(0) is the message from this case's OK click
    // alone.
    dialogs.asked.clear();
    EXPECT_EQ(ok(f), c.answer);
    if (!c.answer) {
      EXPECT_EQ(dialogs.texts().value(0), "File(s) not found.");
    }
  }
  // A file picked in the file list is taken alone.
  TSelectionForm f(nullptr, TSelectionForm::Files);
  f.showPath(path("Data/*.*"));
  f.fileChosen(path("Data/notes.txt"));
  // After a single file is chosen, the sub-folder box is disabled and the answer carries no " /S".
  EXPECT_FALSE(f.findChild<QCheckBox*>("IncludeCheck")->isEnabled());
  EXPECT_EQ(ok(f), path("Data/notes.txt"));
}

TEST_F(SelectionFormTest, FolderReadyAsksCreatesAndKeepsTheCase) {
  EXPECT_TRUE(TSelectionForm::FolderReady(nullptr, path("Data")));
  EXPECT_TRUE(dialogs.asked.isEmpty()) << "an existing folder needs no question";

  // The queued No answers the create question, so FolderReady returns false after that one
  // question and shows no further box.
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  EXPECT_FALSE(TSelectionForm::FolderReady(nullptr, path("New/Folder")));
  EXPECT_EQ(dialogs.asked.size(), 1) << "No ends without an error box";
  EXPECT_EQ(dialogs.asked[0].text,
            "Directory does not exist.\n\n" + path("New/Folder") + "\n\nWould you like to create it ?");

  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  EXPECT_TRUE(TSelectionForm::FolderReady(nullptr, path("New/Folder")));
  EXPECT_TRUE(QFileInfo(path("New/Folder")).isDir());
  // The folder is made with the spelling it was given, not an upper-cased one.
  EXPECT_FALSE(QFileInfo::exists(path("NEW/FOLDER")));

  // Below a file nothing can be made.
  dialogs.asked.clear();
  // Yes is queued, but a folder below a regular file cannot be made, so an error box follows the
  // question.
  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  EXPECT_FALSE(TSelectionForm::FolderReady(nullptr, path("Sets/Backup.001/x")));
  EXPECT_EQ(dialogs.texts().last(), "Unable to create directory.\n\n" + path("Sets/Backup.001/x"));

  // A relative name would depend on the folder the program started in.
  dialogs.asked.clear();
  // No answer is queued, and exactly one dialog is expected for a relative name.
  EXPECT_FALSE(TSelectionForm::FolderReady(nullptr, "backups"));
  EXPECT_EQ(dialogs.asked.size(), 1);
}

TEST_F(SelectionFormTest, FolderModeStaysOpenWhenTheFolderIsRefused) {
  // In RestoreFolder mode, OK on a missing folder asks to create it. Answering No keeps the dialog
  // open, and the answer is the bare folder path.
  TSelectionForm f(nullptr, TSelectionForm::RestoreFolder);
  f.showPath(path("Data"));
  EXPECT_EQ(edit(f), path("Data"));
  f.findChild<QLineEdit*>("SelectionEdit")->setText(path("Later"));
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  EXPECT_EQ(ok(f), std::nullopt);
  EXPECT_EQ(dialogs.asked.size(), 1);
  f.directoryChosen(path("Data/sub"));
  EXPECT_EQ(ok(f), path("Data/sub")) << "no mask, no slash in the folder modes";
}

TEST_F(SelectionFormTest, LogViewerShowsPlainTextAndDeletesTheLog) {
  const QString log = path("data/Backup.LOG");
  // The markup must appear verbatim, which shows the viewer loads plain text and does not render
  // HTML.
  writeFile(log.toStdString(), "<b>not bold</b>\nline 2\n");
  TViewLogForm viewer;
  // ASSERT stops the test here, so findChild is not used on a viewer that failed to load.
  ASSERT_TRUE(viewer.load(log));
  auto* text = viewer.findChild<QPlainTextEdit*>("RichEdit");
  EXPECT_EQ(text->toPlainText(), "<b>not bold</b>\nline 2\n");
  EXPECT_TRUE(text->isReadOnly());
  auto* del = viewer.findChild<QPushButton*>("DeleteLogButton");
  // One click deletes the log file and disables the button, so it cannot be pressed twice.
  del->click();
  EXPECT_FALSE(QFileInfo::exists(log));
  EXPECT_FALSE(del->isEnabled());
}

} // namespace
