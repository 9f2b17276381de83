#pragma once
// A virtual bus with one writer in a temporary folder, driven through vantor-cli, and the
// checks the burn tests share: files read back by xorriso and isoinfo against their sources.

#include "peer_tools.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace vantor::datadisc::test {

class BurnBus : public ::testing::Test {
protected:
  void SetUp() override {
    bus_ = tmp_ / "bus";
    makeWriter("--set close-ms=0 --set format-ms=0 --set blank-ms=0");
  }

  // The bus's only writer, at 0:0:0, with the given options (a new bus starts with a
  // default writer there).
  void makeWriter(const std::string& options) {
    ASSERT_EQ(cli("vbus list"), 0) << out_;
    ASSERT_EQ(cli("vbus remove 0:0:0"), 0) << out_;
    ASSERT_EQ(cli("vbus add-writer --address 0:0:0 " + options), 0) << out_;
  }

  // Runs vantor-cli on this bus; out_ holds standard output and error.
  int cli(const std::string& args) {
    return run("VANTOR_VBUS_DIR=" + quote(bus_) + " " + quote(cliPath()) + " " + args + " 2>&1", &out_);
  }

  void insert(const std::string& kind, const std::string& extra = "") {
    ASSERT_EQ(cli("vbus insert --kind " + kind + " " + extra), 0) << out_;
  }

  // The disc as an image file (the whole disc, or one session).
  fs::path exportDisc(const std::string& extra = "") {
    const fs::path image = tmp_ / ("disc" + std::to_string(exports_++) + ".iso");
    EXPECT_EQ(cli("vbus export " + extra + " -o " + quote(image)), 0) << out_;
    return image;
  }

  // Session starts from `vantor-cli sessions`.
  std::vector<uint32_t> sessionStarts() {
    std::vector<uint32_t> starts;
    EXPECT_EQ(cli("sessions"), 0) << out_;
    std::istringstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      unsigned n = 0, start = 0, mb = 0;
      if (std::sscanf(line.c_str(), " %u %u %u MB", &n, &start, &mb) == 3 && line.rfind("  0", 0) == 0)
        starts.push_back(start);
    }
    return starts;
  }

  // A source folder of files: name (with subfolders) -> contents.
  fs::path makeSource(const std::string& name, const std::map<std::string, std::string>& files) {
    const fs::path root = tmp_ / name;
    for (const auto& [path, content] : files) writeFile(root / path, content);
    return root;
  }

  // Every file of `sources` is on the image (xorriso, from the given superblock) with the same bytes.
  void expectFilesOnImage(const fs::path& image, const std::vector<fs::path>& sources,
                          int64_t superblock = -1) {
    ASSERT_TRUE(vantor::test::peer("xorriso"));
    const fs::path out = tmp_ / ("x" + std::to_string(extracts_++));
    std::string log;
    const std::string load = superblock >= 0 ? "-load sbsector " + std::to_string(superblock) + " " : "";
    ASSERT_EQ(run("xorriso " + load + "-indev " + quote(image) + " -osirrox on -extract / " + quote(out) +
                      " 2>&1",
                  &log),
              0)
        << log;
    for (const auto& src : sources)
      for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), src);
        ASSERT_TRUE(fs::exists(out / rel)) << rel << " missing on the disc";
        EXPECT_TRUE(readFile(out / rel) == readFile(e.path())) << rel << " differs";
      }
  }

  TempDir tmp_;
  fs::path bus_;
  std::string out_;
  int exports_ = 0, extracts_ = 0;
};

inline std::map<std::string, std::string> sampleFiles(unsigned seed) {
  return {{"a" + std::to_string(seed) + ".txt", "small file " + std::to_string(seed) + "\n"},
          {"big" + std::to_string(seed) + ".bin", randomBytes(300 * 1024 + 77, seed)},
          {"Grüße" + std::to_string(seed) + "/ü.txt", "non-ASCII names\n"},
          {"sub" + std::to_string(seed) + "/deep/x.bin", randomBytes(70 * 1024, seed + 100)}};
}

} // namespace vantor::datadisc::test
