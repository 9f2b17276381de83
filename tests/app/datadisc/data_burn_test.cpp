// The data window burning on the virtual writer: compilations read back by xorriso, the
// result lines of failures, abort, test writes, the options both ways, the capacity, left
// out files, erasing, and the ISO flows.

#include "data_burn_fixture.h"

#include "audiodisc/cue_image.h"
#include "datadisc/kes_burner.h"
#include "drive/scsi_device.h"
#include "platform/file_attributes.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantor::test {
namespace {

using vbus::MediumKind;

// Burns a folder through the window and reads it back.
class DataBurnMedia : public DataBurnTest, public ::testing::WithParamInterface<MediumKind> {};

TEST_P(DataBurnMedia, ACompilationIsBurnedVerifiedAndReadBackByteIdentical) {
  makeBus();
  insert(GetParam());
  makeWindow();
  const fs::path src = makeSource("Photos 2024");
  drop({QString::fromStdString(src.string())});
  burn();
  EXPECT_TRUE(saw("- BURNING FINISHED")) << window->statusLines().join('\n').toStdString();
  EXPECT_TRUE(sawStart("- VERIFY DONE"));
  EXPECT_FALSE(sawStart("- BURNING FINISHED WITH ERROR"));
  EXPECT_EQ(stats->field("LFiles"), "4");
  EXPECT_FALSE(stats->field("LStopped").isEmpty());
  // The statistics carry values; their captions are their own ("Media type:").
  EXPECT_FALSE(stats->field("LType").isEmpty());
  EXPECT_FALSE(stats->field("LType").contains(':')) << stats->field("LType").toStdString();
  EXPECT_TRUE(stats->field("LMsize").endsWith(" MB")) << stats->field("LMsize").toStdString();
  EXPECT_FALSE(stats->field("LMsize").contains(':')) << stats->field("LMsize").toStdString();
  // cPathInfo grayed (the default): the folder lands under its own name.
  expectOnDisc(src, "Photos 2024");
}

INSTANTIATE_TEST_SUITE_P(Media, DataBurnMedia, ::testing::Values(MediumKind::CdR80, MediumKind::DvdPlusR));

// A WRITE that fails shows the error line and an error box, never the success line, and
// leaves the archive marks of the files that did not reach a disc alone.
TEST_F(DataBurnTest, AWriteFaultShowsTheErrorLineAndKeepsTheArchiveMarks) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  setOptions([](app::SettingsValues& v) { v.cArchiveOnly = true; });
  const fs::path src = makeSource("src");
  vbus::Faults f;
  f.failWrite = 3;
  vbus::writeFaults(device(), f);
  drop({QString::fromStdString(src.string())});
  burn();
  EXPECT_TRUE(sawStart("- BURNING FINISHED WITH ERROR - ")) << window->statusLines().join('\n').toStdString();
  EXPECT_FALSE(saw("- BURNING FINISHED"));
  EXPECT_TRUE(stats->field("LResult").startsWith("BURNING FINISHED WITH ERROR"));
  bool errorShown = false;
  for (const auto& a : dialogs.asked) {
    errorShown = errorShown || (a.kind == app::Dialogs::Kind::Error && a.text.contains("WITH ERROR"));
  }
  EXPECT_TRUE(errorShown);
  EXPECT_TRUE(platform::archiveBit(src / "big.bin"));

  // The same burn without the fault succeeds and then clears the marks.
  vbus::writeFaults(device(), vbus::Faults{});
  insert(MediumKind::CdR80);
  burn();
  EXPECT_TRUE(saw("- BURNING FINISHED")) << window->statusLines().join('\n').toStdString();
  EXPECT_FALSE(platform::archiveBit(src / "big.bin"));
}

// Abort goes through the engine; the window stays busy until the burn has ended.
TEST_F(DataBurnTest, AbortKeepsTheWindowBusyUntilTheBurnEnds) {
  makeBus({{"realtime", "1"}, {"cd-write-speeds", "706"}, {"buffer-kb", "256"}});
  insert(MediumKind::CdR80);
  makeWindow();
  writeFile(path("slow/big.bin").toStdString(), randomBytes(8 << 20, 9));
  drop({path("slow")});
  click("btnBurn");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->work() == app::TfrmDataBurn::Work::Burning && window->kesb().BytesWritten() > 0; },
      30000));
  auto* abort = window->findChild<QToolButton*>("btnAbort");
  QTest::qWait(600); // Timer2 shows the Abort button
  EXPECT_TRUE(abort->isVisible());
  abort->click();
  EXPECT_TRUE(window->busy());
  EXPECT_FALSE(window->findChild<QToolButton*>("btnBurn")->isEnabled());
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(sawStart("- BURNING FINISHED WITH ERROR - OPERATION ABORTED BY USER"))
      << window->statusLines().join('\n').toStdString();
  // The burn let the drive go; the disc check that follows it ends too.
  EXPECT_TRUE(QTest::qWaitFor([] { return !app::DriveUse::instance().anyInUse(); }, 10000));
}

