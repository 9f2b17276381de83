// The backup window over its other targets: the virtual tape drive, a local FTPS server,
// and backup sets saved and loaded back.

#include "app/backup/backup_wizard_fixture.h"
#include "app/backup/restore_tree.h"
#include "backup/ftp_test_server.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"
#include "vbus/tape_admin.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

using namespace vantor;
using namespace vantor::app;
namespace fs = std::filesystem;
using backup::test::readFile;
using backup::test::writeFile;

namespace {

using test::BackupWizardTest;

// Shared by the tape and FTPS tests. The file under docs checks that a restore rebuilds a
// subfolder. The trailing numbers give each generated content its own seed.
const std::map<std::string, std::string> kFiles = {
    {"a.txt", backup::test::textBytes(90000, 11)},
    {"docs/b.bin", backup::test::randomBytes(50000, 12)},
};

// Writes each entry of kFiles under src, creating docs/ on the way.
void makeTree(const fs::path& src) {
  for (const auto& [name, data] : kFiles) {
    writeFile(src / name, data);
  }
}

// The bus holds one default tape device, saved to the bus folder. A tape is then put into that
// device's state folder, so the backup finds a medium.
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
  // The chooser pops this answer when IncludeAddButton asks for a selection, so the answer must be
  // queued before the click.
  choices.enqueue(QString::fromStdString(src.string()) + "/*.* /S");
  get<QAbstractButton>("IncludeAddButton")->click();
  // Jumps straight to the target page; the pages in between keep their defaults.
  w->showPage("TabSheet1");
  tick("BackupTapeCheck", true);
  next();
  ASSERT_TRUE(waitIdle());
  // A result of 0 is success. On failure the last dialog text explains why.
  ASSERT_EQ(w->result(), 0) << lastMessage().toStdString();

  w->VerifyClick();
  tick("VerifyTapeCheck", true);
  next();
  ASSERT_TRUE(waitIdle());
  // The first Next reads the catalog from tape and stops on TabSheet11; the second Next runs the
  // verify.
  ASSERT_EQ(page(), "TabSheet11") << lastMessage().toStdString();
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Verify has completed.");

  w->RestoreClick();
  tick("RestoreTapeCheck", true);
  next();
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(page(), "TabSheet10") << lastMessage().toStdString();
  // Ticking the root ticks the whole tree, so every file in the catalog is restored.
  w->findChild<RestoreTree*>("RestoreTree")->find("/")->setCheckState(0, Qt::Checked);
  next();
  const fs::path out = path("out").toStdString();
  fs::create_directories(out);
  setText("RestoreLocationEdit", QString::fromStdString(out.string()));
  next();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(lastMessage(), "Restore has completed.");
  for (const auto& [name, data] : kFiles) {
    // A restore keeps each file's full source path under the location. The expected file is
    // therefore out plus src/name with its root removed.
    EXPECT_TRUE(readFile(out / (src / name).relative_path()) == data) << name;
  }
}

