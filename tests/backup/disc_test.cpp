// Backups onto CD-Rs in the virtual writer, discs swapped when the engine asks for them:
// the volumes on the discs are read back by bsdtar and an archive reader of the tests'
// own, then the files are restored from the discs byte for byte. A used disc offered
// mid-backup is refused and left as it was.

#include "aspi/aspi.h"
#include "backup/disc_target.h"
#include "backup/zidiz_ovu.h"
#include "drive/scsi_device.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "backup/test_util.h"
#include "peer_tools.h"

using namespace vantor;
using namespace vantor::backup;
namespace fs = std::filesystem;
using backup::test::readFile;
using backup::test::writeFile;

namespace {

// One bus per test program: the transport is loaded once per process.
const fs::path &root() {
  static const fs::path dir = fs::temp_directory_path() / ("vantor-backup-disc-" + std::to_string(getpid()));
  return dir;
}

bool largeRun() { return std::getenv("VANTOR_DISC_LARGE") != nullptr; }

class DiscBackup : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fs::remove_all(root());
    vbus::BusConfig config;
    config.devices.push_back(vbus::defaultWriter());
    vbus::saveBusConfig(root() / "bus", config);
    ::setenv("VANTOR_VBUS_DIR", (root() / "bus").c_str(), 1);
    static drive::TSCSIDevice transport;
    ASSERT_TRUE(transport.InitializeASPI(false, std::string(VANTOR_BUILD_DIR "/lib/") + ASPI_LIBRARY_NAME));
  }
  static void TearDownTestSuite() { fs::remove_all(root()); }

  fs::path device = vbus::deviceStateDir(root() / "bus", vbus::Address{});
  fs::path work = root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path src = work / "src";

  void SetUp() override {
    fs::remove_all(work);
    fs::create_directories(work / "staging");
    insertBlank();
  }
  void TearDown() override { fs::remove_all(work); }

  void insertBlank() { vbus::insertMedium(device, {}, vbus::Removal::Force); }
  // A burnt disc put back (as its exported image, a closed session on a CD-R).
  void insertImage(const fs::path &image) {
    vbus::InsertOptions o;
    o.image = image;
    o.state = vbus::DiscState::Closed;
    vbus::insertMedium(device, o, vbus::Removal::Force);
  }
  fs::path image(int disc) const { return work / ("disc" + std::to_string(disc) + ".iso"); }
  void keepDisc(int disc) { vbus::exportImage(device, std::nullopt, image(disc)); }

  void configure(TZIdizOvu &z, std::int64_t volumeSize) {
    z.setBackupToDisc(true);
    z.setDiscDrive("vsr0");
    z.setArchiveBaseName("Backup");
    z.setMaxSplitSize(volumeSize);
    z.setDiscStagingFolder((work / "staging").string());
    z.setDiscWaitSeconds(120);
    z.setKeepArchiveFlags(true);
    z.setIncludeNames({src.string() + "/*.* /S"});
  }

  // Every file of src restored below `to` with the same bytes.
  void expectRestored(const fs::path &to) {
    std::size_t files = 0;
    for (const auto &e : fs::recursive_directory_iterator(src)) {
      if (!e.is_regular_file()) continue;
      ++files;
      const fs::path copy = to / e.path().relative_path();
      ASSERT_TRUE(fs::exists(copy)) << copy;
      EXPECT_EQ(fs::file_size(copy), fs::file_size(e.path())) << copy;
      EXPECT_TRUE(readFile(copy) == readFile(e.path())) << copy;
    }
    EXPECT_GT(files, 0u);
  }

  // The volume files on the kept discs, taken off each image by bsdtar, read by the
  // tests' own archive reader and compared with the source tree.
  void readVolumesIndependently(int discs) {
    ASSERT_TRUE(vantor::test::peer("bsdtar"));
    std::string volumes;
    for (int d = 1; d <= discs; ++d) {
      const fs::path volume = work / ("Backup." + std::string(d < 10 ? "00" : "0") + std::to_string(d));
      const std::string name = volume.filename().string();
      ASSERT_EQ(std::system(
                    ("bsdtar -xOf " + image(d).string() + " " + name + " > " + volume.string()).c_str()),
                0)
          << "disc " << d << " holds no " << name;
      EXPECT_EQ(fs::file_size(volume) % kPhysicalBlockSize, 0u);
      volumes += " " + volume.string();
    }
    const std::string reader = VANTOR_SOURCE_DIR "/tests/backup/archive_reader.py";
    EXPECT_EQ(std::system(
                  ("python3 " + reader + volumes + " --tree / > " + (work / "reader.txt").string()).c_str()),
              0)
        << readFile(work / "reader.txt");
  }
};

