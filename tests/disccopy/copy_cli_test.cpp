// vantor-cli copy between two virtual writers, and on one: data discs by files and
// exactly, an audio CD, a disc with a damaged spot. Every copy is read back by a peer.

#include "cli/run_cli.h"
#include "peer_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vantor::testing::CliResult;
using vantor::testing::runCli;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class CopyCliTest : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() / ("vantor-copy-cli-" + std::to_string(getpid()));
  fs::path temp = dir / "temp"; // the copies' working folders go here
  std::string env;

  void SetUp() override {
    ASSERT_TRUE(vantor::test::peer("xorriso"));
    fs::remove_all(dir);
    fs::create_directories(temp);
    env = "VANTOR_TRANSPORT=library VANTOR_VBUS_DIR=" + (dir / "bus").string();
    // Two writers: vsr0 holds the source, vsr1 the blank disc.
    run("vbus remove 0:0:0");
    for (const char* address : {"0:0:0", "0:1:0"})
      ASSERT_EQ(run(std::string("vbus add-writer --address ") + address).exitCode, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  CliResult run(const std::string& args) { return runCli(args, env); }

  void insert(const char* address, const std::string& how) {
    const CliResult r = run(std::string("vbus insert --force -d ") + address + " " + how);
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // A data disc as users make them: Rock Ridge and Joliet, an El Torito boot image, 300
  // files in nested folders, a hidden file and an empty folder at the root.
  fs::path sourceTree() {
    const fs::path tree = dir / "tree";
    std::mt19937 gen(7);
    for (int i = 0; i < 300; ++i) {
      const fs::path folder = tree / ("folder" + std::to_string(i % 6)) / ("sub" + std::to_string(i % 4));
      fs::create_directories(folder);
      std::ofstream out(folder / ("file " + std::to_string(i) + ".dat"), std::ios::binary);
      std::string bytes(static_cast<size_t>(gen() % 9000), '\0');
      for (auto& c : bytes) c = static_cast<char>(gen());
      out << bytes;
    }
    std::ofstream(tree / ".hidden") << "a hidden file at the root\n";
    fs::create_directories(tree / "empty");
    fs::create_directories(tree / "boot");
    std::ofstream(tree / "boot" / "boot.img", std::ios::binary) << std::string(2048, '\x42');
    return tree;
  }

  fs::path sourceImage() {
    const fs::path iso = dir / "source.iso";
    const std::string cmd = "xorriso -as mkisofs -R -J -V SOURCE_DISC -b boot/boot.img -no-emul-boot "
                            "-boot-load-size 4 -o " +
                            iso.string() + " " + sourceTree().string();
    EXPECT_EQ(sh(cmd), 0);
    return iso;
  }

  // The disc in a writer as an image file.
  fs::path exportDisc(const char* address, const std::string& name) {
    const fs::path out = dir / name;
    const CliResult r = run(std::string("vbus export -d ") + address + " -o " + out.string());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return out;
  }

  // The files of an image as a peer reads them (Rock Ridge), into a folder.
  fs::path unpack(const fs::path& image) {
    const fs::path out = dir / (image.filename().string() + ".files");
    fs::remove_all(out);
    EXPECT_EQ(sh("xorriso -osirrox on -indev " + image.string() + " -extract / " + out.string()), 0);
    return out;
  }

  bool sameTree(const fs::path& a, const fs::path& b) {
    return sh("diff -r " + a.string() + " " + b.string()) == 0;
  }

  bool tempEmpty() { return fs::is_empty(temp); }
};

TEST_F(CopyCliTest, DataDiscByFilesAndExactly) {
  const fs::path iso = sourceImage();
  insert("0:0:0", "--kind cd-r80 --state closed --from " + iso.string());
  const fs::path want = unpack(iso);
  struct Case {
    const char* options;
    bool exact;
    const char* says; // how the copy went
  } cases[] = {{"--verify", false, "Writing the copy to vsr1 while vsr0 is read"},
               {"--via-image --verify", false, "Building the image"},
               {"--exact --verify", true, "Reading the data track of vsr0 block for block"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    insert("0:1:0", "--kind cd-r80");
    const CliResult r = run("copy --from vsr0 --to vsr1 --temp " + temp.string() + " " + c.options);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("COPY DONE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">>> VERIFY DONE"), std::string::npos) << r.out;
    EXPECT_TRUE(tempEmpty()) << "the working files stay behind";

    const fs::path copy = exportDisc("0:1:0", std::string("copy") + (c.exact ? "-exact" : "") + ".iso");
    EXPECT_TRUE(sameTree(want, unpack(copy))) << r.out;
    const std::string a = readFile(iso), b = readFile(copy);
    if (c.exact) {
      // Block for block, the boot record and the volume name with them.
      ASSERT_GE(b.size(), a.size());
      EXPECT_TRUE(std::memcmp(a.data(), b.data(), a.size()) == 0);
      EXPECT_EQ(b.find_first_not_of('\0', a.size()), std::string::npos);
      EXPECT_EQ(sh("xorriso -indev " + copy.string() +
                   " -report_el_torito plain 2>&1 | grep -q 'El Torito boot img'"),
                0);
    } else {
      // By files: the volume name goes with them; the hidden root file is in the tree compared.
      EXPECT_NE(b.find("SOURCE_DISC"), std::string::npos);
    }
  }
}

TEST_F(CopyCliTest, OneDriveAsksForABlankDiscBetweenTheStages) {
  const fs::path iso = sourceImage();
  insert("0:0:0", "--kind cd-r80 --state closed --from " + iso.string());

  CliResult r = run("copy --from vsr0 --to vsr0");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("A direct copy needs two drives"), std::string::npos) << r.out;

  CliResult copy;
  std::thread worker(
      [&] { copy = run("copy --from vsr0 --to vsr0 --exact --wait 120 --temp " + temp.string()); });
  // The source is read, its tray opens: the test is the user who puts a blank disc in.
  bool opened = false;
  for (int i = 0; i < 600 && !opened; ++i) {
    opened = run("vbus list").out.find("tray open") != std::string::npos;
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(opened);
  insert("0:0:0", "--kind cd-r80");
  worker.join();
  ASSERT_EQ(copy.exitCode, 0) << copy.out;
  EXPECT_NE(copy.out.find("Insert a blank disc into vsr0"), std::string::npos) << copy.out;
  EXPECT_TRUE(tempEmpty());
  const fs::path out = exportDisc("0:0:0", "one-drive.iso");
  const std::string a = readFile(iso), b = readFile(out);
  ASSERT_GE(b.size(), a.size());
  EXPECT_TRUE(std::memcmp(a.data(), b.data(), a.size()) == 0);
}

TEST_F(CopyCliTest, UnreadableSectorsAreNamedAndNothingIsWritten) {
  const fs::path iso = sourceImage();
  insert("0:0:0", "--kind cd-r80 --state closed --from " + iso.string());
  insert("0:1:0", "--kind cd-r80");
  ASSERT_EQ(run("vbus fault -d 0:0:0 --unreadable 40-41").exitCode, 0);
  const fs::path kept = dir / "kept.iso";
  const CliResult r =
      run("copy --from vsr0 --to vsr1 --exact --keep-image " + kept.string() + " --temp " + temp.string());
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("2 sectors of the disc in vsr0 cannot be read: 40-41"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("COPY DONE"), std::string::npos);
  EXPECT_FALSE(fs::exists(kept)) << "a damaged image is not kept";
  EXPECT_TRUE(tempEmpty());
  EXPECT_NE(run("vbus list").out.find("cd-r80, blank"), std::string::npos);
}

TEST_F(CopyCliTest, DirectCopyStopsAtAnUnreadableFile) {
  const fs::path iso = sourceImage();
  insert("0:0:0", "--kind cd-r80 --state closed --from " + iso.string());
  insert("0:1:0", "--kind cd-r80");
  // The last blocks of the volume belong to the files written last.
  const auto last = std::to_string(fs::file_size(iso) / 2048 - 200);
  ASSERT_EQ(run("vbus fault -d 0:0:0 --unreadable " + last).exitCode, 0);
  const CliResult r = run("copy --from vsr0 --to vsr1 --temp " + temp.string());
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("FROM THE SOURCE DISC"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("COPY DONE"), std::string::npos);
}

TEST_F(CopyCliTest, AudioCdTrackForTrack) {
  // Four tracks of whole sectors of noise, written as WAVE files by the audio writer.
  std::vector<std::string> pcm;
  std::string files;
  std::mt19937 gen(11);
  for (int t = 1; t <= 4; ++t) {
    std::string data(size_t{2352} * (150 + 40 * static_cast<size_t>(t)), '\0');
    for (auto& c : data) c = static_cast<char>(gen());
    const fs::path wav = dir / ("in" + std::to_string(t) + ".wav");
    std::ofstream out(wav, std::ios::binary);
    const auto le32 = [](uint32_t v) {
      return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    out << "RIFF" << le32(static_cast<uint32_t>(36 + data.size())) << "WAVEfmt " << le32(16)
        << std::string("\x01\x00\x02\x00", 4) << le32(44100) << le32(44100 * 4)
        << std::string("\x04\x00\x10\x00", 4) << "data" << le32(static_cast<uint32_t>(data.size())) << data;
    pcm.push_back(data);
    files += " " + wav.string();
  }
  insert("0:0:0", "--kind cd-r80");
  CliResult r = run("audio burn -d vsr0 --close" + files);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  insert("0:1:0", "--kind cd-r80");

  r = run("copy --from vsr0 --to vsr1 --verify --temp " + temp.string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(tempEmpty());
  const fs::path out = dir / "back";
  r = run("audio extract -d vsr1 " + out.string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (int t = 1; t <= 4; ++t) {
    char name[16];
    std::snprintf(name, sizeof name, "Track%02d.wav", t);
    const std::string back = readFile(out / name);
    ASSERT_EQ(back.size(), pcm[t - 1].size() + 44) << name;
    EXPECT_TRUE(back.compare(44, std::string::npos, pcm[t - 1]) == 0) << name << " differs";
  }

  // A damaged sector in the second track (it starts at 190 + 150): the reader's retries
  // fail, the copy names the track and the sector and writes nothing.
  ASSERT_EQ(run("vbus fault -d 0:0:0 --unreadable 400").exitCode, 0);
  insert("0:1:0", "--kind cd-r80");
  r = run("copy --from vsr0 --to vsr1 --temp " + temp.string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Track 2 cannot be read: cannot read sector 400"), std::string::npos) << r.out;
  EXPECT_TRUE(tempEmpty());
  EXPECT_NE(run("vbus list").out.find("cd-r80, blank"), std::string::npos);
}

TEST_F(CopyCliTest, RefusedSources) {
  const fs::path wav = dir / "tone.wav";
  ASSERT_TRUE(vantor::test::peer("ffmpeg"));
  ASSERT_EQ(sh("ffmpeg -y -f lavfi -i sine=frequency=440:duration=3 -ar 44100 -ac 2 " + wav.string()), 0);
  struct Case {
    std::vector<std::string> source; // the commands that make the disc in vsr0
    const char* text;
  } cases[] = {
      {{"vbus insert --force -d 0:0:0 --kind cd-r80"}, "is blank: there is nothing to copy"},
      {{"vbus eject --force -d 0:0:0"}, "There is no disc in the source drive vsr0"},
      {{"vbus insert --force -d 0:0:0 --kind cd-r80", "audio burn -d vsr0 " + wav.string(),
        "burn -d vsr0 " + wav.string()},
       "holds audio and data tracks: such a disc cannot be copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    insert("0:1:0", "--kind cd-r80");
    for (const std::string& command : c.source) {
      const CliResult made = run(command);
      ASSERT_EQ(made.exitCode, 0) << command << "\n" << made.out;
    }
    const CliResult r = run("copy --from vsr0 --to vsr1 --temp " + temp.string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("COPY DONE"), std::string::npos);
    EXPECT_TRUE(tempEmpty());
  }
  EXPECT_EQ(run("copy --from vsr0 --to vsr1 --via-image --exact").exitCode, 2);
  EXPECT_EQ(run("copy --from vsr0 --to vsr1 --keep-image x.iso").exitCode, 2);
}

TEST_F(CopyCliTest, MultisessionDiscIsCopiedByItsFiles) {
  const fs::path iso = sourceImage();
  insert("0:0:0", "--kind cd-r80 --from " + iso.string()); // left open for another session
  const fs::path more = dir / "more";
  fs::create_directories(more);
  std::ofstream(more / "added later.txt") << "the second session\n";
  CliResult r = run("burn -d vsr0 " + more.string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  insert("0:1:0", "--kind cd-r80");
  r = run("copy --from vsr0 --to vsr1 --exact --temp " + temp.string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("holds 2 sessions: an exact copy takes one session only"), std::string::npos) << r.out;
  // The last session lists the files of both.
  const fs::path want = unpack(iso);
  fs::copy_file(more / "added later.txt", want / "added later.txt");
  EXPECT_TRUE(sameTree(want, unpack(exportDisc("0:1:0", "multi-copy.iso"))));
}

TEST_F(CopyCliTest, FolderSourceLandsAtTheRoot) {
  // A mounted disc is a folder: its files go to the root of the copy, not under its path.
  const fs::path tree = sourceTree();
  insert("0:1:0", "--kind cd-r80");
  const CliResult r = run("copy --from " + tree.string() + " --to vsr1 --via-image --temp " + temp.string());
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(sameTree(tree, unpack(exportDisc("0:1:0", "folder-copy.iso"))));
}

} // namespace