// Options follow their check boxes both ways: a test write leaves the disc blank, and the
// next burn with the box cleared really writes.
TEST_F(DataBurnTest, ATestWriteLeavesTheDiscBlankAndTheNextBurnWrites) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  const fs::path src = makeSource("src");
  drop({QString::fromStdString(src.string())});
  setOptions([](app::SettingsValues& v) { v.cTestWrite = true; });
  burn();
  EXPECT_TRUE(saw(app::runtimeText("TfrmDataBurn", "rt.testWriteDone")))
      << window->statusLines().join('\n').toStdString();
  EXPECT_NE(medium().find("blank"), std::string::npos) << medium();

  setOptions([](app::SettingsValues& v) { v.cTestWrite = false; });
  burn();
  EXPECT_FALSE(window->kesb().TestWrite);
  EXPECT_TRUE(saw("- BURNING FINISHED"));
  expectOnDisc(src, "src");
}

// Every burn option is set from its box, whichever way the box points (the preview, told
// to cancel, looks at the burner before anything is written).
TEST_F(DataBurnTest, EveryOptionFollowsItsCheckBoxBothWays) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  drop({QString::fromStdString(makeSource("src").string())});
  for (const bool on : {true, false, true, false}) {
    setOptions([on](app::SettingsValues& v) {
      v.cShowFiles = true;
      v.cJoliet = v.cTestWrite = v.cOPC = v.cUnderrunProtection = v.cImportSession = on;
    });
    select->findChild<QCheckBox*>("cCloseDisc")->setChecked(on);
    select->findChild<QCheckBox*>("cVerify")->setChecked(on);
    select->findChild<QCheckBox*>("cRockRidge")->setChecked(on);
    select->findChild<QCheckBox*>("cUdf")->setChecked(on);
    bool previewed = false;
    window->preview = [&](const datadisc::TDEntry&) {
      const datadisc::TKesBurner& b = window->kesb();
      EXPECT_EQ(b.JolietFileSystem, on);
      EXPECT_EQ(b.TestWrite, on);
      EXPECT_EQ(b.PerformOPC, on);
      EXPECT_EQ(b.UnderrunProtection, on);
      EXPECT_EQ(b.FinalizeDisc, on);
      EXPECT_EQ(b.Verify, on);
      EXPECT_EQ(b.RockRidge(), on);
      EXPECT_EQ(b.Udf, on ? datadisc::TUdfRevision::V102 : datadisc::TUdfRevision::None);
      EXPECT_EQ(b.ImportSessionNumber, 0); // imported once, by the burn itself
      EXPECT_EQ(b.ImportChoice->mode,
                on ? datadisc::TImportRequest::Mode::Auto : datadisc::TImportRequest::Mode::None);
      previewed = true;
      return false;
    };
    click("btnBurn");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(previewed) << on;
  }
  EXPECT_NE(medium().find("blank"), std::string::npos) << "a cancelled preview writes nothing";
}

// A compilation larger than the disc's free space is refused before the Start question.
TEST_F(DataBurnTest, ACompilationLargerThanTheDiscIsRefused) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  const fs::path big = path("huge/sparse.bin").toStdString();
  writeFile(big, "x");
  fs::resize_file(big, 900ull << 20); // sparse: nothing is read before the refusal
  drop({path("huge")});
  EXPECT_EQ(dialogs.asked.size(), 1) << "the size bar warns at once";
  dialogs.asked.clear();
  burn();
  ASSERT_FALSE(dialogs.asked.isEmpty());
  EXPECT_TRUE(dialogs.asked.last().text.startsWith("Selected files/directories will not fit on disc"));
  for (const auto& a : dialogs.asked) {
    EXPECT_FALSE(a.text.startsWith("Start Writing"));
  }
  EXPECT_NE(medium().find("blank"), std::string::npos);
}

