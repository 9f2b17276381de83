// The settings window's drive services on a virtual writer: the disc check of every kind of
// disc and what it writes into each window, discs coming and going, a check deferred while a
// burn holds the drive, and a stalled drive that leaves the windows responsive.

#include "app/audiodisc/frm_audio_burn.h"
#include "app/backup/frm_backup_burn.h"
#include "app/core/device_watch.h"
#include "app/core/named_controls.h"
#include "app/datadisc/frm_data_burn.h"
#include "app/discview/drive_fixture.h"
#include "app/discview/frm_clone.h"
#include "app/drives/disc_texts.h"
#include "app/drives/drive_use.h"
#include "app/drives/job_watcher.h"
#include "app/language/language.h"
#include "app/launcher/form1.h"
#include "datadisc/burn_jobs.h"
#include "drive/drive_choice.h"
#include "peer_tools.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <limits>

using namespace vantor;
using namespace vantor::app;
using vantor::vbus::DiscState;
using vantor::vbus::MediumKind;

namespace {

class DiscCheckTest : public test::DriveWindowsTest {
protected:
  QWidget* data() const { return windows->frmDataBurn.get(); }
  // The rows of the data window's compilation, as its list shows them.
  int compilationRows() const {
    return data()->findChild<QAbstractItemView*>(QStringLiteral("clBox"))->model()->rowCount();
  }
  TfrmDataBurn* dataWindow() const { return windows->frmDataBurn.get(); }
  QString panel(QWidget* w, const char* bar, int i) const {
    QLabel* l = statusPanel(w, QLatin1String(bar), i);
    return l ? l->text() : QString();
  }
  // Who holds the selected drive now ("Disc check", "Burn"), empty when free.
  QString holder() const { return settings->drives().selected()->holder(); }
  // Runs one disc check and waits for its answer.
  void check() {
    QSignalSpy done(&settings->drives(), &DriveServices::discChecked);
    settings->CheckDisc();
    ASSERT_TRUE(done.wait(30000));
  }
  // A small ISO image made by xorriso, for discs that hold data from the start.
  std::filesystem::path image() {
    EXPECT_TRUE(test::peer("xorriso"));
    writeFile(QStringLiteral("iso/readme.txt"), QByteArray(5000, 'r'));
    const QString out = path(QStringLiteral("disc.iso"));
    QProcess p;
    p.start(QStringLiteral("xorriso"),
            {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-J"), QStringLiteral("-o"),
             out, path(QStringLiteral("iso"))});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    return out.toStdString();
  }
};

TEST(DiscStatusRules, CapacityChoiceAndPictureByDiscName) {
  // 409,623 blocks is an 800 MB CD whatever it calls itself; other CDs hold 700 MB.
  EXPECT_EQ(capacityChoice(QStringLiteral("CD-R"), 409623), CapacityChoice::Cd800);
  EXPECT_EQ(capacityChoice(QStringLiteral("UNKNOWN"), 409623), CapacityChoice::Cd800);
  EXPECT_EQ(capacityChoice(QStringLiteral("DVD-R"), 409623), CapacityChoice::Cd800);
  EXPECT_EQ(capacityChoice(QStringLiteral("CD-R"), 359849), CapacityChoice::Cd700);
  EXPECT_EQ(capacityChoice(QStringLiteral("CD-ROM"), 0), CapacityChoice::Cd700);
  EXPECT_EQ(capacityChoice(QStringLiteral("DDCD-RW"), 1), CapacityChoice::Cd700);
  for (const char* dvd : {"DVD-R", "DVD-RW", "DVD+R", "DVD+RW", "DVD-RAM"}) {
    EXPECT_EQ(capacityChoice(QLatin1String(dvd), 2298496), CapacityChoice::Dvd47) << dvd;
  }
  EXPECT_EQ(capacityChoice(QStringLiteral("DVD+R DL"), 4173824), CapacityChoice::Dvd85);
  EXPECT_EQ(capacityChoice(QStringLiteral("UNKNOWN"), 5), CapacityChoice::Keep);
  EXPECT_EQ(capacityChoice(QStringLiteral("DVD-ROM"), 5), CapacityChoice::Keep);
  EXPECT_EQ(discImageIndex(QStringLiteral("DVD+R DL")), 12);
  EXPECT_EQ(discImageIndex(QStringLiteral("DDCD-RW")), 17);
  EXPECT_EQ(discImageIndex(QStringLiteral("DVD-ROM")), 15);
  EXPECT_EQ(discImageIndex(QStringLiteral("BD-R DL")), 12);
  EXPECT_EQ(discImageIndex(QStringLiteral("BD-RE")), 13);
}

TEST_F(DiscCheckTest, EveryVirtualKindFillsTheLabelsOfEveryWindow) {
  makeBus();
  const auto iso = image();
  openWindows();
  struct Case {
    MediumKind kind;
    std::optional<DiscState> state;
    bool withImage;
    bool restricted;
    const char* type;
    const char* status;
    const char* total;
    int picture;
    bool erase;
    const char* capacity;
  };
  const Case cases[] = {
      {MediumKind::CdR80, {}, false, false, "CD-R", "Disc is Open", "703.12 MB", 14, false, "CD700MB1"},
      {MediumKind::CdR74, {}, false, false, "CD-R", "Disc is Open", "650.39 MB", 14, false, "CD700MB1"},
      {MediumKind::CdR90, {}, false, false, "CD-R", "Disc is Open", "800.04 MB", 14, false, "CD800MB1"},
      {MediumKind::CdRw80, {}, false, false, "CD-RW", "Disc is Open", "703.12 MB", 17, true, "CD700MB1"},
      {MediumKind::CdRw74, {}, false, false, "CD-RW", "Disc is Open", "650.39 MB", 17, true, "CD700MB1"},
      {MediumKind::CdRom, {}, true, false, "CD-ROM", "Disc Closed/Finalized", nullptr, 16, false, "CD700MB1"},
      {MediumKind::CdR80, DiscState::Closed, true, false, "CD-R", "Disc Closed/Finalized", nullptr, 14, false,
       "CD700MB1"},
      {MediumKind::DvdRom, {}, true, false, "DVD-ROM", "Disc Closed/Finalized", nullptr, 15, false, nullptr},
      {MediumKind::DvdR, {}, false, false, "DVD-R", "Disc is Open", "4,489.25 MB", 12, false, "DVD47GB1"},
      {MediumKind::DvdRw, {}, false, false, "DVD-RW", "Disc is Open", "4,489.25 MB", 13, true, "DVD47GB1"},
      {MediumKind::DvdRw,
       {},
       false,
       true,
       "DVD-RW",
       "Disc Closed/Finalized",
       "4,489.25 MB",
       13,
       true,
       "DVD47GB1"},
      {MediumKind::DvdPlusR, {}, false, false, "DVD+R", "Disc is Open", "4,482.63 MB", 12, false, "DVD47GB1"},
      {MediumKind::DvdPlusRw, {}, false, false, "DVD+RW", nullptr, nullptr, 13, true, "DVD47GB1"},
      {MediumKind::DvdPlusRDl,
       {},
       false,
       false,
       "DVD+R DL",
       "Disc is Open",
       "8,152.00 MB",
       12,
       false,
       "DVD85GB1"},
      {MediumKind::DvdRam, {}, false, false, "DVD-RAM", "Disc is Open", "4,368.56 MB", 15, true, "DVD47GB1"},
      // Blu-ray: 25 GB a layer; a new BD-RE is unformatted, its whole user data zone.
      {MediumKind::BdR, {}, false, false, "BD-R", "Disc is Open", "23,866.00 MB", 12, false, nullptr},
      {MediumKind::BdRDl, {}, false, false, "BD-R DL", "Disc is Open", "47,732.00 MB", 12, false, nullptr},
      {MediumKind::BdRe, {}, false, false, "BD-RE", "Disc is Open", "23,866.00 MB", 13, true, nullptr},
      {MediumKind::BdReDl, {}, false, false, "BD-RE DL", "Disc is Open", "47,732.00 MB", 13, true, nullptr},
      {MediumKind::BdRom, {}, true, false, "BD-ROM", "Disc Closed/Finalized", nullptr, 15, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    insert(c.kind, c.state, c.withImage ? std::optional(iso) : std::nullopt, c.restricted);
    const uint64_t capacityBefore = dataWindow()->capacityBytes();
    check();
    EXPECT_EQ(label(settings, "lType"), QLatin1String(c.type));
    if (c.status) {
      EXPECT_EQ(label(settings, "lblStatus"), QLatin1String(c.status));
      EXPECT_EQ(label(data(), "lblinf"), QLatin1String(c.status));
    }
    if (c.total) {
      EXPECT_EQ(label(settings, "lTotal"), QLatin1String(c.total));
      EXPECT_EQ(panel(windows->frmBackupBurn.get(), "StatusBar3", 3), QLatin1String(c.total));
    }
    EXPECT_EQ(data()->findChild<QWidget*>(QStringLiteral("CDIcon"))->property("imageIndex").toInt(),
              c.picture);
    for (const char* name : {"btnErase", "btnIsoErase"}) {
      auto* button = data()->findChild<QAbstractButton*>(QLatin1String(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_EQ(button->isEnabled(), c.erase) << name;
      EXPECT_EQ(button->property("imageIndex").toInt(), c.erase ? 22 : 21) << name;
    }
    const bool empty = label(settings, "lUsed") == QLatin1String("0.00 MB");
    EXPECT_EQ(panel(windows->frmClone.get(), "StatusBar1", 1),
              empty ? QStringLiteral("Ready...")
                    : QStringLiteral("Disc not empty! Please insert a empty disc."));
    EXPECT_EQ(panel(windows->frmClone.get(), "StatusBar1", 5), QStringLiteral("Drive vsr0:"));
    // The disc's used bytes stay out of the data window's compilation: its total counts files.
    EXPECT_EQ(compilationRows(), 0);
    EXPECT_EQ(label(data(), "lblTot"), QStringLiteral("0 B"));
    // The size bar measures against the disc: a writable disc's free space, else the
    // nominal size of the disc's kind (a DVD-ROM keeps what the bar had).
    const DiscStatus status = settings->drives().status();
    const std::map<QString, uint64_t> nominal = {{QStringLiteral("CD700MB1"), 734003200},
                                                 {QStringLiteral("CD800MB1"), 838860800},
                                                 {QStringLiteral("DVD47GB1"), 4700372990},
                                                 {QStringLiteral("DVD85GB1"), 8547993600}};
    const uint64_t wanted = drive::isWritable(status.type) ? uint64_t{status.freeBlocks} * 2048
                            : c.capacity                   ? nominal.at(QLatin1String(c.capacity))
                                                           : capacityBefore;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dataWindow()->capacityBytes() == wanted; }, 5000))
        << dataWindow()->capacityBytes() << " != " << wanted;
    // The size bar's range follows the disc, however large: never an int clamped at its limit.
    EXPECT_LT(data()->findChild<QProgressBar*>(QStringLiteral("SizeBar"))->maximum(),
              std::numeric_limits<int>::max());
    // The data window reads the figures again itself and shows them in its own words.
    const auto dataAgrees = [&] {
      bool same = label(data(), "lType").endsWith(QLatin1String(c.type));
      for (const char* name : {"lTotal", "lUsed", "lFree"}) {
        same = same && label(data(), name).endsWith(label(settings, name));
      }
      return same;
    };
    EXPECT_TRUE(QTest::qWaitFor(dataAgrees, 10000))
        << label(data(), "lType").toStdString() << ", " << label(data(), "lTotal").toStdString() << ", "
        << label(data(), "lFree").toStdString();
  }
  // The tray's Check Disc is free again once the checks (also those the disc changes
  // brought) have ended.
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(windows->form1->findChild<QAction*>(QStringLiteral("CheckDisc1"))->isEnabled());
}

// The disc's words follow a language change at once, in every window that shows them.
TEST_F(DiscCheckTest, TheDiscStatusSpeaksTheNewLanguageAtOnce) {
  makeBus();
  insert(MediumKind::CdR80);
  openWindows();
  check();
  EXPECT_EQ(label(settings, "lblStatus"), QStringLiteral("Disc is Open"));
  CurrentLanguage::instance().select(Language::German);
  EXPECT_EQ(label(settings, "lblStatus"), QStringLiteral("Disc ist offen"));
  EXPECT_EQ(label(settings, "lType"), QStringLiteral("CD-R"));
  CurrentLanguage::instance().select(Language::English);
}

TEST_F(DiscCheckTest, DiscTakenOutAndPutInUpdatesEveryWindowAndTheTray) {
  makeBus();
  insert(MediumKind::CdRw80);
  openWindows();
  auto* tray = windows->form1->findChild<QAction*>(QStringLiteral("EjectDisc1"));
  QWidget* audio = windows->frmAudioBurn.get();

  // Taken out with vantor-cli: the virtual bus's folder changes, the windows follow.
  ASSERT_TRUE(cli({QStringLiteral("vbus"), QStringLiteral("eject")}));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return label(settings, "lblStatus") == QLatin1String("No disc in drive"); },
                      15000));
  EXPECT_EQ(label(data(), "lblinf"), QStringLiteral("No disc in drive"));
  EXPECT_EQ(label(audio, "lblInf"), QStringLiteral("No disc in drive"));
  EXPECT_EQ(panel(windows->frmBackupBurn.get(), "StatusBar3", 1), QStringLiteral("No disc in drive"));
  EXPECT_EQ(panel(windows->frmClone.get(), "StatusBar1", 1), QStringLiteral("No disc in drive"));
  EXPECT_EQ(label(settings, "lType"), QStringLiteral("N/A"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return label(data(), "lTotal").isEmpty(); }, 10000));
  EXPECT_EQ(panel(windows->frmBackupBurn.get(), "StatusBar3", 7), QStringLiteral("N/A"));
  EXPECT_EQ(tray->text(), QStringLiteral("Load Disc"));
  EXPECT_EQ(data()->findChild<QWidget*>(QStringLiteral("CDIcon"))->property("imageIndex").toInt(), 15);
  EXPECT_EQ(compilationRows(), 0) << "a disc taken out adds nothing to the compilation";
  EXPECT_EQ(label(data(), "lblTot"), QStringLiteral("0 B"));

  // Put in again: "Disc inserted" first, then the check's answer.
  ASSERT_TRUE(cli(
      {QStringLiteral("vbus"), QStringLiteral("insert"), QStringLiteral("--kind"), QStringLiteral("dvd+r")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return label(settings, "lType") == QLatin1String("DVD+R"); }, 15000));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(label(settings, "lblStatus"), QStringLiteral("Disc is Open"));
  EXPECT_EQ(label(audio, "lblInf"), QStringLiteral("Disc is Open")) << "the music window takes the state";
  EXPECT_EQ(panel(windows->frmBackupBurn.get(), "StatusBar3", 1),
            QStringLiteral("Disc inserted, please wait"));
  EXPECT_EQ(tray->text(), QStringLiteral("Eject Disc"));
  EXPECT_EQ(compilationRows(), 0);
  EXPECT_EQ(label(data(), "lblTot"), QStringLiteral("0 B"));

  // The tray ejects through the services' worker; the item follows when the drive did it.
  windows->form1->EjectDisc1Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray->text() == QLatin1String("Load Disc"); }, 15000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return label(settings, "lblStatus") == QLatin1String("No disc in drive"); },
                      15000));
}

