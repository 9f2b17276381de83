// The backup window over its other targets: the virtual tape drive, a local FTPS server,
// and backup sets saved and loaded back.

#include "app/backup/backup_wizard_fixture.h"
#include "app/backup/restore_tree.h"
#include "backup/ftp_test_server.h"
#include "vbus/bus_config.h"
#include "vbus/tape_admin.h"

#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

using namespace vantor;
using namespace vantor::app;
namespace fs = std::filesystem;
using backup::test::readFile;
using backup::test::writeFile;

namespace {

using test::BackupWizardTest;

const std::map<std::string, std::string> kFiles = {
    {"a.txt", backup::test::textBytes(90000, 11)},
    {"docs/b.bin", backup::test::randomBytes(50000, 12)},
};

void makeTree(const fs::path& src) {
  for (const auto& [name, data] : kFiles) {
    writeFile(src / name, data);
  }
}

TEST_F(BackupWizardTest, TapeBackupThenVerifyAndRestoreFromTape) {
  const fs::path bus = path("vbus").toStdString();
  vbus::BusConfig config;
  config.devices.push_back(vbus::defaultTape());
  vbus::saveBusConfig(bus, config);
  vbus::insertTape(vbus::deviceStateDir(bus, config.devices[0].address),
                   {"tape1", std::nullopt, false, false});
  const fs::path src = path("src").toStdString();
  makeTree(src);

  w->BackupClick();
  choices.enqueue(QString::fromStdString(src.string()) + "/*.* /S");
  get<QAbstractButton>("IncludeAddButton")->click();
  w->showPage("TabSheet1");
  tick("BackupTapeCheck", true);
  next();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(w->result(), 0) << lastMessage().toStdString();

  w->VerifyClick();
  tick("VerifyTapeCheck", true);
  next();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(page(), "TabSheet11") << lastMessage().toStdString();
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Verify has completed.");

  w->RestoreClick();
  tick("RestoreTapeCheck", true);
  next();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(page(), "TabSheet10") << lastMessage().toStdString();
  w->findChild<RestoreTree*>("RestoreTree")->find("/")->setCheckState(0, Qt::Checked);
  next();
  const fs::path out = path("out").toStdString();
  fs::create_directories(out);
  setText("RestoreLocationEdit", QString::fromStdString(out.string()));
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Restore has completed.");
  for (const auto& [name, data] : kFiles) {
    EXPECT_TRUE(readFile(out / (src / name).relative_path()) == data) << name;
  }
}

TEST_F(BackupWizardTest, FtpsBackupAndRestore) {
  backup::test::TempDir root("wizard-ftp");
  backup::test::LocalFtpServer server(root.path(), backup::test::LocalFtpServer::Security::Tls);
  const QString fingerprint = QString::fromStdString(backup::test::TestCertificates::get().fingerprint);
  const fs::path src = path("src").toStdString();
  makeTree(src);

  w->BackupClick();
  choices.enqueue(QString::fromStdString(src.string()) + "/*.* /S");
  get<QAbstractButton>("IncludeAddButton")->click();
  w->showPage("TabSheet1");
  tick("BackupFtpCheck", true);
  setText("BackupLocationEdit", "nightly");
  setText("backuphostnameedit", "127.0.0.1");
  setText("backupftpportnumber", QString::number(server.port()));
  setText("backupftpusername", backup::test::LocalFtpServer::kUser);
  setText("backupftppassword", backup::test::LocalFtpServer::kPassword);
  setText("backupftpfingerprint", fingerprint);
  next();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(w->result(), 0) << lastMessage().toStdString();
  EXPECT_TRUE(fs::exists(root.path() / "nightly/Backup"));
  EXPECT_TRUE(get<QLineEdit>("backupftppassword")->text().isEmpty());
  EXPECT_TRUE(w->engine().FTPConnection().Password.empty());

  w->RestoreClick();
  tick("RestoreFtpCheck", true);
  setText("RestoreSetEdit", "nightly/Backup.001");
  setText("restorehostname", "127.0.0.1");
  setText("restoreport", QString::number(server.port()));
  setText("restoreusername", backup::test::LocalFtpServer::kUser);
  setText("restoreftppassword", backup::test::LocalFtpServer::kPassword);
  setText("restorefingerprint", fingerprint);
  next();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(page(), "TabSheet10") << lastMessage().toStdString();
  w->findChild<RestoreTree*>("RestoreTree")->find("/")->setCheckState(0, Qt::Checked);
  next();
  const fs::path out = path("out").toStdString();
  fs::create_directories(out);
  setText("RestoreLocationEdit", QString::fromStdString(out.string()));
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Restore has completed.");
  for (const auto& [name, data] : kFiles) {
    EXPECT_TRUE(readFile(out / (src / name).relative_path()) == data) << name;
  }
}

// Every field of the backup pages (and the restore options a set keeps) survives a save
// and a load into a fresh window; no password reaches the file.
TEST_F(BackupWizardTest, BackupSetKeepsEveryFieldButThePasswords) {
  choices << "/data/*.txt /S"
          << "/data/tmp/*.* /S";
  get<QAbstractButton>("IncludeAddButton")->click();
  get<QAbstractButton>("ExcludeAddButton")->click();
  get<QAbstractButton>("ModeDifferential")->click();
  tick("CompressMax", true);
  tick("BackupEncryptCheck", true);
  setText("BackupPasswordEdit", "archive secret");
  setText("BackupCommentEdit", "Weekly, with 'quotes' \\ and more");
  tick("BackupOpenFilesCheck", false);
  tick("BackupSkipLockedCheck", true);
  tick("BackupHiddenCheck", false);
  tick("BackupEraseCheck", false);
  tick("BackupVerifyCheck", true);
  tick("BackupLogCheck", true);
  tick("BackupKeepFlagsCheck", true);
  tick("BackupFtpCheck", true);
  setText("BackupLocationEdit", "server/folder");
  setText("BackupBaseNameEdit", "Weekly");
  get<QComboBox>("segsize")->setCurrentText("690000");
  setText("backuphostnameedit", "backup.example.org");
  setText("backupftpportnumber", "2121");
  setText("backupftpusername", "keeper");
  setText("backupftppassword", "server secret");
  setText("backupftpfingerprint", "AB:CD");
  get<QAbstractButton>("RestoreNewerAndNew")->click();
  tick("RestoreOriginalCheck", false);
  tick("RestoreAttributesCheck", false);
  setText("RestoreLocationEdit", "/restore/here");
  const QString set = path("weekly.bks");
  w->saveSet(set);

  QFile file(set);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_FALSE(bytes.contains("archive secret"));
  EXPECT_FALSE(bytes.contains("server secret"));

  const auto fields = [this] {
    QStringList out;
    for (const char* tree : {"BackupIncludeTree", "BackupExcludeTree"}) {
      auto* t = get<QTreeWidget>(tree);
      for (int i = 0; i < t->topLevelItemCount(); ++i) {
        out << t->topLevelItem(i)->text(0);
      }
    }
    for (const char* group :
         {"BackupModeGroupButtons", "BackupCompressionGroupButtons", "RestoreModeGroupButtons"}) {
      out << QString::number(w->findChild<QButtonGroup*>(group)->checkedId());
    }
    for (const char* box : {"BackupEncryptCheck", "BackupOpenFilesCheck", "BackupSkipLockedCheck",
                            "BackupHiddenCheck", "BackupEraseCheck", "BackupVerifyCheck", "BackupLogCheck",
                            "BackupKeepFlagsCheck", "BackupTapeCheck", "BackupFtpCheck", "BackupCDCheck",
                            "RestoreOriginalCheck", "RestoreAttributesCheck"}) {
      out << QStringLiteral("%1=%2").arg(box).arg(get<QAbstractButton>(box)->isChecked());
    }
    for (const char* edit :
         {"BackupCommentEdit", "BackupLocationEdit", "BackupBaseNameEdit", "backuphostnameedit",
          "backupftpportnumber", "backupftpusername", "backupftpfingerprint", "RestoreLocationEdit"}) {
      out << get<QLineEdit>(edit)->text();
    }
    out << get<QComboBox>("segsize")->currentText();
    return out;
  };
  const QStringList saved = fields();
  EXPECT_TRUE(saved.contains("690000"));

  w = std::make_unique<TfrmBackupBurn>();
  w->loadSet(set);
  EXPECT_EQ(fields(), saved);
  EXPECT_TRUE(get<QLineEdit>("BackupPasswordEdit")->text().isEmpty());
  EXPECT_TRUE(get<QLineEdit>("backupftppassword")->text().isEmpty());
  EXPECT_EQ(page(), "TabSheet5");

  // Through the File menu, with the dialogs' answers.
  dialogs.fileAnswers.enqueue({path("again.bks")});
  w->findChild<QAction*>("SaveBackupSet1")->trigger();
  EXPECT_TRUE(QFileInfo::exists(path("again.bks")));
  dialogs.fileAnswers.enqueue({set});
  w->findChild<QAction*>("OpenBackupSet1")->trigger();
  EXPECT_EQ(fields(), saved);
}

} // namespace