// The capacity menu counts DVDs in units of 10 bytes, as the message shows.
TEST_F(DataBurnTest, TheDvdCapacityMessageCountsInTensOfBytes) {
  makeBus();
  makeWindow();
  const fs::path big = path("dvd/sparse.bin").toStdString();
  writeFile(big, "x");
  fs::resize_file(big, 5000000000ull);
  drop({path("dvd")});
  dialogs.asked.clear();
  window->DVD47GB1Click();
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.asked[0].text,
            "Selected files/directories will not fit on disc\nAvailable = 470,037,299 - Used = 500,000,000");
  EXPECT_EQ(window->findChild<QProgressBar*>("SizeBar")->value(), 470037299);
}

// Dropping a whole device tree of process privileges: root reads every file, so the test
// takes its file-reading privilege away for the length of the burn.
class WithoutReadOverride {
public:
  WithoutReadOverride() {
    if (::geteuid() != 0) {
      return;
    }
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutReadOverride() {
    if (active_) {
      ::syscall(SYS_capset, &header_, saved_);
    }
  }

private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// An unreadable file is listed under "Files In Use:" and the burn goes on without it.
TEST_F(DataBurnTest, AnUnreadableFileIsListedAndTheBurnGoesOn) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  const fs::path src = makeSource("src");
  const fs::path locked = src / "locked.txt";
  writeFile(locked, "secret\n");
  fs::permissions(locked, fs::perms::none);
  drop({QString::fromStdString(src.string())});
  {
    WithoutReadOverride unprivileged;
    burn();
  }
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(saw("- BURNING FINISHED")) << window->statusLines().join('\n').toStdString();
  const QString used = stats->findChild<QPlainTextEdit*>("MUsed")->toPlainText();
  EXPECT_TRUE(used.contains(QString::fromStdString(locked.string()))) << used.toStdString();
  EXPECT_EQ(stats->field("LFiles"), "4");
  fs::remove(locked);
  expectOnDisc(src, "src");
}

// The empty list and a list of empty folders end with their messages.
// While the preview (and then "Start Writing") is still open nothing is written: no progress
// panel and no Abort yet.
TEST_F(DataBurnTest, NothingOfAWriteShowsWhileTheBurnIsStillAsked) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  writeFile(path("asked/a.txt").toStdString(), "a\n");
  drop({path("asked")});
  setOptions([](app::SettingsValues& v) { v.cShowFiles = true; });
  bool asked = false, panel = true, abort = true;
  window->preview = [&](const datadisc::TDEntry&) {
    asked = true;
    panel = window->findChild<QWidget*>("Panel1")->isVisible();
    abort = window->findChild<QToolButton*>("btnAbort")->isVisible();
    return false;
  };
  click("btnBurn");
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(asked);
  EXPECT_FALSE(panel);
  EXPECT_FALSE(abort);
  EXPECT_NE(medium().find("blank"), std::string::npos) << medium();
}

TEST_F(DataBurnTest, NothingToBurnIsSaidAndNothingWritten) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  click("btnBurn");
  ASSERT_FALSE(dialogs.asked.isEmpty());
  EXPECT_EQ(dialogs.asked.last().text, "No files selected for burning");
  fs::create_directories(path("empty/a/b").toStdString());
  setOptions([](app::SettingsValues& v) {
    v.chkRemoveEmpty = true;
    v.cPathInfo = app::TriState::Unchecked;
  });
  drop({path("empty")});
  burn();
  EXPECT_TRUE(saw("- NOTHING TO BURN, ABORTING ...")) << window->statusLines().join('\n').toStdString();
}

// Erasing a CD-RW: No leaves everything as it was; Yes erases, and the disc is read again.
TEST_F(DataBurnTest, ErasingACdRwAsksFirstAndRefreshesAfterwards) {
  makeBus();
  insert(MediumKind::CdRw80);
  makeWindow();
  drop({QString::fromStdString(makeSource("src").string())});
  burn();
  ASSERT_TRUE(saw("- BURNING FINISHED"));
  drop({QString::fromStdString(makeSource("more").string())});
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  click("btnErase");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(window->findChild<QAbstractItemView*>("clBox")->model()->rowCount(), 2) << "No clears nothing";
  EXPECT_EQ(medium().find("blank"), std::string::npos);

  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  click("btnErase");
  ASSERT_TRUE(QTest::qWaitFor([&] { return saw("IDLE..."); }, 60000));
  const auto& warning = dialogs.asked.last();
  EXPECT_EQ(warning.text, "All Data on the CD will be lost");
  EXPECT_EQ(warning.defaultButton, QMessageBox::No);
  EXPECT_TRUE(saw("- ERASE PROCESS DONE"));
  EXPECT_NE(medium().find("blank"), std::string::npos) << medium();
}

