/*
 * Tests RegistryKey, which keeps each key as a file under the XDG configuration folder, and the
 * folder functions of app_paths. Each test points XDG_CONFIG_HOME at a fresh folder and restores
 * it afterwards. The key name's backslash parts become folders, and the last part becomes a .key
 * file of name=type:value lines. The tests cover typed values, case-insensitive names, deletion,
 * replacement of the file by rename, damaged lines that are skipped and key names that are
 * refused.
 */
#include "platform/app_paths.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantor::platform;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "SOFTWARE\\ORVELLA_VANTOR5";

// Each test has its own configuration folder.
class RegistryTest : public ::testing::Test {
protected:
  // The folder name joins the process ID and the test's name so that no two tests share a folder,
  // and anything left from an earlier run is removed first.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantor-registry-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The old value is kept, or the fact that there was none, so TearDown can put the environment
    // back exactly.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(dir_);
  }
  // The file that kKey maps to: SOFTWARE becomes a folder, and the last part becomes the file name
  // plus .key.
  fs::path keyFile() const { return dir_ / "vantor" / "registry" / "SOFTWARE" / "ORVELLA_VANTOR5.key"; }

  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(RegistryTest, CreateWriteAndReadBackTypedValues) {
  EXPECT_FALSE(RegistryKey::exists(kKey));
  EXPECT_FALSE(RegistryKey::open(kKey));
  auto key = RegistryKey::openOrCreate(kKey);
  ASSERT_TRUE(key);
  EXPECT_TRUE(RegistryKey::exists(kKey));
  EXPECT_TRUE(fs::is_regular_file(keyFile()));
  struct stat st {};
  ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
  // A newly created key file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  key->writeString("VOLUME", "My Volume\nwith \\ two lines");
  key->writeInteger("SILENCE", 450);
  key->writeInteger("CACHE", -8);
  key->writeString("silence", "overwritten"); // value names ignore case; the type follows the write

  auto again = RegistryKey::open(kKey);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->readString("volume"), "My Volume\nwith \\ two lines");
  EXPECT_EQ(again->readInteger("CACHE"), -8);
  EXPECT_EQ(again->readString("SILENCE"), "overwritten");
  // SILENCE now holds a string, so an integer read returns nullopt instead of converting the
  // value.
  EXPECT_EQ(again->readInteger("SILENCE"), std::nullopt); // the other type reads as missing
  EXPECT_EQ(again->type("SILENCE"), RegistryType::String);
  EXPECT_FALSE(again->hasValue("BUILD"));
  // valueNames keeps the spelling and order in which each name was first created, so SILENCE stays
  // upper case after the lowercase write.
  EXPECT_EQ(again->valueNames(), (std::vector<std::string>{"VOLUME", "SILENCE", "CACHE"}));

  again->deleteValue("Cache");
  EXPECT_FALSE(RegistryKey::open(kKey)->hasValue("CACHE"));
}

TEST_F(RegistryTest, DeleteKeyRemovesItsValues) {
  RegistryKey::openOrCreate(kKey)->writeString("BUILD", "0.9");
  EXPECT_TRUE(RegistryKey::remove(kKey));
  EXPECT_FALSE(RegistryKey::exists(kKey));
  EXPECT_TRUE(RegistryKey::remove(kKey)); // already gone
  auto fresh = RegistryKey::openOrCreate(kKey);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->valueNames().empty());
}

// A write replaces the file by rename: no temporary stays, and a reader holding the old
// file still sees a whole key.
TEST_F(RegistryTest, WritesReplaceTheFileAtomically) {
  auto key = RegistryKey::openOrCreate(kKey);
  key->writeString("TITLE", "old");
  std::ifstream old(keyFile());
  key->writeString("TITLE", "new");
  std::string line;
  std::getline(old, line);
  // The stream opened before the second write still reads the old line, because the new content
  // arrived as a new file rather than being written into the old one.
  EXPECT_EQ(line, "TITLE=s:old");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(keyFile().parent_path())) {
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(RegistryTest, DamagedLinesAreSkippedAndBadKeyNamesRefused) {
  fs::create_directories(keyFile().parent_path());
  // Of the six lines, four are dropped: one has no =, one is an integer with trailing letters, one
  // has an empty name and one has an unknown type letter.
  std::ofstream(keyFile()) << "JOLIET=s:TRUE\ngarbage\nDRIVE=i:12x\nDRIVES=i:3\n=s:x\nODD=q:1\n";
  auto key = RegistryKey::open(kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->valueNames(), (std::vector<std::string>{"JOLIET", "DRIVES"}));

  // These are refused: an empty name, a lone backslash, a . or .. part, and a forward slash.
  for (const std::string bad : {"", "\\", "SOFTWARE\\..\\x", "a/b", "SOFTWARE\\.\\x"}) {
    EXPECT_FALSE(RegistryKey::openOrCreate(bad)) << bad;
  }
  EXPECT_TRUE(RegistryKey::openOrCreate("\\SOFTWARE\\ORVELLA_VANTOR5")); // a leading backslash is allowed
}

TEST_F(RegistryTest, FoldersFollowTheXdgVariables) {
  // After this lookup the vantor folder exists under XDG_CONFIG_HOME.
  EXPECT_EQ(settingsFilePath(), dir_ / "vantor" / "Settings.dat");
  EXPECT_TRUE(fs::is_directory(dir_ / "vantor"));
  setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir_.c_str(), 1);
  // With the relative value ignored, the folder falls back to .config under HOME.
  EXPECT_EQ(configFolder(), dir_ / ".config" / "vantor");
  setenv("HOME", home.c_str(), 1);
}

} // namespace
