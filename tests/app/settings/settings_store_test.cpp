/*
 * Tests SettingsStore against a fresh temporary folder per test and the in-memory FakeRegistry.
 * The tests cover both stores: the 27-line Settings.dat text file and the registry key. They check
 * the values each load puts into SettingsValues and the language index it returns. Every store()
 * call makes a new store over the same folder and fake key, so stores within one test share state,
 * as a restart would.
 */
#include "app/options/settings_store.h"
#include "app/settings/fake_settings_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vantor::app {
namespace {

namespace fs = std::filesystem;
using test::FakeRegistry;

class SettingsStoreTest : public ::testing::Test {
protected:
  // The folder name joins the process id and the test name, so tests and concurrent runs do not
  // share files. It is emptied before each test and removed after it.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vantor_settings_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  SettingsStore store() { return SettingsStore(dir / "config", dir / "cache", reg.registry()); }

  void writeFile(const std::string &text) {
    fs::create_directories(dir / "config");
    // Binary mode writes the text exactly as given; files from fileWith end their lines with CRLF,
    // and loads must read them.
    std::ofstream(dir / "config" / "Settings.dat", std::ios::binary) << text;
  }
  std::vector<std::string> readLines() {
    std::ifstream in(dir / "config" / "Settings.dat");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // A file of the 27 default lines with some replaced.
  static std::string fileWith(std::initializer_list<std::pair<int, std::string>> changes, int count = 27) {
    auto lines = defaultSettingsLines();
    for (auto &[i, text] : changes) lines[static_cast<std::size_t>(i)] = text;
    std::string out;
    for (int i = 0; i < count; ++i) out += lines[static_cast<std::size_t>(i)] + "\r\n";
    return out;
  }

  fs::path dir;
  FakeRegistry reg;
};

// With no key present, loading creates it with defaults such as BUILD 0.9, the title, version 5
// and silence 450. It still picks the text file store, returns language 0 and writes no text file.
TEST_F(SettingsStoreTest, FirstRunCreatesTheKeyWithDefaultsAndSelectsTheTextFile) {
  SettingsValues v;
  auto s = store();
  auto language = s.LoadRegistrySettings(v);

  EXPECT_TRUE(reg.exists);
  EXPECT_EQ(std::get<std::string>(reg.values.at("BUILD")), "0.9");
  EXPECT_EQ(std::get<std::string>(reg.values.at("TITLE")), "ORVELLA Vantor CD/DVD Burner Pro");
  EXPECT_EQ(std::get<std::string>(reg.values.at("VERSION")), "5");
  EXPECT_EQ(std::get<std::string>(reg.values.at("SAVE")), "CheckBox3");
  EXPECT_EQ(std::get<std::int64_t>(reg.values.at("DRIVES")), 0);
  EXPECT_EQ(std::get<std::int64_t>(reg.values.at("SILENCE")), 450);

  EXPECT_EQ(v.store, StoreChoice::TextFile);
  EXPECT_TRUE(v.cJoliet && v.cCloseDisc && v.cUnderrunProtection && v.cEject && v.cQuickSaveISO && v.cOPC);
  EXPECT_TRUE(v.chkEraseQuick);
  EXPECT_FALSE(v.cImportSession || v.cTestWrite || v.cShowFiles || v.cArchiveOnly || v.cBootable);
  EXPECT_FALSE(v.chkAudio || v.chkRemoveEmpty);
  EXPECT_EQ(v.edtSilence, "450");
  EXPECT_EQ(v.sCacheSize, 8);
  EXPECT_EQ(v.Edit1, "MyVolume");
  EXPECT_EQ(v.eSession, "-1");
  EXPECT_EQ(v.cPathInfo, TriState::Checked);
  EXPECT_EQ(v.dirTempISO, "");
  EXPECT_EQ(language, 0);
  EXPECT_FALSE(fs::exists(s.textFile()));
}

// A key without BUILD counts as uninitialised. Its values give way to defaults (Joliet on, cache
// 8, language 0), but its SAVE word of checkbox3 still picks the registry store.
TEST_F(SettingsStoreTest, KeyWithoutBuildIsResetExceptTheStoreChoice) {
  reg.values = {{"SAVE", std::string("checkbox3")},
                {"JOLIET", std::string("FALSE")},
                {"CACHE", std::int64_t{40}},
                {"LANGUAGE", std::string("German")}};
  SettingsValues v;
  auto language = store().LoadRegistrySettings(v);
  EXPECT_TRUE(v.cJoliet);
  EXPECT_EQ(v.sCacheSize, 8);
  EXPECT_EQ(v.store, StoreChoice::Registry);
  EXPECT_EQ(language, 0);
}

// When the key cannot be opened, the load returns no language and keeps every value in v, so the
// cache stays 33. Only the store choice switches to the text file.
TEST_F(SettingsStoreTest, KeyThatCannotBeOpenedLeavesTheControlsAndSelectsTheTextFile) {
  reg.openFails = true;
  SettingsValues v;
  v.sCacheSize = 33;
  v.store = StoreChoice::Registry;
  auto s = store();
  EXPECT_EQ(s.LoadRegistrySettings(v), std::nullopt);
  EXPECT_EQ(v.sCacheSize, 33);
  EXPECT_EQ(v.store, StoreChoice::TextFile);
  s.SaveRegistrySettings(v); // nothing to write to, and no failure
}

TEST_F(SettingsStoreTest, EveryStoredLanguageNameIsRestored) {
  const std::pair<const char *, int> cases[] = {{"English", 0}, {"Norwegian", 1}, {"French", 2},
                                                {"Finnish", 3}, {"Dutch", 4},     {"German", 5},
                                                {"Spanish", 6}, {"Hungarian", 7}, {"Italian", 8},
                                                {"Chinese", 9}, {"Bra", 10},      {"Romanian", 11},
                                                {"Polish", 12}};
  for (auto [name, index] : cases) {
    // Clearing the values and loading once recreates the key with BUILD, so the second load reads
    // LANGUAGE instead of resetting it.
    reg.values.clear();
    SettingsValues v;
    auto s = store();
    s.LoadRegistrySettings(v); // initialise the key
    reg.values["LANGUAGE"] = std::string(name);
    EXPECT_EQ(s.LoadRegistrySettings(v), index) << name;
    EXPECT_EQ(s.Memo2()[21], std::to_string(index)) << name;
  }
  for (const char *name : {"", "english", "Brazilian", "Klingon"}) {
    SettingsValues v;
    auto s = store();
    s.LoadRegistrySettings(v);
    reg.values["LANGUAGE"] = std::string(name);
    EXPECT_EQ(s.LoadRegistrySettings(v), std::nullopt) << name;
  }
}

TEST_F(SettingsStoreTest, EveryLanguageNumberOfTheTextFileIsRestored) {
  for (int number = 0; number < 13; ++number) {
    writeFile(fileWith({{21, std::to_string(number)}}));
    SettingsValues v;
    EXPECT_EQ(store().LoadTextSettings(v), number);
  }
  for (const char *text : {"13", "-1", "x", ""}) {
    writeFile(fileWith({{21, text}}));
    SettingsValues v;
    EXPECT_EQ(store().LoadTextSettings(v), std::nullopt) << text;
  }
}

// Every value is saved as one of exactly 27 lines in a fixed order and then loaded back. Check
// states become Checked, Unchecked or Grayed, indexes and sizes become numbers, and the store
// becomes its lower-case box name.
TEST_F(SettingsStoreTest, TextFileRoundTripWritesTwentySevenExactLines) {
  SettingsValues v;
  v.cbDrives = 2;
  v.cbSpeed = 3;
  v.copyDrives = 2;
  v.cJoliet = false;
  v.cBootable = true;
  v.lblBootable = "/boot/disk.img";
  v.cImportSession = true;
  v.eSession = "2";
  v.cArchiveOnly = false;
  v.cEject = true;
  v.Edit1 = "Holiday";
  v.cPathInfo = TriState::Grayed;
  v.edtSilence = "1200";
  v.ColumnComboBox1 = 5;
  v.sCacheSize = 32;
  v.chkAudio = true;
  v.dirTempISO = "/var/tmp/iso";
  v.chkRemoveEmpty = true;
  auto s = store();
  s.SaveSettings(v);

  std::vector<std::string> expected = {
      "2",       "3",         "Unchecked",    "Checked",   "Checked",   "Checked",   "Unchecked",
      "Checked", "Unchecked", "Unchecked",    "Unchecked", "Unchecked", "Unchecked", "/boot/disk.img",
      "2",       "Holiday",   "Grayed",       "1200",      "5",         "32",        "Checked",
      "5",       "2",         "/var/tmp/iso", "checkbox2", "Checked",   "Unchecked"};
  EXPECT_EQ(readLines(), expected);
  // The fake key stays empty because the text store never opens it.
  EXPECT_TRUE(reg.values.empty()) << "the text store leaves the registry alone";
  for (auto &e : fs::directory_iterator(dir / "config"))
    EXPECT_EQ(e.path().filename(), "Settings.dat") << "no temporary file is left";

  SettingsValues back;
  back.cEject = false;
  auto language = store().LoadTextSettings(back);
  EXPECT_EQ(language, 5);
  back.copyDrives = v.copyDrives; // written for the copy window, never read back
  back.language = v.language;
  back.CheckBox1 = v.CheckBox1;
  EXPECT_EQ(std::tie(back.cbDrives, back.cbSpeed, back.cJoliet, back.cBootable, back.lblBootable,
                     back.cImportSession, back.eSession, back.cArchiveOnly, back.cEject, back.Edit1,
                     back.cPathInfo, back.edtSilence, back.ColumnComboBox1, back.sCacheSize, back.chkAudio,
                     back.dirTempISO, back.chkRemoveEmpty, back.chkEraseQuick, back.store),
            std::tie(v.cbDrives, v.cbSpeed, v.cJoliet, v.cBootable, v.lblBootable, v.cImportSession,
                     v.eSession, v.cArchiveOnly, v.cEject, v.Edit1, v.cPathInfo, v.edtSilence,
                     v.ColumnComboBox1, v.sCacheSize, v.chkAudio, v.dirTempISO, v.chkRemoveEmpty,
                     v.chkEraseQuick, v.store));
}

TEST_F(SettingsStoreTest, SavingToTheRegistryDeletesTheTextFileAndARestartUsesOnlyTheRegistry) {
  writeFile(fileWith({{2, "Unchecked"}}));
  SettingsValues v;
  v.store = StoreChoice::Registry;
  v.cTestWrite = true;
  v.cPathInfo = TriState::Grayed;
  v.edtSilence = "700";
  v.sCacheSize = 16;
  v.language = "Romanian";
  auto s = store();
  s.SaveSettings(v);
  EXPECT_FALSE(fs::exists(s.textFile()));
  EXPECT_EQ(s.Memo2()[24], "checkbox3");
  EXPECT_EQ(std::get<std::string>(reg.values.at("SAVE")), "checkbox3");
  EXPECT_EQ(std::get<std::int64_t>(reg.values.at("SILENCE")), 700);
  EXPECT_EQ(std::get<std::string>(reg.values.at("SAVEPATH")), "Grayed");

  // The saved key has no BUILD yet, as on a first save; a key made at start-up has it.
  reg.values["BUILD"] = std::string("0.9");
  SettingsValues restarted;
  auto next = store();
  // Romanian gives 11. With the file gone, the text load returns no language and leaves the
  // registry's values in place.
  EXPECT_EQ(next.LoadRegistrySettings(restarted), 11);
  EXPECT_EQ(next.LoadTextSettings(restarted), std::nullopt);
  EXPECT_EQ(restarted.store, StoreChoice::Registry);
  EXPECT_TRUE(restarted.cTestWrite);
  // Joliet stays on because the file that held Unchecked was deleted by the save.
  EXPECT_TRUE(restarted.cJoliet);
  EXPECT_EQ(restarted.cPathInfo, TriState::Grayed);
  EXPECT_EQ(restarted.edtSilence, "700");
  EXPECT_EQ(restarted.sCacheSize, 16);
}

TEST_F(SettingsStoreTest, NoStoreChosenSavesNothing) {
  SettingsValues v;
  v.store = StoreChoice::None;
  auto s = store();
  s.SaveSettings(v);
  EXPECT_FALSE(fs::exists(s.textFile()));
  EXPECT_TRUE(reg.values.empty());
}

// A 20-line file with a bad drive number, an unknown Joliet word, a non-numeric silence and an
// empty cache line is loaded here. Lines that cannot be parsed leave the existing values.
TEST_F(SettingsStoreTest, ShortFileKeepsTheMissingLinesAndBadValuesKeepTheControls) {
  // 20 lines: the drive line is not a number, the cache line is garbled, the Joliet word unknown.
  writeFile(fileWith({{0, "two"}, {2, "Maybe"}, {5, "Unchecked"}, {17, "12x"}, {19, ""}}, 20));
  SettingsValues v;
  v.cbDrives = 1;
  v.sCacheSize = 8;
  v.edtSilence = "450";
  v.chkRemoveEmpty = true;
  v.chkEraseQuick = false;
  v.store = StoreChoice::Registry;
  auto s = store();
  EXPECT_EQ(s.LoadTextSettings(v), 0) << "the missing line 21 is the in-memory one";
  EXPECT_EQ(v.cbDrives, 1);
  // "Maybe" is no check word, so cJoliet keeps its value.
  EXPECT_TRUE(v.cJoliet);
  EXPECT_FALSE(v.cUnderrunProtection);
  EXPECT_EQ(v.edtSilence, "450");
  EXPECT_EQ(v.sCacheSize, 8);
  // Lines 20 to 26 come from the in-memory defaults.
  EXPECT_EQ(v.store, StoreChoice::TextFile);
  EXPECT_FALSE(v.chkRemoveEmpty);
  EXPECT_TRUE(v.chkEraseQuick);
  EXPECT_EQ(v.dirTempISO, (dir / "cache").string()) << "the default \"vg\" is no absolute folder";

  // Extra lines are ignored; an empty file is all in-memory lines.
  writeFile(fileWith({{19, "40"}}) + "extra\nmore\n");
  EXPECT_NO_THROW(store().LoadTextSettings(v));
  EXPECT_EQ(v.sCacheSize, 40);
  writeFile("");
  EXPECT_NO_THROW(store().LoadTextSettings(v));
  // With an empty file every line comes from the in-memory defaults, whose cache line gives 16.
  EXPECT_EQ(v.sCacheSize, 16);
}

TEST_F(SettingsStoreTest, TriStateAndStoreChoiceWords) {
  const std::pair<const char *, TriState> cases[] = {{"Checked", TriState::Checked},
                                                     {"Unchecked", TriState::Unchecked},
                                                     {"Grayed", TriState::Grayed}};
  for (auto [word, state] : cases) {
    SettingsValues v;
    // Starts from a different state, so each case can only pass if the load sets it.
    v.cPathInfo = state == TriState::Checked ? TriState::Grayed : TriState::Checked;
    writeFile(fileWith({{16, word}}));
    store().LoadTextSettings(v);
    EXPECT_EQ(v.cPathInfo, state) << word;

    SettingsValues r;
    auto s = store();
    s.LoadRegistrySettings(r);
    reg.values["SAVEPATH"] = std::string(word);
    r.cPathInfo = v.cPathInfo == TriState::Checked ? TriState::Grayed : TriState::Checked;
    s.LoadRegistrySettings(r);
    EXPECT_EQ(r.cPathInfo, state) << word;
  }
  SettingsValues v;
  v.cPathInfo = TriState::Grayed;
  writeFile(fileWith({{16, "grayed"}, {24, "CheckBox3"}}));
  v.store = StoreChoice::Registry;
  store().LoadTextSettings(v);
  EXPECT_EQ(v.cPathInfo, TriState::Grayed) << "an unknown word leaves the state";
  EXPECT_EQ(v.store, StoreChoice::Registry) << "an unknown store word leaves the choice";
}

TEST_F(SettingsStoreTest, BootableIsRestoredOnlyWithItsImage) {
  SettingsValues v;
  auto s = store();
  s.LoadRegistrySettings(v);
  reg.values["BOOTABLE"] = std::string("TRUE");
  s.LoadRegistrySettings(v);
  EXPECT_FALSE(v.cBootable) << "a key without BOOTIMAGE has no image to boot";
  reg.values["BOOTIMAGE"] = std::string("/srv/boot.img");
  s.LoadRegistrySettings(v);
  EXPECT_TRUE(v.cBootable);
  EXPECT_EQ(v.lblBootable, "/srv/boot.img");

  // A file written before the image was kept holds "Unchecked" on line 13.
  writeFile(fileWith({{3, "Checked"}, {13, "Unchecked"}}));
  SettingsValues t;
  store().LoadTextSettings(t);
  EXPECT_FALSE(t.cBootable);
  EXPECT_EQ(t.lblBootable, "");
}

// With the registry store the key survives. With the text store, the fake's remove callback runs,
// which clears the values and marks the key as gone.
TEST_F(SettingsStoreTest, RegistryKeyIsRemovedAtCloseOnlyWithTheTextStore) {
  SettingsValues v;
  auto s = store();
  s.LoadRegistrySettings(v);
  v.store = StoreChoice::Registry;
  s.RemoveRegistryKey(v);
  EXPECT_TRUE(reg.exists);
  v.store = StoreChoice::TextFile;
  s.RemoveRegistryKey(v);
  EXPECT_FALSE(reg.exists);
  EXPECT_TRUE(reg.values.empty());
}

// The write fails at the rename step, and SaveSettings throws std::system_error.
TEST_F(SettingsStoreTest, AFailedWriteIsReportedAndLeavesNoTemporaryFile) {
  fs::create_directories(dir / "config" / "Settings.dat"); // rename cannot replace a folder
  SettingsValues v;
  EXPECT_THROW(store().SaveSettings(v), std::system_error);
  // A single entry remains, the blocking folder, so the temporary file written before the rename
  // was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config"), fs::directory_iterator{}), 1);
}

} // namespace
} // namespace vantor::app
