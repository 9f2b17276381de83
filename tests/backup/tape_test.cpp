// Archives on the virtual tape drive, through the ASPI library as a real program reaches
// it: round trips in fixed and variable blocks, several archives on one tape, restore of
// chosen files by spacing over filemarks, spanning onto further tapes, and the tape's
// failures with their texts.

#include "aspi/aspi.h"
#include "backup/zidiz_ovu.h"
#include "vbus/bus.h"
#include "vbus/bus_config.h"
#include "vbus/tape_admin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "backup/test_util.h"

using namespace vantor::backup;
namespace fs = std::filesystem;
namespace vbus = vantor::vbus;
using test::readFile;
using test::TempDir;
using test::writeFile;

namespace {

// Each test gets a fresh bus folder holding a writer and a tape drive at adapter 0, target 1, lun
// 0, with a cartridge "tape1" inserted, plus source and output folders that go away with the
// fixture.
class TapeBackup : public ::testing::Test {
protected:
  void SetUp() override {
    // The library's bus follows the folder named here.
    ::setenv("VANTOR_VBUS_DIR", bus_.str().c_str(), 1);
    vbus::BusConfig config;
    config.devices.push_back(vbus::defaultWriter());
    vbus::DeviceConfig tape = vbus::defaultTape();
    tape.address = vbus::Address{0, 1, 0};
    config.devices.push_back(tape);
    vbus::saveBusConfig(bus_.path(), config);
    insert("tape1");
  }

  fs::path tapeDir() const { return vbus::deviceStateDir(bus_.path(), vbus::Address{0, 1, 0}); }
  // Without a capacity the cartridge takes the drive default. writeProtect lets a case make the
  // tape refuse writes.
  void insert(const std::string &name, std::optional<std::uint64_t> capacity = std::nullopt,
              bool writeProtect = false) {
    vbus::insertTape(tapeDir(), {name, capacity, false, writeProtect});
  }

  // Files under src_/NAME with the given contents.
  void makeFiles(const std::map<std::string, std::string> &files) {
    for (const auto &[name, data] : files) writeFile(src_.path() / name, data);
  }

  void configure(TZIdizOvu &z, const std::string &folder = "") {
    z.setBackupToTape(true);
    z.setKeepArchiveFlags(true);
    z.setIncludeNames({(src_.path() / folder).string() + (folder.empty() ? "" : "/") + "*.* /S"});
  }

  // Redirects the restore into the given folder, recursing, and returns Restore()'s code: 0 on
  // success, 10 on the failures these tests provoke.
  int restoreTo(TZIdizOvu &z, const fs::path &to, TStrings include = {"*"}) {
    z.setRedirectRestore(true);
    z.setRestoreTo(to.string());
    z.setRecurseSubDir(true);
    z.setIncludeNames(std::move(include));
    return z.Restore();
  }

  // Where a file of the source tree lands in a redirected restore.
  fs::path restored(const fs::path &to, const std::string &name) const {
    // relative_path() drops the leading "/", so the whole absolute source path is rebuilt under
    // the target folder.
    return to / (src_.path() / name).relative_path();
  }

  // Reads the number just before " filemark" in the drive's description. In a text such as "... 6
  // filemarks", the rfind from the character before " filemark" finds the space ahead of "6", and
  // the digits between are parsed.
  std::size_t filemarksOnTape() {
    const std::string line = vbus::describeTape(tapeDir());
    const auto at = line.find(" filemark");
    const auto start = line.rfind(' ', at - 1);
    return std::stoul(line.substr(start + 1, at - start - 1));
  }