TEST_F(DiscBackup, SpansCdrsRefusesAUsedDiscAndRestoresFromTheDiscs) {
  // About 7 MB, half of it incompressible, in volumes of 2 MB: four discs.
  writeFile(src / "random.bin", backup::test::randomBytes(3'500'000, 7));
  writeFile(src / "text" / "notes.txt", backup::test::textBytes(3'000'000, 8));
  writeFile(src / "text" / "sub" / "empty.txt", "");
  for (int i = 0; i < 20; ++i)
    writeFile(src / "many" / ("f" + std::to_string(i)),
              backup::test::randomBytes(20'000 + i * 5'000, 100 + i));
  fs::copy_file(src / "random.bin", work / "used.bin");

  TZIdizOvu z;
  configure(z, 2 << 20);
  z.setCompressData(TCompressData::CDM_QuickCompression);
  std::vector<TDiscRequest> requests;
  std::string usedBefore;
  int kept = 0;
  z.OnDiscNeeded = [&](const TDiscRequest &r) {
    requests.push_back(r);
    if (r.accepted) return;
    if (r.refusal.empty()) {
      EXPECT_EQ(r.diskNo, kept + 2) << "the discs are asked for in turn";
      EXPECT_EQ(r.drive, "vsr0");
      keepDisc(++kept);
      if (r.diskNo == 2) {
        // A used disc first: the first disc itself.
        insertImage(image(1));
        usedBefore = readFile(image(1));
        return;
      }
      insertBlank();
      return;
    }
    // Refused: the used disc is left as it was, and a blank one follows.
    EXPECT_EQ(r.diskNo, 2);
    EXPECT_NE(r.refusal.find("not blank"), std::string::npos) << r.refusal;
    vbus::exportImage(device, std::nullopt, work / "used-after.iso");
    EXPECT_TRUE(readFile(work / "used-after.iso") == usedBefore) << "a used disc is never written over";
    insertBlank();
  };
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  keepDisc(++kept);
  ASSERT_GE(kept, 3);
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto &r) { return !r.refusal.empty(); }),
            1);
  EXPECT_EQ(z.TapeDriveUsed(), "vsr0");
  EXPECT_TRUE(fs::is_empty(work / "staging")) << "the staged volumes are gone once burnt";
  for (int d = 1; d < kept; ++d)
    EXPECT_LE(fs::file_size(image(d)), (2u << 20) + kDiscReserveBlocks * 2048u) << "disc " << d;

  readVolumesIndependently(kept);

  // Restore and verify read the discs in turn; a wrong disc offered is refused.
  TZIdizOvu r;
  configure(r, 0);
  r.setRedirectRestore(true);
  r.setRestoreTo((work / "restored").string());
  r.setRecurseSubDir(true);
  r.setIncludeNames({"*"});
  std::vector<std::string> readRefusals;
  r.OnDiscNeeded = [&](const TDiscRequest &q) {
    if (q.accepted) return;
    if (!q.refusal.empty()) {
      readRefusals.push_back(q.refusal);
      insertImage(image(q.diskNo));
      return;
    }
    // Disc 3 before disc 2.
    insertImage(image(q.diskNo == 2 ? 3 : q.diskNo));
  };
  insertImage(image(1));
  ASSERT_EQ(r.Restore(), 0) << r.LastFailure();
  ASSERT_EQ(readRefusals.size(), 1u);
  EXPECT_NE(readRefusals[0].find("holds disk 3 of the backup, not disk 2"), std::string::npos)
      << readRefusals[0];
  expectRestored(work / "restored");

  TZIdizOvu v;
  configure(v, 0);
  v.OnDiscNeeded = [&](const TDiscRequest &q) {
    if (!q.accepted && q.refusal.empty()) insertImage(image(q.diskNo));
  };
  insertImage(image(1));
  EXPECT_EQ(v.Verify(), 0) << v.LastFailure();
  EXPECT_EQ(v.FileList().size(), 23u);
}

