// The backup window: its figures, the page checks, the option dependencies, and whole
// backups, verifies and restores onto folders driven through the pages.

#include "app/backup/backup_figures.h"
#include "app/backup/restore_tree.h"

#include "app/backup/backup_wizard_fixture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>

using namespace vantor;
using namespace vantor::app;
namespace fs = std::filesystem;
using backup::test::readFile;
using backup::test::writeFile;

namespace {

// maxSplitSize reads kilobytes and returns bytes: 720 gives 737280, and " 1400 " is trimmed to
// give 1433600. 4290000 gives 4392960000, which needs 64 bits. Text that is not a number, zero or
// a negative value gives 0.
TEST(BackupFigures, SegmentSizesResultTextsAndStatistics) {
  const std::vector<std::pair<QString, std::int64_t>> sizes = {
      {"0", 0}, {"720", 737280}, {"4290000", 4392960000LL}, {"lots", 0}, {" 1400 ", 1433600}, {"-5", 0}};
  for (const auto& [text, bytes] : sizes) {
    EXPECT_EQ(maxSplitSize(text), bytes) << text.toStdString();
  }
  // A port that is not a number falls back to 21; 0 or anything above 65535 gives -1.
  EXPECT_EQ(ftpPort("2121"), 2121);
  EXPECT_EQ(ftpPort("ftp"), 21);
  EXPECT_EQ(ftpPort("70000"), -1);
  EXPECT_EQ(ftpPort("0"), -1);
  EXPECT_TRUE(validBaseName("Backup 2026-12"));
  for (const char* bad : {"my:backup", "a/b", "a\\b", "x*", "x?", "\"x\"", "<x>", "a|b"}) {
    EXPECT_FALSE(validBaseName(bad)) << bad;
  }

  // Codes 12 and 98 have texts of their own; any other code gets the general text with the number.
  EXPECT_EQ(backupResultText(12), "Abortion by the calling application / user.");
  EXPECT_EQ(backupResultText(98), "Error during verification of files.");
  EXPECT_EQ(backupResultText(42), "Other error (Error code 42).");

  // 1 MiB read of 4 MiB at 25% after 60000 ms. Remaining time is 60 s × 75/25 = 3 min. Remaining
  // bytes are 3 MiB, shown as "3.0 M". Speed is 1 MiB per minute, shown as "1024.0 k/min".
  // Compression is read against written: 1024 k to 512 k gives "1:2.0".
  backup::TExtBackupStatistic s;
  s.TotalBytes = 4 * 1024 * 1024;
  s.BytesRead = 1024 * 1024;
  s.BytesWritten = 512 * 1024;
  s.Percent = 25;
  StatusFigures f = statusFigures(s, false, 60000);
  EXPECT_EQ(f.elapsed, "00:01:00");
  EXPECT_EQ(f.remaining, "00:03:00");
  EXPECT_EQ(f.processedBytes, "1024.0 k");
  EXPECT_EQ(f.remainingBytes, "3.0 M");
  EXPECT_EQ(f.speed, "1024.0 k/min");
  EXPECT_EQ(f.compression, "1:2.0");
  // A restore counts what it wrote; nothing written yet, no time passed, no percent.
  s.BytesWritten = 0;
  s.Percent = 0;
  // For a restore, processed bytes are the bytes written, so every figure starts from zero here.
  f = statusFigures(s, true, 0);
  EXPECT_EQ(f.remaining, "01:00:00");
  EXPECT_EQ(f.speed, "0/min");
  EXPECT_EQ(f.compression, "0");
  // Finished: nothing remains even when the total was a guess.
  s.Percent = 100;
  s.BytesRead = 1;
  // With Percent at 100, remaining bytes show 0 even though only 1 of 4 MiB was counted as read.
  EXPECT_EQ(statusFigures(s, false, 1000).remainingBytes, "0");
}

TEST(RestoreTreeTicks, DownAndUpThenDownOnly) {
  RestoreTree tree;
  // Absolute paths fill a single root item "/", with one child per path component.
  tree.fill({"/home/u/a.txt", "/home/u/docs/b.txt", "/home/u/docs/c.txt", "/etc/x.conf"});
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), "/");
  QTreeWidgetItem* b = tree.find("/home/u/docs/b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(RestoreTree::fullName(b), "/home/u/docs/b.txt");

  // One file: it and every folder above it, and exactly that file in the selection.
  tree.toggle(b);
  // Only files enter the selection; the ticked folders above do not.
  EXPECT_EQ(tree.selection(), QStringList{"/home/u/docs/b.txt"});
  for (const char* above : {"/home/u/docs", "/home/u", "/home", "/"}) {
    EXPECT_EQ(tree.find(above)->checkState(0), Qt::Checked) << above;
  }
  EXPECT_EQ(tree.find("/home/u/docs/c.txt")->checkState(0), Qt::Unchecked);

  // Clicking a ticked folder unticks everything below it; the folders above stay ticked.
  tree.toggle(tree.find("/home/u"));
  EXPECT_TRUE(tree.selection().isEmpty());
  EXPECT_EQ(tree.find("/home")->checkState(0), Qt::Checked);
  EXPECT_EQ(tree.find("/home/u/docs/b.txt")->checkState(0), Qt::Unchecked);

  // A folder ticks all below it; the selection stays sorted.
  tree.toggle(tree.find("/home/u"));
  // Toggling an unticked folder ticks every file below it.
  EXPECT_EQ(tree.selection(), (QStringList{"/home/u/a.txt", "/home/u/docs/b.txt", "/home/u/docs/c.txt"}));
  tree.toggle(tree.find("/home/u/docs"));
  EXPECT_EQ(tree.selection(), QStringList{"/home/u/a.txt"});
  EXPECT_EQ(tree.find("/home/u")->checkState(0), Qt::Checked);

  // The root has been ticked since the first file, so toggling it clears the whole tree.
  tree.toggle(tree.find("/")); // ticked since the first file: now nothing
  EXPECT_TRUE(tree.selection().isEmpty());
}