TEST_F(DiscCheckTest, MediaChangesAreFoundByAskingTheDriveWhenNoFolderNotice) {
  makeBus();
  insert(MediumKind::CdR80);
  openWindows();
  // Without the folder watcher's notice, the poll's GET EVENT STATUS NOTIFICATION finds it.
  settings->deviceWatch().blockSignals(true);
  vbus::ejectMedium(device(), vbus::Removal::Force);
  settings->drives().probeMedia();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return label(settings, "lblStatus") == QLatin1String("No disc in drive"); },
                      15000));
  insert(MediumKind::DvdR);
  settings->drives().probeMedia();
  ASSERT_TRUE(QTest::qWaitFor([&] { return label(settings, "lType") == QLatin1String("DVD-R"); }, 15000));
  settings->deviceWatch().blockSignals(false);
}

TEST_F(DiscCheckTest, CheckWaitsWhileABurnHoldsTheDriveAndRunsWhenItEnds) {
  makeBus();
  insert(MediumKind::CdR80);
  openWindows();
  writeFile(QStringLiteral("src/a.bin"), QByteArray(3 << 20, 'a'));

  datadisc::TKesBurner burner;
  std::string error;
  ASSERT_TRUE(drive::StartTransport(burner, error)) << error;
  ASSERT_TRUE(drive::SelectDriveLine(burner, drive::FindDriveLine(burner.DeviceList, "vsr0"), error))
      << error;
  burner.ClearCompilation(1000, 100);
  burner.AddFolder("\\", path(QStringLiteral("src")).toStdString(), false, false, true);
  datadisc::TBurnJob job(burner);
  JobWatcher watcher(job, QStringLiteral("vsr0"));
  QSignalSpy finished(&watcher, &JobWatcher::finished);
  QSignalSpy checked(&settings->drives(), &DriveServices::discChecked);
  ASSERT_TRUE(watcher.start());

  settings->CheckDisc();
  EXPECT_EQ(label(settings, "lblStatus"),
            QStringLiteral("Drive vsr0 is in use (Burn); waiting until it is free..."));
  EXPECT_EQ(holder(), QStringLiteral("Burn")) << "no command while the burn holds the drive";
  EXPECT_TRUE(windows->form1->findChild<QAction*>(QStringLiteral("CheckDisc1"))->isEnabled() == false);

  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(checked.count(), 0) << "the check ran before the burn let the drive go";
  ASSERT_TRUE(checked.wait(30000));
  // It saw the disc the burn left: one session, not empty.
  EXPECT_EQ(label(settings, "lblStatus"), QStringLiteral("Disc is Open"));
  EXPECT_NE(label(settings, "lUsed"), QStringLiteral("0.00 MB"));
  EXPECT_EQ(panel(windows->frmClone.get(), "StatusBar1", 1),
            QStringLiteral("Disc not empty! Please insert a empty disc."));
}