TEST_F(DataBurnTest, ADiscThatCannotBeErasedIsSaidSo) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  click("btnErase");
  ASSERT_TRUE(waitIdle());
  ASSERT_FALSE(dialogs.asked.isEmpty());
  EXPECT_EQ(dialogs.asked.last().text, "Disc is not Erasable");
}

// The disc check sets the icon's image index; the icon follows (DVD, CD, none).
TEST_F(DataBurnTest, TheDiscIconFollowsTheCheck) {
  makeBus();
  makeWindow();
  auto* icon = window->findChild<QLabel*>("CDIcon");
  ASSERT_NE(icon, nullptr);
  QList<qint64> keys;
  for (int index : {12, 14, 15}) {
    icon->setProperty("imageIndex", index);
    keys << icon->pixmap().cacheKey();
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);
}

// ISO mode: Build ISO asks for the file (and before overwriting one), Burn ISO writes it with
// the image's blocks as the progress maximum.
TEST_F(DataBurnTest, BuildIsoThenBurnIso) {
  makeBus();
  insert(MediumKind::DvdPlusR);
  makeWindow();
  window->hide();
  window->findChild<QLineEdit*>("EditType")->setText("ISO");
  window->show();
  EXPECT_EQ(window->windowTitle(), "Orvella Vantor (CD/DVD ISO Burner)");
  const fs::path src = makeSource("src");
  drop({QString::fromStdString(src.string())});
  const QString image = path("out/my image.iso");
  fs::create_directories(path("out").toStdString());
  writeFile(image.toStdString(), "old");
  dialogs.fileAnswers.enqueue({image});
  dialogs.messageAnswers.enqueue(QMessageBox::No); // keep the existing file
  click("btnISOBuild");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(readFile(image.toStdString()), "old");

  dialogs.fileAnswers.enqueue({image});
  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  click("btnISOBuild");
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(saw("- ADD FILES/DIRS TO .ISO DONE.")) << window->statusLines().join('\n').toStdString();
  EXPECT_TRUE(saw("- ISO CREATED DONE"));
  EXPECT_TRUE(saw("- BUILDING ISO FINISHED"));
  const uint64_t blocks = fs::file_size(image.toStdString()) / 2048;
  ASSERT_GT(blocks, 150u);

  select->findChild<QCheckBox*>("cVerify")->setChecked(true);
  dialogs.fileAnswers.enqueue({image});
  click("btnISOBurn");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->work() == app::TfrmDataBurn::Work::BurningIso; }, 10000));
  EXPECT_EQ(window->findChild<QProgressBar*>("pcd")->maximum(), static_cast<int>(blocks));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(saw("- ISO WRITE/BURN PROCESS DONE")) << window->statusLines().join('\n').toStdString();
  EXPECT_TRUE(sawStart("- VERIFY DONE"));
  expectOnDisc(src, "src");
}

} // namespace
} // namespace vantor::test

namespace vantor::test {
namespace {

// What a burn killed mid-track leaves on a DVD+R: blocks written into its first track, which
// was never closed. The disc menu's Close Incomplete Track follows the disc, closes the track
// through the drive's service, and the disc takes a session again.
TEST_F(DataBurnTest, CloseIncompleteTrackIsOfferedForAnOpenTrackAndClosesIt) {
  makeBus();
  insert(MediumKind::DvdPlusR);
  makeWindow();
  {
    drive::TSCSIDevice writer;
    ASSERT_FALSE(writer.DeviceList.empty());
    writer.SelectDevice(writer.DeviceList.front());
    std::vector<uint8_t> data(16 * 2048, 0x5A);
    ASSERT_TRUE(writer.Write10(0, 16, 0, static_cast<uint32_t>(data.size()), data.data()))
        << writer.LastErrorText;
  }
  QAction* close = window->action("actCloseTrack");
  ASSERT_NE(close, nullptr);
  auto* menu = window->findChild<QMenu*>("mnuDisc");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->actions().contains(close));

