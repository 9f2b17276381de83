/*
 * Drives the backup window through its pages to save screenshots. File choices come from a chooser
 * that hands back queued patterns, and the add buttons fill the include and exclude trees. Each
 * backup page and the restore page with a filled tree are saved. Then the trees are cleared and
 * statusPages runs a real backup and a failing restore in a temporary folder. Last, a selection
 * dialog and a log viewer over a freshly written log are saved. A busy window returns true at
 * once; otherwise the result is false when any save or wait failed.
 */
#include "app/screenshots/backup_screenshots.h"

#include "app/backup/frm_backup_burn.h"
#include "app/backup/restore_tree.h"
#include "app/backup/selection_form.h"
#include "app/backup/view_log_form.h"
#include "app/screenshots/screenshot_dialogs.h"
#include "app/screenshots/screenshot_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace vantor::app {

namespace {

void settle() { shots::settle(200); }

void next(TfrmBackupBurn& window) {
  window.findChild<QAbstractButton*>(QStringLiteral("NextButton"))->click();
}

void setText(TfrmBackupBurn& window, const char* edit, const QString& text) {
  window.findChild<QLineEdit*>(QLatin1String(edit))->setText(text);
}

// The status page after a backup of a small folder into another, and after a restore of it
// with a wrong password.
bool statusPages(TfrmBackupBurn& window, const std::function<bool(QWidget*, const QString&)>& save,
                 const QString& code) {
  // Writes 40 letters of 400 lines each under src/letters so the backup has content. archive
  // receives the backup set and out is the restore target.
  QTemporaryDir work;
  const QDir dir(work.path());
  dir.mkpath(QStringLiteral("src/letters"));
  dir.mkpath(QStringLiteral("archive"));
  dir.mkpath(QStringLiteral("out"));
  for (int i = 0; i < 40; ++i) {
    QFile file(dir.filePath(QStringLiteral("src/letters/letter%1.txt").arg(i)));
    if (file.open(QIODevice::WriteOnly)) {
      for (int line = 0; line < 400; ++line)
        file.write(QByteArray("Dear reader, line ") + QByteArray::number(line) + '\n');
    }
  }
  // While yes lives, every question the window asks is answered Yes, so backup and restore run
  // without stopping.
  shots::AnswerYes yes;
  const QString include = dir.filePath(QStringLiteral("src")) + QStringLiteral("/*.* /S");
  // The chooser returns the same pattern on every call, so the add button below inserts the src
  // folder.
  window.setChooser([include](QWidget*, int, const QString&) { return include; });
  window.BackupClick();
  window.findChild<QAbstractButton*>(QStringLiteral("IncludeAddButton"))->click();
  next(window);
  next(window);
  auto* encrypt = window.findChild<QAbstractButton*>(QStringLiteral("BackupEncryptCheck"));
  // A click toggles, so it is made only when the box is off and the box ends checked whatever its
  // start state. The disc check below is cleared the same way.
  if (!encrypt->isChecked()) encrypt->click();
  setText(window, "BackupPasswordEdit", QStringLiteral("correct horse"));
  next(window);
  auto* disc = window.findChild<QAbstractButton*>(QStringLiteral("BackupCDCheck"));
  if (disc->isChecked()) disc->click();
  setText(window, "BackupLocationEdit", dir.filePath(QStringLiteral("archive")));
  next(window);
  // ok starts from whether the backup finished within 60 s; later waits and saves are and-ed into
  // it.
  bool ok = shots::runUntil([&] { return !window.busy(); }, 60000);
  settle();
  ok = save(&window, window.objectName() + QStringLiteral("-TabSheet8-done-") + code) && ok;

  window.RestoreClick();
  setText(window, "RestoreSetEdit", dir.filePath(QStringLiteral("archive/Backup.001")));
  // The password differs from the backup's, which gives the failed restore pictured below.
  setText(window, "RestorePasswordEdit", QStringLiteral("wrong horse"));
  next(window);
  ok = shots::runUntil([&] { return !window.busy(); }, 60000) && ok;
  // The root entry is ticked only when the tree exists and has one.
  if (auto* tree = window.findChild<RestoreTree*>(QStringLiteral("RestoreTree"));
      tree && tree->find(QStringLiteral("/"))) {
    tree->find(QStringLiteral("/"))->setCheckState(0, Qt::Checked);
  }
  next(window);
  setText(window, "RestoreLocationEdit", dir.filePath(QStringLiteral("out")));
  next(window);
  ok = shots::runUntil([&] { return !window.busy(); }, 60000) && ok;
  settle();
  ok = save(&window, window.objectName() + QStringLiteral("-TabSheet8-failed-") + code) && ok;
  // Emptying both trees and returning to the backup page leaves the window clear for the next
  // language's run.
  if (auto* tree = window.findChild<RestoreTree*>(QStringLiteral("RestoreTree"))) tree->clear();
  window.findChild<QTreeWidget*>(QStringLiteral("BackupIncludeTree"))->clear();
  window.BackupClick();
  return ok;
}

} // namespace