// A disc check and a burn asked for one drive at once run one after the other, in the order
// asked: in the bus's command log no command of the drive's worker falls inside the burn's.
TEST_F(DiscCheckTest, ACheckAndABurnOnOneDriveTakeTurns) {
  makeBus();
  insert(MediumKind::CdR80);
  openWindows();
  writeFile(QStringLiteral("src/a.bin"), QByteArray(1 << 20, 'a'));
  const QString log = path(QStringLiteral("commands.log"));
  qputenv("VANTOR_VBUS_LOG", log.toLocal8Bit());
  for (const bool checkFirst : {true, false}) {
    SCOPED_TRACE(checkFirst ? "check first" : "burn first");
    ASSERT_TRUE(waitIdle());
    QFile::remove(log);
    datadisc::TKesBurner burner;
    std::string error;
    ASSERT_TRUE(drive::StartTransport(burner, error)) << error;
    ASSERT_TRUE(drive::SelectDriveLine(burner, drive::FindDriveLine(burner.DeviceList, "vsr0"), error))
        << error;
    burner.ClearCompilation(1000, 100);
    burner.AddFolder("\\", path(QStringLiteral("src")).toStdString(), false, false, true);
    QFile::remove(log); // the set-up's own commands
    datadisc::TBurnJob job(burner);
    JobWatcher watcher(job, QStringLiteral("vsr0"));
    QSignalSpy finished(&watcher, &JobWatcher::finished);
    bool written = false;
    QObject::connect(&watcher, &JobWatcher::finished,
                     [&](const platform::JobResult& r) { written = r.ok(); });
    QSignalSpy checked(&settings->drives(), &DriveServices::discChecked);
    if (checkFirst) {
      settings->CheckDisc();
      ASSERT_TRUE(watcher.start());
    } else {
      ASSERT_TRUE(watcher.start());
      settings->CheckDisc();
    }
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(checked.count() > 0 || checked.wait(30000));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(written);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList threads;
    QString burnThread;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() < 2) {
        continue;
      }
      threads << QString::fromLatin1(parts[0]);
      if (parts[1] == "2a") {
        burnThread = threads.back(); // WRITE (10) comes from the burn's worker
      }
    }
    ASSERT_FALSE(burnThread.isEmpty());
    const qsizetype first = threads.indexOf(burnThread);
    const qsizetype last = threads.lastIndexOf(burnThread);
    for (qsizetype i = first; i <= last; ++i) {
      EXPECT_EQ(threads[i], burnThread) << "line " << i << " came from another thread during the burn";
    }
    if (checkFirst) {
      EXPECT_GT(first, 0) << "the check ran before the burn";
    }
  }
  qunsetenv("VANTOR_VBUS_LOG");
}