// A backup onto discs: each volume is burnt onto a blank CD-R in ComboBox1's drive as soon as
// it is complete, and the engine finds each next disc by itself once the test has put it in.
TEST_F(BackupWizardTest, BackupOntoDiscsPutsEachVolumeOnItsOwnDisc) {
  // One virtual writer, with a blank medium forced into its tray before the backup starts.
  const fs::path bus = path("vbus").toStdString();
  vbus::BusConfig config;
  config.devices.push_back(vbus::defaultWriter());
  vbus::saveBusConfig(bus, config);
  const fs::path device = vbus::deviceStateDir(bus, config.devices[0].address);
  vbus::insertMedium(device, {}, vbus::Removal::Force);
  const fs::path src = path("src").toStdString();
  // With segsize 2048 (KB, so 2 MiB per volume), a 5 MiB file splits into volumes of 2, 2 and 1
  // MiB. That gives three discs.
  writeFile(src / "big.bin", backup::test::randomBytes(5 << 20, 21)); // three volumes of 2 MB
  // The entry names drive vsr0, which is the device on the bus above, so the disc target has a
  // drive to burn on.
  get<QComboBox>("ComboBox1")->addItem("0:0:0,vsr0: VANTOR  VIRTUAL WRITER  1.00");

  w->BackupClick();
  choices.enqueue(QString::fromStdString(src.string()) + "/*.* /S");
  get<QAbstractButton>("IncludeAddButton")->click();
  w->showPage("TabSheet1");
  ASSERT_TRUE(get<QAbstractButton>("BackupCDCheck")->isChecked());
  get<QComboBox>("segsize")->setCurrentText("2048");

  // A burnt disc that comes out of the tray is kept as an image; a blank one goes in.
  std::vector<fs::path> discs;
  // Saves the medium in the device as disc1.iso, disc2.iso and so on, in the order the discs come
  // out.
  const auto keep = [&] {
    discs.push_back(path("disc%1.iso").arg(discs.size() + 1).toStdString());
    vbus::exportImage(device, std::nullopt, discs.back());
  };
  QTimer swapper;
  swapper.setInterval(50);
  // Every 50 ms: a tray that is open and holds a closed disc means a volume has been burnt. Its
  // image is kept, and a blank is forced in so the engine can find the next disc.
  QObject::connect(&swapper, &QTimer::timeout, [&] {
    const std::string medium = vbus::describeMedium(device);
    if (medium.rfind("tray open", 0) == 0 && medium.find(", closed,") != std::string::npos) {
      keep();
      vbus::insertMedium(device, {}, vbus::Removal::Force);
    }
  });
  swapper.start();
  next();
  // Burning three volumes takes longer than the default wait of 120 s.
  ASSERT_TRUE(waitIdle(300000));
  swapper.stop();
  ASSERT_EQ(w->result(), 0) << lastMessage().toStdString();
  // The last burnt disc may still be in the tray rather than ejected, so its image is kept here.
  if (vbus::describeMedium(device).find(", closed,") != std::string::npos) {
    keep();
  }
  ASSERT_EQ(discs.size(), 3u);
  for (size_t i = 0; i < discs.size(); ++i) {
    QProcess list;
    list.start("bsdtar", {"-tf", QString::fromStdString(discs[i].string())});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QStringList names =
        QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Disc i+1 must carry its own volume, with the number padded to three digits: i = 0 gives
    // Backup.001.
    EXPECT_TRUE(names.contains(QStringLiteral("Backup.%1").arg(i + 1, 3, 10, QChar('0'))))
        << "disc " << i + 1 << ": " << names.join(u' ').toStdString();
  }
}

TEST_F(BackupWizardTest, FtpsBackupAndRestore) {
  backup::test::TempDir root("wizard-ftp");
  // A TLS FTP server serving a temporary folder. The test certificate's fingerprint is entered on
  // the page so the client accepts that server.
  backup::test::LocalFtpServer server(root.path(), backup::test::LocalFtpServer::Security::Tls);
  const QString fingerprint = QString::fromStdString(backup::test::TestCertificates::get().fingerprint);
  const fs::path src = path("src").toStdString();
  makeTree(src);

  w->BackupClick();
  choices.enqueue(QString::fromStdString(src.string()) + "/*.* /S");
  get<QAbstractButton>("IncludeAddButton")->click();
  w->showPage("TabSheet1");
  tick("BackupFtpCheck", true);
  // The location is a folder on the server, relative to its root; the check at the end looks for
  // nightly/Backup there.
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
  // After the run, the FTP password is gone from both the edit and the engine's connection.
  EXPECT_TRUE(get<QLineEdit>("backupftppassword")->text().isEmpty());
  EXPECT_TRUE(w->engine().FTPConnection().Password.empty());

  w->RestoreClick();
  tick("RestoreFtpCheck", true);
  // The set is named by its path on the server, starting from the server's root.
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
  // Two answers queued: the include button takes the first and the exclude button takes the
  // second.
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
  // Both passwords are typed above, and neither may appear in the saved bytes.
  EXPECT_FALSE(bytes.contains("archive secret"));
  EXPECT_FALSE(bytes.contains("server secret"));

  // Collects every saved field: the texts in both trees, the checked id of each button group, each
  // checkbox as name=0 or name=1, the edits and the segment size. The password edits are left out
  // because they must not survive a load.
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
  // The non-standard size 690000 has to survive as typed in the combo box.
  EXPECT_TRUE(saved.contains("690000"));

  // A new window, so the load cannot rely on any state left from the saving one.
  w = std::make_unique<TfrmBackupBurn>();
  w->loadSet(set);
  EXPECT_EQ(fields(), saved);
  EXPECT_TRUE(get<QLineEdit>("BackupPasswordEdit")->text().isEmpty());
  EXPECT_TRUE(get<QLineEdit>("backupftppassword")->text().isEmpty());
  // Loading a set returns to the include page.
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