bool backupScreenshots(TfrmBackupBurn& window, const std::function<bool(QWidget*, const QString&)>& save,
                       const QString& code) {
  if (window.busy()) {
    return true;
  }
  bool ok = true;
  const QString home = QDir::homePath();
  const QString name = window.objectName();
  QStringList answers = {home + QStringLiteral("/Documents/*.* /S"),
                         home + QStringLiteral("/Pictures/*.jpg /S"),
                         home + QStringLiteral("/Documents/tmp/*.* /S")};
  // The chooser pops one answer per call. The two include clicks get Documents and Pictures, the
  // exclude click gets Documents/tmp, and any later call gets an empty string.
  window.setChooser([&answers](QWidget*, int, const QString&) {
    return answers.isEmpty() ? QString() : answers.takeFirst();
  });
  auto* add = window.findChild<QAbstractButton*>(QStringLiteral("IncludeAddButton"));
  add->click();
  add->click();
  window.findChild<QAbstractButton*>(QStringLiteral("ExcludeAddButton"))->click();
  window.BackupClick();
  // Each backup page is shown and saved as <name>-<page>-<code>.
  for (const char* page : {"TabSheet5", "TabSheet6", "TabSheet7", "TabSheet1"}) {
    window.showPage(QLatin1String(page));
    settle();
    ok = save(&window, name + u'-' + QLatin1String(page) + u'-' + code) && ok;
  }
  window.RestoreClick();
  auto* tree = window.findChild<RestoreTree*>(QStringLiteral("RestoreTree"));
  // Fills the restore tree with sample paths, expands it and toggles the taxes folder's tick, so
  // the picture shows a mixed selection.
  tree->fill({"/home/user/Documents/letter.odt", "/home/user/Documents/taxes/2026.ods",
              "/home/user/Documents/taxes/receipts.pdf", "/home/user/Pictures/summer.jpg"});
  tree->expandAll();
  tree->toggle(tree->find(QStringLiteral("/home/user/Documents/taxes")));
  window.findChild<QLineEdit*>(QStringLiteral("RestoreCommentEdit"))->setText(QStringLiteral("Backup"));
  window.showPage(QStringLiteral("TabSheet10"));
  settle();
  ok = save(&window, name + QStringLiteral("-TabSheet10-") + code) && ok;
  tree->clear();
  for (const char* t : {"BackupIncludeTree", "BackupExcludeTree"}) {
    window.findChild<QTreeWidget*>(QLatin1String(t))->clear();
  }
  window.BackupClick();

  // Runs after the trees were cleared, so its own include entry stands alone.
  ok = statusPages(window, save, code) && ok;

  TSelectionForm selection(&window, TSelectionForm::Files);
  selection.showPath(home + QStringLiteral("/*.*"));
  selection.show();
  settle();
  ok = save(&selection, QStringLiteral("SelectionForm-files-") + code) && ok;
  selection.hide();

  // The log sits in a temporary folder removed when dir goes out of scope, which is after the
  // viewer has been saved and destroyed.
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("Backup.LOG"));
  QFile file(log);
  if (file.open(QIODevice::WriteOnly)) {
    file.write("Backup started 12-13-2026 18:00:00\n/home/user/Documents/letter.odt\n"
               "/home/user/Documents/taxes/2026.ods\n3 files, 1.2 M stored, 0 errors\n");
    file.close();
  }
  TViewLogForm viewer(&window);
  viewer.load(log);
  viewer.show();
  settle();
  ok = save(&viewer, QStringLiteral("ViewLogForm-log-") + code) && ok;
  return ok;
}

} // namespace vantor::app
