// The data window over a drive that holds a command for seconds: changing drive, opening the
// speed box, checking the disc and building an image leave the window's event loop turning,
// because no drive command runs on the window thread. A watchdog timer on the main thread
// counts its turns while the drive is stalled and keeps the longest gap for the benchmark.

#include "data_burn_fixture.h"

#include "app/drives/drive_service.h"
#include "app/drives/drive_services.h"
#include "drive/scsi_device.h"
#include "vbus/device_store.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace vantor::test {
namespace {

using vbus::MediumKind;

class StalledDriveTest : public DataBurnTest {
protected:
  // Two writers, each with a CD-R.
  void makeTwoWriters() {
    vbus::BusConfig config;
    for (uint8_t target : {0, 1}) {
      vbus::DeviceConfig w = vbus::defaultWriter();
      w.address.target = target;
      config.devices.push_back(w);
    }
    vbus::saveBusConfig(busDir(), config);
    for (uint8_t target : {0, 1}) {
      vbus::InsertOptions o;
      o.kind = MediumKind::CdR80;
      vbus::insertMedium(vbus::deviceStateDir(busDir(), vbus::Address{0, target, 0}), o);
    }
  }
  // The next command `opcode` (GET CONFIGURATION by default) of a writer stays with the drive
  // for ms.
  void stall(uint8_t target, uint32_t ms = 2000, uint8_t opcode = 0x46) {
    const auto dir = vbus::deviceStateDir(busDir(), vbus::Address{0, target, 0});
    vbus::Faults f = vbus::readFaults(dir);
    f.stallOpcode = opcode;
    f.stallMs = ms;
    vbus::writeFaults(dir, f);
  }
  bool stalledNow(uint8_t target) const {
    return vbus::readFaults(vbus::deviceStateDir(busDir(), vbus::Address{0, target, 0})).stallOpcode < 0;
  }
  // Runs `act`, then waits until the drive has taken the stalled command and sees the event
  // loop turn at least ten times while the drive still holds it.
  void whileStalled(uint8_t target, const std::function<void()>& act, const char* what) {
    SCOPED_TRACE(what);
    stall(target);
    act();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalledNow(target); }, 10000)) << "the stall was not reached";
    const int before = ticks;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 10; }, 1500)) << "the window froze";
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->drives().idle(); }, 30000));
  }
  void SetUp() override {
    DataBurnTest::SetUp();
    watchdog.setInterval(10);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      if (sinceLast.isValid()) {
        longestGap = std::max(longestGap, sinceLast.elapsed());
      }
      sinceLast.restart();
      ++ticks;
    });
  }
  void TearDown() override {
    watchdog.stop();
    std::printf("longest event-loop gap over a stalled drive: %lld ms\n", static_cast<long long>(longestGap));
    DataBurnTest::TearDown();
  }

  QTimer watchdog;
  QElapsedTimer sinceLast;
  qint64 longestGap = 0;
  int ticks = 0;
};

TEST_F(StalledDriveTest, TheWindowTurnsWhileTheDriveHoldsACommand) {
  makeTwoWriters();
  makeWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings->drives().idle(); }, 30000));
  watchdog.start();
  auto* drives = window->findChild<QComboBox*>("cdDrives");
  ASSERT_EQ(drives->count(), 2);

  whileStalled(
      1, [&] { drives->setCurrentIndex(1); }, "drive change");
  EXPECT_TRUE(window->findChild<QLabel*>("lDrive")->text().contains("vsr1"));

  auto* speeds = window->findChild<QComboBox*>("cbSpeed");
  whileStalled(
      1,
      [&] {
        speeds->showPopup();
        EXPECT_EQ(speeds->itemText(speeds->count() - 1), QStringLiteral("Reading speeds..."))
            << "the box says that the list is being read";
        speeds->hidePopup();
      },
      "speed box");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return speeds->count() > 1 && speeds->findText("Reading speeds...") < 0; },
                      10000))
      << "the speeds arrive";

  whileStalled(
      1, [&] { click("btnCheckDisc"); }, "disc check");
  EXPECT_TRUE(QTest::qWaitFor([&] { return saw("- DRIVE IS READY"); }, 10000));

  // An image build while the writer holds the program's own disc check: the build needs no
  // drive, its layout runs on the job's thread, and Abort ends it.
  writeFile(path("iso/a.bin").toStdString(), randomBytes(4 << 20, 5));
  drop({path("iso")});
  window->findChild<QLineEdit*>("EditType")->setText("ISO");
  window->hide();
  window->show();
  // The program's own disc check holds the second writer meanwhile.
  app::DriveService* service = settings->drives().service(QStringLiteral("vsr1"));
  ASSERT_NE(service, nullptr);
  stall(1, 3000);
  service->submit({QStringLiteral("Disc check"),
                   [](drive::TSCSIDevice& d) {
                     uint8_t header[8] = {};
                     d.GetConfiguration(0, 0, sizeof header, header);
                   },
                   {},
                   {},
                   {},
                   {}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stalledNow(1); }, 10000)) << "the stall was not reached";
  dialogs.fileAnswers.enqueue({path("out.iso")});
  click("btnISOBuild");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->work() == app::TfrmDataBurn::Work::BuildingIso; }, 10000))
      << "the build starts while the writer is held";
  const int before = ticks;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 10; }, 1500)) << "the window froze";
  EXPECT_TRUE(stalledNow(1)) << "the build ran while the drive still held the command";
  window->btnAbortClick();
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(window->busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings->drives().idle(); }, 30000));
}

} // namespace
} // namespace vantor::test