  click("btnCheckDisc");
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return close->isEnabled(); }, 10000)) << medium();
  close->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saw("- INCOMPLETE TRACK CLOSED"); }, 30000))
      << window->statusLines().join('\n').toStdString();
  click("btnCheckDisc");
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !close->isEnabled(); }, 10000));
  EXPECT_NE(medium().find("1 closed session"), std::string::npos) << medium();

  // A blank disc has nothing to close.
  insert(MediumKind::CdR80);
  click("btnCheckDisc");
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(close->isEnabled());
}

} // namespace
} // namespace vantor::test

namespace vantor::test {
namespace {

// Burn ISO takes a CUE sheet too: a data track and an audio track in BIN files are written
// disc at once onto a CD-R, and read back raw they are the bytes of the BIN files. A sheet
// that names a missing BIN ends with the loader's reason, nothing written.
TEST_F(DataBurnTest, BurnIsoWritesACueSheetsImageDiscAtOnce) {
  makeBus();
  insert(MediumKind::CdR80);
  makeWindow();
  window->hide();
  window->findChild<QLineEdit*>("EditType")->setText("ISO");
  window->show();

  const std::string data = randomBytes(300 * 2048, 7);
  const std::string audio = randomBytes(300 * 2352, 8);
  writeFile(path("img/data.bin").toStdString(), data);
  writeFile(path("img/audio.bin").toStdString(), audio);
  writeFile(path("img/disc.cue").toStdString(),
            "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
  writeFile(path("img/broken.cue").toStdString(),
            "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");

  dialogs.fileAnswers.enqueue({path("img/broken.cue")});
  click("btnISOBurn");
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(sawStart("- ISO WRITE/BURN PROCESS DONE WITH ERROR - "))
      << window->statusLines().join('\n').toStdString();
  EXPECT_NE(medium().find("blank"), std::string::npos) << medium();

  dialogs.fileAnswers.enqueue({path("img/disc.cue")});
  click("btnISOBurn");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->work() == app::TfrmDataBurn::Work::BurningIso; }, 10000));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(saw("- ISO WRITE/BURN PROCESS DONE")) << window->statusLines().join('\n').toStdString();

  drive::TSCSIDevice reader;
  ASSERT_FALSE(reader.DeviceList.empty());
  reader.SelectDevice(reader.DeviceList.front());
  const std::atomic<bool> abort{false};
  const fs::path back = path("back/disc.cue").toStdString();
  fs::create_directories(back.parent_path());
  ASSERT_EQ(audiodisc::ReadCueImage(reader, back.string(), false, abort, {}), "");
  const std::string bin = readFile(path("back/disc.bin").toStdString());
  ASSERT_EQ(bin.size(), data.size() + audio.size());
  EXPECT_TRUE(bin.compare(0, data.size(), data) == 0) << "the data track";
  EXPECT_TRUE(bin.compare(data.size(), audio.size(), audio) == 0) << "the audio track";
}

} // namespace
} // namespace vantor::test

namespace vantor::test {
namespace {

// Erase follows the disc's kind, not only on CDs: a BD-RE with a session on it is offered
// Erase, asked about as a CD-RW is, and left without its session; a BD-R is not offered it.
TEST_F(DataBurnTest, ABdReIsErasedFromTheWindow) {
  makeBus();
  insert(MediumKind::BdR);
  makeWindow();
  QAction* erase = window->action("actErase");
  ASSERT_NE(erase, nullptr);
  click("btnCheckDisc");
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !erase->isEnabled(); }, 10000)) << medium();

  insert(MediumKind::BdRe);
  drop({QString::fromStdString(makeSource("src").string())});
  burn();
  ASSERT_TRUE(saw("- BURNING FINISHED")) << window->statusLines().join('\n').toStdString();
  auto* used = window->findChild<QLabel*>("lUsed");
  ASSERT_NE(used->text(), "Used: 0.00 MB");
  click("btnCheckDisc");
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return erase->isEnabled(); }, 10000)) << medium();

  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  click("btnErase");
  ASSERT_TRUE(QTest::qWaitFor([&] { return saw("IDLE..."); }, 60000))
      << window->statusLines().join('\n').toStdString();
  EXPECT_EQ(dialogs.asked.last().text, "All Data on the CD will be lost");
  EXPECT_TRUE(saw("- ERASE PROCESS DONE")) << window->statusLines().join('\n').toStdString();
  // A BD-RE stays formatted: what is gone is its session.
  EXPECT_EQ(used->text(), "Used: 0.00 MB") << medium();
}

} // namespace
} // namespace vantor::test