// Two backups of the same name: a disc of the other one is refused although it holds the
// volume asked for.
TEST_F(DiscBackup, DiscOfAnotherBackupWithTheSameNameIsRefused) {
  auto backUp = [&](int firstDisc, unsigned seed) {
    writeFile(src / "data.bin", backup::test::randomBytes(1'500'000, seed));
    TZIdizOvu z;
    configure(z, 1 << 20);
    int disc = firstDisc;
    z.OnDiscNeeded = [&](const TDiscRequest &r) {
      if (r.accepted || !r.refusal.empty()) return;
      keepDisc(disc++);
      insertBlank();
    };
    insertBlank();
    ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
    keepDisc(disc);
  };
  backUp(1, 1); // discs 1 and 2: last week's backup
  backUp(3, 2); // discs 3 and 4: this week's, of the same name
  TZIdizOvu r;
  configure(r, 0);
  r.setRedirectRestore(true);
  r.setRestoreTo((work / "restored").string());
  r.setRecurseSubDir(true);
  r.setIncludeNames({"*"});
  std::vector<std::string> refusals;
  r.OnDiscNeeded = [&](const TDiscRequest &q) {
    if (q.accepted) return;
    if (q.refusal.empty()) {
      insertImage(image(2)); // last week's disk 2
      return;
    }
    refusals.push_back(q.refusal);
    insertImage(image(4));
  };
  insertImage(image(3));
  ASSERT_EQ(r.Restore(), 0) << r.LastFailure();
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find("holds disk 2 of another backup named Backup"), std::string::npos)
      << refusals[0];
  expectRestored(work / "restored");
}

TEST_F(DiscBackup, CancelWhileWaitingForADiscEndsTheBackup) {
  writeFile(src / "random.bin", backup::test::randomBytes(1'500'000, 3));
  TZIdizOvu z;
  configure(z, 1 << 20);
  z.OnDiscNeeded = [&](const TDiscRequest &r) {
    if (!r.accepted && r.refusal.empty()) z.CancelOperation();
  };
  EXPECT_EQ(z.Backup(), 12);
  EXPECT_TRUE(fs::is_empty(work / "staging"));
}

// Failures that stop an operation before or while it reaches the discs, with their codes.
TEST_F(DiscBackup, FailuresNameTheirCause) {
  writeFile(src / "a.txt", "a");
  struct Case {
    const char *what;
    std::function<void(TZIdizOvu &)> set;
    TOperation operation;
    int code;
    const char *failure;
  } cases[] = {
      {"a name with an extension", [](TZIdizOvu &z) { z.setArchiveBaseName("Backup.zip"); },
       TOperation::Backup, 1, ""},
      {"no such drive", [](TZIdizOvu &z) { z.setDiscDrive("vsr7"); }, TOperation::Backup, 7, "no drive"},
      {"a volume larger than the disc", [](TZIdizOvu &z) { z.setMaxSplitSize(std::int64_t{800} << 20); },
       TOperation::Backup, 13, "No fitting disc"},
      {"no disc with the volume", [](TZIdizOvu &) {}, TOperation::Verify, 13, "No fitting disc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    insertBlank();
    TZIdizOvu z;
    configure(z, 0);
    z.setDiscWaitSeconds(1);
    c.set(z);
    const int result = c.operation == TOperation::Backup ? z.Backup() : z.Verify();
    EXPECT_EQ(result, c.code);
    EXPECT_NE(z.LastFailure().find(c.failure), std::string::npos) << z.LastFailure();
  }
  EXPECT_TRUE(fs::is_empty(work / "staging"));
}

// Three full CD-Rs, the volume size chosen for the disc: set VANTOR_DISC_LARGE (ctest
// label "slow"; about 1.5 GB of files, and as much again on the virtual discs).
TEST_F(DiscBackup, LargeTreeFillsThreeCdrs) {
  if (!largeRun()) GTEST_SKIP() << "VANTOR_DISC_LARGE is not set";
  const std::size_t perDisc = DiscVolumeSize(359'849);
  for (int i = 0; i < 15; ++i)
    writeFile(src / ("part" + std::to_string(i)), backup::test::randomBytes(perDisc / 7, 500 + i));
  TZIdizOvu z;
  configure(z, 0);
  int kept = 0;
  z.OnDiscNeeded = [&](const TDiscRequest &r) {
    if (r.accepted || !r.refusal.empty()) return;
    keepDisc(++kept);
    insertBlank();
  };
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  keepDisc(++kept);
  ASSERT_EQ(kept, 3);
  readVolumesIndependently(kept);
  TZIdizOvu r;
  configure(r, 0);
  r.setRedirectRestore(true);
  r.setRestoreTo((work / "restored").string());
  r.setRecurseSubDir(true);
  r.setIncludeNames({"*"});
  r.OnDiscNeeded = [&](const TDiscRequest &q) {
    if (!q.accepted && q.refusal.empty()) insertImage(image(q.diskNo));
  };
  insertImage(image(1));
  ASSERT_EQ(r.Restore(), 0) << r.LastFailure();
  expectRestored(work / "restored");
}

} // namespace