TEST_F(DiscCheckTest, AStalledDriveLeavesTheWindowsResponsive) {
  makeBus();
  insert(MediumKind::CdR80);
  openWindows();
  // The next TEST UNIT READY stays with the drive for three seconds.
  vbus::Faults faults = vbus::readFaults(device());
  faults.stallOpcode = 0x00;
  faults.stallMs = 3000;
  vbus::writeFaults(device(), faults);

  QSignalSpy checked(&settings->drives(), &DriveServices::discChecked);
  settings->CheckDisc();
  ASSERT_TRUE(QTest::qWaitFor([&] { return holder() == QLatin1String("Disc check"); }, 5000));
  // The window thread goes on: timers fire and input is handled while the drive stalls.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 10; }, 2000));
  EXPECT_EQ(holder(), QStringLiteral("Disc check")) << "the drive is still stalled";
  settings->findChild<QCheckBox*>(QStringLiteral("cTestWrite"))->click();
  EXPECT_TRUE(settings->findChild<QCheckBox*>(QStringLiteral("cTestWrite"))->isChecked());
  ASSERT_TRUE(checked.wait(30000));
  EXPECT_EQ(label(settings, "lType"), QStringLiteral("CD-R"));
}

} // namespace

namespace {

TEST_F(DiscCheckTest, DriveChangeWaitsForAHeldDriveAndAnotherChoiceGoesAhead) {
  makeBus({{}, {}});
  insert(MediumKind::CdR80);
  openWindows();
  auto* drives = settings->findChild<QComboBox*>(QStringLiteral("cbDrives"));
  ASSERT_EQ(drives->count(), 2);
  auto burn = DriveUse::instance().claim(QStringLiteral("vsr1"), QStringLiteral("Burn"));

  drives->setCurrentIndex(1);
  settings->cbDrivesChange();
  EXPECT_EQ(label(settings, "lblStatus"),
            QStringLiteral("Drive vsr1 is in use (Burn); waiting until it is free..."));
  EXPECT_TRUE(settings->drives().service(QStringLiteral("vsr1"))->holder().isEmpty());
  EXPECT_EQ(settings->drives().drive().name, QStringLiteral("vsr0"));

  // Back to the free writer: it is selected at once; the held one gets nothing.
  drives->setCurrentIndex(0);
  settings->cbDrivesChange();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(label(settings, "lblStatus"), QStringLiteral("Burner selected on Drive vsr0:"));
  burn.reset();
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(settings->drives().drive().name, QStringLiteral("vsr0"));
}

} // namespace