  TempDir bus_{"tape-bus"};
  TempDir src_{"tape-src"};
  TempDir out_{"tape-out"};
};

// The parameter chooses variable (true) or fixed (false) tape blocks.
class TapeRoundTrip : public TapeBackup, public ::testing::WithParamInterface<bool> {};

TEST_P(TapeRoundTrip, BackupVerifyCatalogRestore) {
  const std::map<std::string, std::string> files = {{"empty", ""},
                                                    {"a.txt", "abc"},
                                                    {"block.bin", test::randomBytes(32768, 1)},
                                                    {"sub/big.bin", test::randomBytes(200000, 2)},
                                                    {"sub/text.txt", test::textBytes(90000, 3)}};
  makeFiles(files);
  TZIdizOvu z;
  configure(z);
  z.setTapeVariableBlocks(GetParam());
  z.setCompressData(TCompressData::CDM_QuickCompression);
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  // Five files give six filemarks: one after each file and one closing the archive.
  EXPECT_EQ(filemarksOnTape(), files.size() + 1) << "one per file and one ending the archive";

  // New objects for verify and catalog, so they read only what is on the tape and nothing kept
  // from the backup.
  TZIdizOvu v;
  v.setBackupToTape(true);
  v.setTapeVariableBlocks(GetParam());
  EXPECT_EQ(v.Verify(), 0) << v.LastFailure();
  EXPECT_EQ(v.Catalog(), 0);
  EXPECT_EQ(v.FileList().size(), files.size());

  TZIdizOvu r;
  r.setBackupToTape(true);
  // The restore uses the opposite block mode from the backup and must still succeed.
  r.setTapeVariableBlocks(!GetParam()); // the block mode is the drive's, not the archive's
  ASSERT_EQ(restoreTo(r, out_.path()), 0) << r.LastFailure();
  for (const auto &[name, data] : files) EXPECT_TRUE(readFile(restored(out_.path(), name)) == data) << name;
}

// Names the two instances "Fixed" and "Variable" after the parameter.
INSTANTIATE_TEST_SUITE_P(Blocks, TapeRoundTrip, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Variable" : "Fixed"; });

TEST_F(TapeBackup, SeveralArchivesOnOneTapeAndChosenFiles) {
  makeFiles({{"one/x", "first archive"},
             {"two/1", test::randomBytes(40000, 4)},
             {"two/2", "the second file"},
             {"two/3", test::randomBytes(70000, 5)},
             {"two/4", "last"}});
  TZIdizOvu first;
  configure(first, "one");
  ASSERT_EQ(first.Backup(), 0) << first.LastFailure();
  TZIdizOvu second;
  configure(second, "two");
  // Append keeps the first archive and writes the second after it. Without it, the second backup's
  // archive replaces the first as archive 1, and the later checks on archive 1 fail.
  second.setTapeAppend(true);
  ASSERT_EQ(second.Backup(), 0) << second.LastFailure();

  TZIdizOvu c;
  c.setBackupToTape(true);
  // Archives are numbered from 1, so 2 is the one written by the second backup.
  c.setTapeArchive(2);
  ASSERT_EQ(c.Catalog(), 0) << c.LastFailure();
  ASSERT_EQ(c.FileList().size(), 4u);
  EXPECT_EQ(c.FileList()[0].name, (src_.path() / "two/1").string());

  // Only the third file of the second archive: the files before it are spaced over.
  TZIdizOvu r;
  r.setBackupToTape(true);
  r.setTapeArchive(2);
  // Only two/3 is asked for, so the restore must space over the filemarks of two/1 and two/2 to
  // reach it.
  ASSERT_EQ(restoreTo(r, out_.path(), {(src_.path() / "two/3").string()}), 0) << r.LastFailure();
  EXPECT_TRUE(readFile(restored(out_.path(), "two/3")) == readFile(src_.path() / "two/3"));
  EXPECT_FALSE(fs::exists(restored(out_.path(), "two/1")));
  // The second and fourth: one file spaced over between them.
  TempDir out2("tape-out2");
  ASSERT_EQ(restoreTo(r, out2.path(), {(src_.path() / "two/2").string(), (src_.path() / "two/4").string()}),
            0)
      << r.LastFailure();
  EXPECT_EQ(readFile(restored(out2.path(), "two/2")), "the second file");
  EXPECT_EQ(readFile(restored(out2.path(), "two/4")), "last");
  EXPECT_FALSE(fs::exists(restored(out2.path(), "two/3")));

  // The first archive is still whole; a third is not there.
  TZIdizOvu one;
  one.setBackupToTape(true);
  ASSERT_EQ(restoreTo(one, out_.path()), 0) << one.LastFailure();
  EXPECT_EQ(readFile(restored(out_.path(), "one/x")), "first archive");
  TZIdizOvu none;
  none.setBackupToTape(true);
  none.setTapeArchive(3);
  // Asking for a missing archive makes Catalog return 10, with a text giving the count found.
  EXPECT_EQ(none.Catalog(), 10);
  EXPECT_EQ(none.LastFailure(), "No archive 3 on the tape: it holds 2 archives");
}

struct FaultCase {
  const char *name;
  std::function<void(const fs::path &tapeDir, TapeBackup &)> arm;
  const char *failure;
  // A write that fails cuts the archive short, and a cut archive is left without the filemark that
  // closes it.
  std::size_t filemarks; // added to the tape: a cut archive gets no closing one
};

TEST_F(TapeBackup, FailuresHaveTheirTextsAndKeepEarlierArchives) {
  makeFiles({{"old/kept", test::randomBytes(50000, 6)},
             {"new/a-small", "first"},
             {"new/data", test::randomBytes(300000, 7)}});
  TZIdizOvu first;
  configure(first, "old");
  ASSERT_EQ(first.Backup(), 0) << first.LastFailure();

  // Builds an arm function that makes the nth WRITE to the tape fail with the given sense key and
  // additional sense code and qualifier.
  auto failWrite = [](unsigned n, vbus::Sense s) {
    return [n, s](const fs::path &dir, TapeBackup &) {
      vbus::Faults f;
      f.failWrite = n;
      f.writeSense = s;
      vbus::writeTapeFaults(dir, f);
    };
  };
  // Failures on the 2nd or 3rd write leave one new filemark on the tape, failures on the first
  // write or on a protected tape leave none, and each case has its own failure text.
  const FaultCase cases[] = {
      {"illegal request on a WRITE", failWrite(3, {vbus::SenseKey::IllegalRequest, 0x24, 0x00}),
       "Illegal request during write block", 1},
      {"medium error on a WRITE", failWrite(2, {vbus::SenseKey::MediumError, 0x0C, 0x00}),
       "Medium error during write block", 1},
      {"not ready on a WRITE", failWrite(1, {vbus::SenseKey::NotReady, 0x04, 0x00}),
       "Not ready during write block", 0},
      {"write protect", [this](const fs::path &, TapeBackup &) { insert("tape1", std::nullopt, true); },
       "Write protection during write block", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with tape1 put in again without write protection, then arms its fault.
    insert("tape1");
    c.arm(tapeDir(), *this);
    const std::size_t before = filemarksOnTape();
    TZIdizOvu z;
    configure(z, "new");
    z.setTapeAppend(true);
    EXPECT_EQ(z.Backup(), 10);
    EXPECT_EQ(z.LastFailure(), c.failure);
    // Faults are cleared before the tape is read again, so the count and the restore below are not
    // disturbed.
    vbus::writeTapeFaults(tapeDir(), {});
    EXPECT_EQ(filemarksOnTape() - before, c.filemarks);

    TZIdizOvu r;
    r.setBackupToTape(true);
    TempDir out("tape-fault-out");
    // However the append failed, the first archive must still restore whole.
    ASSERT_EQ(restoreTo(r, out.path()), 0) << r.LastFailure();
    EXPECT_TRUE(readFile(restored(out.path(), "old/kept")) == readFile(src_.path() / "old/kept"));
  }
}

// 400000 random bytes cannot fit on a 200000-byte tape, and spanning is off, so the backup stops
// with code 10.
TEST_F(TapeBackup, EndOfTapeWithoutSpanningIsAClearError) {
  makeFiles({{"data", test::randomBytes(400000, 8)}});
  insert("small", 200000);
  TZIdizOvu z;
  configure(z);
  EXPECT_EQ(z.Backup(), 10);
  EXPECT_EQ(z.LastFailure(), "Volume full during write block");
}

TEST_F(TapeBackup, SpanningContinuesOnTheNextTapes) {
  // The two random files, 250000 and 300000 bytes, cannot fit on one 200000-byte tape, so the
  // backup spans several tapes.
  const std::map<std::string, std::string> files = {{"a", test::randomBytes(250000, 9)},
                                                    {"b", "small"},
                                                    {"c", test::randomBytes(300000, 10)}};
  makeFiles(files);
  insert("t1", 200000);
  std::vector<int> asked;
  bool unchangedOnce = false;
  TZIdizOvu z;
  configure(z);
  z.setSpanDisks(true);
  z.OnNextDisk = [&](int disk, TReaction &r) {
    asked.push_back(disk);
    // AW_IGNORE is set on every call, both when a new tape is put in and when it is not.
    r = TReaction::AW_IGNORE;
    // The first time the tape is not changed: the writer must ask again, not write over it.
    if (disk == 2 && !unchangedOnce) {
      unchangedOnce = true;
      return;
    }
    insert("t" + std::to_string(disk), 200000);
  };
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  // Two calls for tape 2, because the first one leaves the full tape in the drive, and at least
  // one call for a later tape.
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ(asked[0], 2);
  EXPECT_EQ(asked[1], 2) << "asked again while the old tape was in the drive";
  // The number of the last tape asked for is the count of tapes written.
  const int tapes = asked.back();

  // Restore from the first tape on, each next one put in when asked.
  insert("t1");
  TZIdizOvu r;
  r.setBackupToTape(true);
  r.setSpanDisks(true);
  std::vector<int> readAsked;
  r.OnNextDisk = [&](int disk, TReaction &reaction) {
    readAsked.push_back(disk);
    reaction = TReaction::AW_IGNORE;
    insert("t" + std::to_string(disk));
  };
  ASSERT_EQ(restoreTo(r, out_.path()), 0) << r.LastFailure();
  for (const auto &[name, data] : files) EXPECT_TRUE(readFile(restored(out_.path(), name)) == data) << name;
  // The restore asks once for each tape after the first.
  EXPECT_EQ(readAsked.size(), static_cast<std::size_t>(tapes - 1));

  // Only the last file: the spacing crosses onto the later tapes.
  insert("t1");
  TempDir out2("tape-span-out2");
  ASSERT_EQ(restoreTo(r, out2.path(), {(src_.path() / "c").string()}), 0) << r.LastFailure();
  EXPECT_TRUE(readFile(restored(out2.path(), "c")) == files.at("c"));
}

TEST_F(TapeBackup, ShortBlockOnRestoreFailsAfterTheFilesBeforeIt) {
  makeFiles({{"1", test::randomBytes(40000, 11)}, {"2", "two"}, {"3", test::randomBytes(90000, 12)}});
  TZIdizOvu z;
  configure(z);
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  {
    // Another program cuts the third file's data short: a 1,000-byte block after the
    // second filemark.
    vbus::Bus bus(bus_.path());
    auto send = [&](std::initializer_list<std::uint8_t> cdb, std::vector<std::uint8_t> data = {}) {
      // Target 1 is the drive's place on the bus. With no data buffer the direction is IN, with
      // data it is OUT.
      SRB_ExecSCSICmd srb{};
      srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
      srb.SRB_Target = 1;
      srb.SRB_SenseLen = 24;
      srb.SRB_CDBLen = static_cast<std::uint8_t>(cdb.size());
      std::copy(cdb.begin(), cdb.end(), srb.CDBByte);
      srb.SRB_Flags = data.empty() ? SRB_DIR_IN : SRB_DIR_OUT;
      srb.SRB_BufLen = static_cast<std::uint32_t>(data.size());
      srb.SRB_BufPointer = data.empty() ? nullptr : data.data();
      bus.send(&srb);
      return srb.SRB_Status;
    };
    // REWIND (0x01) puts the tape at its start.
    ASSERT_EQ(send({0x01, 0, 0, 0, 0, 0}), SS_COMP);
    // SPACE (0x11) with code 1 counts filemarks. A count of 2 leaves the tape just after the
    // second file.
    ASSERT_EQ(send({0x11, 0x01, 0, 0, 2, 0}), SS_COMP);
    // WRITE (0x0A) with the fixed bit clear takes a 3-byte length: 0x0003E8 = 1000 bytes of 0x5A.
    ASSERT_EQ(send({0x0A, 0x00, 0, 0x03, 0xE8, 0}, std::vector<std::uint8_t>(1000, 0x5A)), SS_COMP);
  }
  TZIdizOvu r;
  r.setBackupToTape(true);
  // The cut block fails the restore with code 10, yet files 1 and 2, before it, are restored
  // whole.
  EXPECT_EQ(restoreTo(r, out_.path()), 10);
  EXPECT_EQ(r.LastFailure(), "Incorrect block length during read block");
  EXPECT_TRUE(readFile(restored(out_.path(), "1")) == readFile(src_.path() / "1"));
  EXPECT_EQ(readFile(restored(out_.path(), "2")), "two");
  EXPECT_FALSE(fs::exists(restored(out_.path(), "3"))) << "no cut file in place of the whole one";
}

// The configuration is rewritten so that the only tape drive is at adapter 1, target 3.
TEST_F(TapeBackup, ATapeOnTheSecondAdapterIsFound) {
  vbus::BusConfig config;
  config.devices.push_back(vbus::defaultWriter());
  vbus::DeviceConfig tape = vbus::defaultTape();
  tape.address = vbus::Address{1, 3, 0};
  config.devices.push_back(tape);
  vbus::saveBusConfig(bus_.path(), config);
  vbus::insertTape(vbus::deviceStateDir(bus_.path(), tape.address), {});
  makeFiles({{"f", "on adapter 1"}});
  TZIdizOvu z;
  configure(z);
  // Named "vst0", the drive is found on adapter 1 as well.
  z.setTapeDevice("vst0");
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  TZIdizOvu r;
  r.setBackupToTape(true);
  ASSERT_EQ(restoreTo(r, out_.path()), 0) << r.LastFailure();
  EXPECT_EQ(readFile(restored(out_.path(), "f")), "on adapter 1");
}

TEST_F(TapeBackup, NoDriveNoTapeAndEject) {
  makeFiles({{"f", "data"}});
  // With the cartridge ejected, the backup fails at the rewind with the text below.
  vbus::ejectTape(tapeDir());
  TZIdizOvu z;
  configure(z);
  EXPECT_EQ(z.Backup(), 10);
  EXPECT_EQ(z.LastFailure(), "No tape in the drive during tape rewind");

  insert("tape1");
  // With eject set, the successful backup leaves the cartridge unloaded, as the drive's
  // description shows.
  z.setEjectTape(true);
  ASSERT_EQ(z.Backup(), 0) << z.LastFailure();
  EXPECT_NE(vbus::describeTape(tapeDir()).find("unloaded"), std::string::npos)
      << vbus::describeTape(tapeDir());
  TZIdizOvu r;
  r.setBackupToTape(true);
  // The catalog loads the unloaded cartridge again and succeeds.
  EXPECT_EQ(r.Catalog(), 0) << "an unloaded cartridge is loaded again: " << r.LastFailure();

  // No drive answers to "vst4".
  z.setTapeDevice("vst4");
  EXPECT_EQ(z.Backup(), 10);
  EXPECT_EQ(z.LastFailure(), "No SCSI tape drive found");
  // The bus now holds only the writer, so even with no device name set no tape drive is found.
  vbus::BusConfig config;
  config.devices.push_back(vbus::defaultWriter());
  vbus::saveBusConfig(bus_.path(), config);
  z.setTapeDevice("");
  EXPECT_EQ(z.Backup(), 10);
  EXPECT_EQ(z.LastFailure(), "No SCSI tape drive found");
}

} // namespace
