// The virtual bus's library is loaded by absolute path only: from the program's own folders
// or a path given absolutely, never from the folder the user happens to work in.

#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using vantor::testing::runCli;

namespace {

class LibrarySearchTest : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() / ("vantor-planted-" + std::to_string(getpid()));
  fs::path marker = dir / "planted-library-was-loaded";
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "vbus");
    fs::copy_file(PLANTED_LIBRARY_PATH, dir / "libvantoraspi.so");
  }
  void TearDown() override { fs::remove_all(dir); }
  // Runs in the folder holding the planted library.
  std::string inPlantedFolder(const std::string& env) const {
    return "cd '" + dir.string() + "' && VANTOR_VBUS_DIR='" + (dir / "vbus").string() + "' " + env;
  }
};

} // namespace

TEST_F(LibrarySearchTest, APlantedLibraryInTheCurrentFolderIsNeverLoaded) {
  const char* environments[] = {
      "",
      "VANTOR_TRANSPORT=library",
      "VANTOR_TRANSPORT=library LD_LIBRARY_PATH=:.", // empty entries mean the current folder
      "VANTOR_TRANSPORT=library VANTOR_ASPI_LIBRARY=libvantoraspi.so", // relative: refused
      "VANTOR_TRANSPORT=library VANTOR_ASPI_LIBRARY=./libvantoraspi.so",
  };
  for (const char* env : environments) {
    auto r = runCli("drives --debug", inPlantedFolder(env));
    EXPECT_EQ(r.exitCode, 0) << env << "\n" << r.out;
    EXPECT_NE(r.out.find("vsr0: VANTOR  VIRTUAL WRITER"), std::string::npos) << env << "\n" << r.out;
    EXPECT_FALSE(fs::exists(marker)) << "the planted library ran with: " << env;
  }
}

TEST_F(LibrarySearchTest, DebugNamesTheFileLoadedAndAnAbsolutePathIsTaken) {
  const auto shipped = fs::canonical(VANTOR_BUILD_DIR "/lib/libvantoraspi.so").string();
  auto r = runCli("drives --debug", inPlantedFolder("VANTOR_TRANSPORT=library"));
  EXPECT_NE(r.out.find(">>> libvantoraspi.so (" + shipped + ")\n"), std::string::npos) << r.out;

  // An absolute path is the user's explicit choice; here it names the shipped library elsewhere.
  const auto copy = dir / "elsewhere" / "libvantoraspi.so";
  fs::create_directories(copy.parent_path());
  fs::copy_file(shipped, copy);
  r = runCli("drives --debug",
             inPlantedFolder("VANTOR_TRANSPORT=library VANTOR_ASPI_LIBRARY='" + copy.string() + "'"));
  EXPECT_NE(r.out.find(">>> libvantoraspi.so (" + copy.string() + ")\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(marker));
}
