// vantor-cli audio burn and audio erase on a virtual bus of their own, run as a user would.

#include "audiodisc/support.h"

#include "audiodisc/cd_text.h"

#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <cstdio>
#include <sys/wait.h>

namespace vantor::audiodisc {
namespace {

using namespace test;

struct CliRun {
  int status;
  std::string output;
};

class AudioBurnCommand : public ::testing::Test {
protected:
  void SetUp() override {
    vbus::BusConfig config;
    vbus::DeviceConfig w = vbus::defaultWriter();
    w.set("close-ms", "0");
    w.set("blank-ms", "0");
    config.devices.push_back(w);
    vbus::saveBusConfig(bus_.file(""), config);
    device_ = vbus::deviceStateDir(bus_.file(""), vbus::Address{});
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 2 -ar 44100 " + files_.file("a.wav")));
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=550:duration=3 -ac 2 " + files_.file("b.mp3")));
  }
  void insert(vbus::MediumKind kind) {
    vbus::InsertOptions o;
    o.kind = kind;
    vbus::insertMedium(device_, o);
  }
  CliRun cli(const std::string& arguments) const {
    const std::string command = "VANTOR_TRANSPORT=library VANTOR_VBUS_DIR=" + bus_.file("") + " " +
                                VANTOR_CLI_PATH + " " + arguments + " 2>&1";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  std::string disc() const { return vbus::describeMedium(device_); }

  TempDir bus_, files_;
  std::filesystem::path device_;
};

TEST_F(AudioBurnCommand, BurnsVerifiesAndReportsEachTrack) {
  insert(vbus::MediumKind::CdRw80);
  CliRun run =
      cli("audio burn -d vsr0 --pause 1 --verify " + files_.file("a.wav") + " " + files_.file("b.mp3"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Measuring 2 files\nWriting 2 tracks, 0:05:00 (0.84 MB) to vsr0"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("track 1 (150 sectors from 0): identical"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("track 2 (225 sectors from 225): identical"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("NO ERROR: 375 sectors written, session closed"), std::string::npos)
      << run.output;
  EXPECT_NE(disc().find("1 closed session, 2 tracks"), std::string::npos) << disc();

  run = cli("audio erase --full");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("ERASE DONE"), std::string::npos) << run.output;
  EXPECT_NE(disc().find("blank"), std::string::npos) << disc();

  run = cli("audio burn --close " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("disc closed"), std::string::npos) << run.output;
  EXPECT_NE(disc().find("closed, 1 closed session"), std::string::npos) << disc();
}

TEST_F(AudioBurnCommand, RefusalsNameTheirReason) {
  insert(vbus::MediumKind::DvdPlusR);
  CliRun run = cli("audio burn " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("NO WRITABLE CD IN THE DRIVE"), std::string::npos) << run.output;
  run = cli("audio erase");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("DEVICE ERROR"), std::string::npos) << run.output;
  EXPECT_EQ(cli("audio burn --pause -1 " + files_.file("a.wav")).status, 2);
  EXPECT_EQ(cli("audio erase --quick --full").status, 2);
  EXPECT_EQ(cli("audio burn").status, 2);
  run = cli("audio burn -d vsr7 " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("the drives are:\n  0:0:0,vsr0: VANTOR "), std::string::npos) << run.output;
}

TEST_F(AudioBurnCommand, CdTextFromTagsSheetAndOptionsIsReadBackAndNamesExtractedFiles) {
  // Tags of three kinds, a text sheet for the album's message, a track text with a
  // character ISO 8859-1 lacks and one that is no safe file name.
  const std::string tagged = "-f lavfi -i sine=frequency=440:duration=5 -ac 2 -metadata artist=Band ";
  ASSERT_TRUE(ffmpeg(tagged + "-metadata title=Erste -metadata album=Platte -metadata composer=Maier " +
                     files_.file("t1.mp3")));
  ASSERT_TRUE(ffmpeg(tagged + "-c:a libvorbis -metadata title=Zweite " + files_.file("t2.ogg")));
  ASSERT_TRUE(ffmpeg(tagged + "-c:a wmav2 -metadata title=Dritte " + files_.file("t3.wma")));
  writeFile(files_.file("sheet.txt"), Bytes{'A', 'l', 'b', 'u', 'm', ' ', 'M', 'e', 's', 's', 'a',
                                            'g', 'e', ' ', '=', ' ', 'L', 'i', 'v', 'e', '\n'});
  insert(vbus::MediumKind::CdR80);
  CliRun run = cli("audio burn --pause 0 --cd-text " + files_.file("sheet.txt") +
                   " --track-text \"3:Caf\xC3\xA9 \xE2\x98\x83 a/b:G\xC3\xA4ste\" --verify " +
                   files_.file("t1.mp3") + " " + files_.file("t2.ogg") + " " + files_.file("t3.wma"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Note: CD-TEXT title of track 3: characters outside ISO 8859-1 were replaced"),
            std::string::npos)
      << run.output;

  run = cli("audio tracks --save-cd-text " + files_.file("packs.cdt"));
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"Album: Platte / Band\n    message: Live\n", "    1: Erste / Band\n    composer: Maier\n",
        "    2: Zweite / Band\n", "    3: Caf\xC3\xA9 ? a/b / G\xC3\xA4ste\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  // The pack file: every CRC right, and the same texts decoded again.
  const Bytes file = readFile(files_.file("packs.cdt"));
  const std::vector<uint8_t> packs = CdTextPacksOfFile(file);
  ASSERT_EQ(packs.size() % kCdTextPackBytes, 0u);
  ASSERT_GE(packs.size(), 4 * kCdTextPackBytes);
  EXPECT_EQ((file[0] << 8 | file[1]) + 2u, file.size());
  int bad = -1;
  const auto text = DecodeCdTextPacks(packs.data(), packs.size(), &bad);
  ASSERT_TRUE(text);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(text->Tracks.size(), 3u);

  run = cli("audio extract " + files_.file("out"));
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : {"01 - Erste.wav", "02 - Zweite.wav", "03 - Caf\xC3\xA9 _ a_b.wav"})
    EXPECT_TRUE(std::filesystem::exists(files_.file("out") + "/" + name)) << name;
}

TEST_F(AudioBurnCommand, TrackAtOnceOnRequestAndTextOptionsChecked) {
  insert(vbus::MediumKind::CdR80);
  EXPECT_EQ(cli("audio burn --track-text 2:X " + files_.file("a.wav")).status, 2) << "no track 2";
  EXPECT_EQ(cli("audio burn --mcn 123 " + files_.file("a.wav")).status, 2);
  CliRun run = cli("audio burn --tao --title T " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Note: CD-TEXT IS WRITTEN DISC AT ONCE ONLY"), std::string::npos) << run.output;
  run = cli("audio tracks");
  EXPECT_EQ(run.output.find("CD-TEXT"), std::string::npos) << run.output;
}

} // namespace
} // namespace vantor::audiodisc