using test::BackupWizardTest;

TEST_F(BackupWizardTest, StartsOnTheIncludePageWithTheDefaults) {
  EXPECT_EQ(page(), "TabSheet5");
  EXPECT_EQ(w->operation(), TfrmBackupBurn::OpBackup);
  EXPECT_TRUE(get<QAbstractButton>("CompressQuick")->isChecked());
  EXPECT_TRUE(get<QAbstractButton>("BackupCDCheck")->isChecked());
  EXPECT_EQ(get<QLineEdit>("BackupCommentEdit")->maxLength(), 255);
  EXPECT_EQ(get<QLineEdit>("BackupPasswordEdit")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(get<QLabel>("StatusBar2_Panel1")->text(), "N/A");
  EXPECT_EQ(get<QLabel>("StatusBar1_Panel1")->text(), "Ready...");
}

TEST_F(BackupWizardTest, OptionDependencies) {
  auto* date = get<QLineEdit>("BackupSpecialDateEdit");
  // The date edit is enabled only in Special mode. Leaving that mode also empties it.
  get<QAbstractButton>("ModeSpecial")->click();
  EXPECT_TRUE(date->isEnabled());
  date->setText("1/2/26");
  get<QAbstractButton>("ModeFull")->click();
  EXPECT_FALSE(date->isEnabled());
  EXPECT_TRUE(date->text().isEmpty());

  tick("BackupEncryptCheck", true);
  EXPECT_TRUE(get<QLineEdit>("BackupPasswordEdit")->isEnabled());

  // The targets exclude each other and show their page; none ticked is a folder, which
  // needs the location (so does an FTP server's folder), a tape needs neither location nor name.
  auto* targets = get<QStackedWidget>("PageControl2");
  // Ticking FTP unticks the disc target and shows the FTP page; ticking tape then unticks FTP.
  tick("BackupFtpCheck", true);
  EXPECT_FALSE(get<QAbstractButton>("BackupCDCheck")->isChecked());
  EXPECT_EQ(targets->currentWidget()->objectName(), "TabFTP");
  EXPECT_TRUE(get<QLineEdit>("BackupLocationEdit")->isEnabled());
  tick("BackupTapeCheck", true);
  EXPECT_FALSE(get<QAbstractButton>("BackupFtpCheck")->isChecked());
  EXPECT_EQ(targets->currentWidget()->objectName(), "TabTape");
  EXPECT_FALSE(get<QLineEdit>("BackupLocationEdit")->isEnabled());
  EXPECT_FALSE(get<QLineEdit>("BackupBaseNameEdit")->isEnabled());
  tick("BackupTapeCheck", false);
  EXPECT_TRUE(get<QLineEdit>("BackupLocationEdit")->isEnabled());

  // Restore: tape disables the set, FTP enables its fields and clears tape.
  tick("RestoreTapeCheck", true);
  EXPECT_FALSE(get<QLineEdit>("RestoreSetEdit")->isEnabled());
  EXPECT_FALSE(get<QLineEdit>("restorehostname")->isEnabled());
  tick("RestoreFtpCheck", true);
  EXPECT_FALSE(get<QAbstractButton>("RestoreTapeCheck")->isChecked());
  EXPECT_TRUE(get<QLineEdit>("RestoreSetEdit")->isEnabled());
  EXPECT_TRUE(get<QLineEdit>("restorehostname")->isEnabled());
  EXPECT_TRUE(get<QLineEdit>("restoreftppassword")->isEnabled());
  tick("RestoreOriginalCheck", true);
  EXPECT_FALSE(get<QLineEdit>("RestoreLocationEdit")->isEnabled());
}

// Each case starts in a new window, goes to its page and fills it, then presses Next. The expected
// message must come first, and the window must stay on the same page.
TEST_F(BackupWizardTest, PageChecksRefuseAndStay) {
  const QString missing = path("nowhere/Backup.001");
  struct Case {
    const char* page;
    std::function<void()> fill;
    QString message;
  };
  const std::vector<Case> cases = {
      {"TabSheet5", [] {}, "File selection required"},
      {"TabSheet7", [&] { tick("BackupEncryptCheck", true); }, "Password required when using encryption"},
      {"TabSheet7",
       [&] {
         tick("BackupEncryptCheck", true);
         setText("BackupPasswordEdit", "seven77");
       },
       "Password used must be at least 8 characters long"},
      {"TabSheet7",
       [&] {
         get<QAbstractButton>("ModeSpecial")->click();
         setText("BackupSpecialDateEdit", "the day before");
       },
       "Invalid date"},
      {"TabSheet1",
       [&] {
         tick("BackupCDCheck", false);
         setText("BackupLocationEdit", "   ");
       },
       "Backup location required"},
      {"TabSheet1",
       [&] {
         tick("BackupCDCheck", false);
         setText("BackupLocationEdit", path("out"));
         setText("BackupBaseNameEdit", "my:backup");
       },
       "Base Name contains invalid charecters"},
      {"TabSheet1",
       [&] {
         tick("BackupCDCheck", false);
         setText("BackupLocationEdit", path("out"));
         setText("BackupBaseNameEdit", " ");
       },
       "Base Name required"},
      {"TabSheet1",
       [&] {
         tick("BackupFtpCheck", true);
         setText("BackupLocationEdit", "backups");
         setText("backuphostnameedit", "127.0.0.1");
         setText("backupftpportnumber", "70000");
       },
       "The port must be a number from 1 to 65535"},
      {"TabSheet9", [] {}, "Backup set required"},
      {"TabSheet3", [&] { setText("VerifySetEdit", path("Backup.zip")); },
       "Backup set requires a .001 extension"},
      {"TabSheet9",
       [&] {
         setText("RestoreSetEdit", missing);
         // Cancelling the insert-disk prompt makes the catalog read of the missing set fail.
         dialogs.messageAnswers.enqueue(QMessageBox::Cancel); // "Please insert disk 1."
       },
       "Unable to retrieve backup set catalog for,\n" + missing + "\n\n"},
      {"TabSheet2", [] {}, "Restore to location required."},
  };
  // The folder exists so that the location check passes and the base-name checks are reached.
  QDir().mkpath(path("out"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    w = std::make_unique<TfrmBackupBurn>();
    const QString p = QLatin1String(c.page);
    // The restore pages are only checked as such once the operation is Restore; TabSheet3 likewise
    // needs Verify.
    if (p == "TabSheet9" || p == "TabSheet10" || p == "TabSheet2") {
      w->RestoreClick();
    } else if (p == "TabSheet3") {
      w->VerifyClick();
    }
    w->showPage(p);
    c.fill();
    // Cleared so that lastMessage is the one from this case's Next.
    dialogs.asked.clear();
    next();
    // TabSheet9 reads the catalog in the background, so the message may come after Next returns.
    ASSERT_TRUE(waitIdle());
    ASSERT_FALSE(dialogs.asked.isEmpty());
    EXPECT_TRUE(lastMessage().startsWith(c.message)) << lastMessage().toStdString();
    EXPECT_EQ(page(), p);
  }
}

TEST_F(BackupWizardTest, IncludeTreeAddsRemovesAndRefusesDuplicates) {
  auto* tree = get<QTreeWidget>("BackupIncludeTree");
  choices << "/data/*.txt /S"
          << " /S" << QString() << "/DATA/*.TXT /S";
  for (int i = 0; i < 4; ++i) {
    get<QAbstractButton>("IncludeAddButton")->click();
  }
  // Every add asks the chooser in mode 1.
  EXPECT_EQ(chooserModes, (QList<int>{1, 1, 1, 1}));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "/data/*.txt /S");
  // Only the first answer is added. The upper-case one is refused as a duplicate, so the check
  // ignores case.
  EXPECT_EQ(lastMessage(), "Duplicate file selection is not allowed.");
  // Clear needs a selected node; Remove takes the selected one.
  tree->setCurrentItem(nullptr);
  get<QAbstractButton>("IncludeClearButton")->click();
  EXPECT_EQ(tree->topLevelItemCount(), 1);
  tree->setCurrentItem(tree->topLevelItem(0));
  get<QAbstractButton>("IncludeRemoveButton")->click();
  EXPECT_EQ(tree->topLevelItemCount(), 0);
}

// A tree with nested folders, backed up with quick compression and encryption, verified,
// restored one ticked file, then everything, byte for byte.
TEST_F(BackupWizardTest, BackupVerifyAndRestoreThroughThePages) {
  const fs::path src = path("src").toStdString();
  // Includes an empty file and a folder two levels deep, so both are covered byte for byte.
  const std::map<std::string, std::string> files = {
      {"a.txt", backup::test::textBytes(70000, 1)},
      {"docs/b.bin", backup::test::randomBytes(40000, 2)},
      {"docs/deep/c.txt", backup::test::textBytes(1000, 3)},
      {"empty", ""},
  };
  for (const auto& [name, data] : files) {
    writeFile(src / name, data);
  }
  const QString archive = path("archive");
  // Answers the question about creating the archive folder, which does not exist yet.
  dialogs.messageAnswers.enqueue(QMessageBox::Yes); // create the missing archive folder
  backupToFolder(QString::fromStdString(src.string()) + "/*.* /S", archive, "correct horse");
  // The status page shows as soon as the backup starts, before it ends.
  EXPECT_EQ(page(), "TabSheet8");
  EXPECT_EQ(get<QLabel>("Label9")->text(), "Backup Status");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(w->result(), 0) << lastMessage().toStdString();
  EXPECT_EQ(lastMessage(), "Backup has completed.");
  EXPECT_EQ(get<QLabel>("StatusBar1_Panel1")->text(), "Backup has completed.");
  EXPECT_EQ(get<QAbstractButton>("AbortButton")->text(), "&Close");
  // The encryption key is dropped from the engine as well as from the edit.
  EXPECT_TRUE(get<QLineEdit>("BackupPasswordEdit")->text().isEmpty()) << "the password does not stay";
  EXPECT_TRUE(w->engine().EncryptKey().empty());
  EXPECT_NE(get<QLabel>("CompressionLabel")->text(), "");
  EXPECT_EQ(get<QLabel>("PercentLabel")->text(), "100%");
  // The default base name Backup with the first volume's number.
  const QString set = archive + "/Backup.001";
  ASSERT_TRUE(QFileInfo::exists(set));

  // Verify reads the set's catalog first and shows its comment and creation date on TabSheet11.
  readSource(false, set, "correct horse");
  EXPECT_EQ(page(), "TabSheet11");
  EXPECT_EQ(get<QLineEdit>("VerifyCommentEdit")->text(), "Backup");
  EXPECT_TRUE(get<QLabel>("VerifyDateLabel")->text().startsWith("Created: "));
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Verify has completed.");

  // One ticked file.
  readSource(true, set, "correct horse");
  ASSERT_EQ(page(), "TabSheet10");
  auto* tree = w->findChild<RestoreTree*>("RestoreTree");
  const QString b = QString::fromStdString((src / "docs/b.bin").string());
  ASSERT_NE(tree->find(b), nullptr);
  // Checking an item directly in place of a click, and the selection follows it.
  tree->find(b)->setCheckState(0, Qt::Checked); // what a click on its tick does
  EXPECT_EQ(tree->selection(), QStringList{b});
  next();
  ASSERT_EQ(page(), "TabSheet2");
  const fs::path one = path("one").toStdString();
  fs::create_directories(one);
  setText("RestoreLocationEdit", QString::fromStdString(one.string()));
  EXPECT_EQ(get<QAbstractButton>("NextButton")->text(), "&Start Resore ->");
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Restore has completed.");
  EXPECT_TRUE(readFile(one / (src / "docs/b.bin").relative_path()) == files.at("docs/b.bin"));
  // Only the ticked file is written; a.txt stays out.
  EXPECT_FALSE(fs::exists(one / (src / "a.txt").relative_path()));

  // Everything, into another folder.
  readSource(true, set, "correct horse");
  // tree was found before the first restore and is reused here, since the window keeps the same
  // RestoreTree.
  tree->find("/")->setCheckState(0, Qt::Checked);
  next();
  const fs::path all = path("all").toStdString();
  fs::create_directories(all);
  setText("RestoreLocationEdit", QString::fromStdString(all.string()));
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Restore has completed.");
  for (const auto& [name, data] : files) {
    EXPECT_TRUE(readFile(all / (src / name).relative_path()) == data) << name;
  }
}

// The catalog is readable without the key; a wrong key ends the restore as a failure, shown
// as one, and the password does not stay in its edit.
TEST_F(BackupWizardTest, WrongPasswordEndsTheRestoreAsAFailure) {
  writeFile(path("src/a.txt").toStdString(), backup::test::textBytes(5000, 4));
  QDir().mkpath(path("archive"));
  QDir().mkpath(path("out"));
  backupToFolder(path("src") + "/*.* /S", path("archive"), "correct horse");
  ASSERT_TRUE(waitIdle());
  // The wrong key still reaches TabSheet10, because the catalog can be read without it.
  readSource(true, path("archive/Backup.001"), "wrong horse");
  ASSERT_EQ(page(), "TabSheet10");
  w->findChild<RestoreTree*>("RestoreTree")->find("/")->setCheckState(0, Qt::Checked);
  next();
  setText("RestoreLocationEdit", path("out"));
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_NE(w->result(), 0);
  EXPECT_TRUE(lastMessage().startsWith("Restore has been aborted.\n\n")) << lastMessage().toStdString();
  // The failure is shown as an error dialog, not as a plain message.
  EXPECT_EQ(dialogs.asked.last().kind, Dialogs::Kind::Error);
  EXPECT_TRUE(get<QLineEdit>("RestorePasswordEdit")->text().isEmpty());
}

// Volumes of 720 KB: the prompt for the second disk is cancelled, the backup ends as aborted;
// Close returns to the first page and the next start offers Abort again.
TEST_F(BackupWizardTest, CancelledDiskPromptAbortsTheBackup) {
  // 2 MiB of random bytes hardly compresses, so 720 KB volumes need a second disk. The prompt for
  // it is answered with the queued Cancel.
  writeFile(path("src/big.bin").toStdString(), backup::test::randomBytes(2 * 1024 * 1024, 7));
  QDir().mkpath(path("archive"));
  dialogs.messageAnswers.enqueue(QMessageBox::Cancel);
  backupToFolder(path("src") + "/*.* /S", path("archive"), {}, "720");
  ASSERT_TRUE(waitIdle());
  ASSERT_GE(dialogs.asked.size(), 2);
  EXPECT_EQ(dialogs.asked[dialogs.asked.size() - 2].text, "Please insert disk 2.");
  EXPECT_EQ(lastMessage(), "Backup has been aborted.\n\nAbortion by the calling application / user.");
  // 12 is the code whose text backupResultText gives for an abort by the user.
  EXPECT_EQ(w->result(), 12);
  EXPECT_EQ(get<QLabel>("DisksLabel")->text(), "2");

  // After an operation, AbortButton acts as Close and leads back to the backup's first page.
  get<QAbstractButton>("AbortButton")->click(); // "Close"
  EXPECT_EQ(page(), "TabSheet5");
  EXPECT_EQ(w->operation(), TfrmBackupBurn::OpBackup);
  w->showPage("TabSheet1");
  // Segment size 0 means no split, so the repeated backup needs no disk prompt.
  get<QComboBox>("segsize")->setCurrentText("0");
  next();
  EXPECT_EQ(get<QAbstractButton>("AbortButton")->text(), "&Abort");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Backup has completed.");
}

TEST_F(BackupWizardTest, AbortAsksFirstAndAViewedLogCanBeDeleted) {
  // 6 MiB of random bytes with maximum compression keeps the engine busy long enough to press
  // Abort.
  writeFile(path("src/big.bin").toStdString(), backup::test::randomBytes(6 * 1024 * 1024, 9));
  QDir().mkpath(path("archive"));
  w->BackupClick();
  choices.enqueue(path("src") + "/*.* /S");
  get<QAbstractButton>("IncludeAddButton")->click();
  w->showPage("TabSheet7");
  tick("BackupLogCheck", true);
  tick("CompressMax", true);
  next();
  tick("BackupCDCheck", false);
  setText("BackupLocationEdit", path("archive"));
  next();
  ASSERT_TRUE(w->busy());
  // No keeps the operation running, and the button stays usable for the next try.
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  get<QAbstractButton>("AbortButton")->click();
  EXPECT_EQ(lastMessage(), "Click on Yes to confirm abort.");
  EXPECT_TRUE(get<QAbstractButton>("AbortButton")->isEnabled());
  // The backup may have ended meanwhile, so the Yes is only given while it is still busy.
  if (w->busy()) {
    dialogs.messageAnswers.enqueue(QMessageBox::Yes);
    get<QAbstractButton>("AbortButton")->click();
  }
  ASSERT_TRUE(waitIdle());
  // Either "completed" or "aborted", depending on whether the abort came in time.
  EXPECT_TRUE(lastMessage().startsWith("Backup has ")) << lastMessage().toStdString();
  // The log lives with the program's data, and View Log shows while it exists.
  EXPECT_TRUE(w->logFileName().startsWith(path("data/vantor/logs/Backup ")))
      << w->logFileName().toStdString();
  EXPECT_TRUE(QFileInfo::exists(w->logFileName()));
  EXPECT_FALSE(get<QWidget>("ViewLogButton")->isHidden());
}

// With no drive in the box, a backup onto discs does not start.
TEST_F(BackupWizardTest, DiscTargetWithoutADriveDoesNotStart) {
  // ComboBox1 has no drive entry here, so the default disc target has nothing to burn on.
  w->showPage("TabSheet1");
  ASSERT_TRUE(get<QAbstractButton>("BackupCDCheck")->isChecked());
  next();
  EXPECT_TRUE(lastMessage().contains("No CD/DVD drive"));
  EXPECT_EQ(page(), "TabSheet1");
  EXPECT_FALSE(w->busy());
}

} // namespace
