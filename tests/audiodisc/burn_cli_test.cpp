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

// A linear congruential generator from a fixed seed, taking bits 16-23 of each state. The same n
// always yields the same bytes, so the test can compare the data track it wrote against the one it
// reads back.
Bytes noiseBytes(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  return b;
}

// status is the command's exit code, or -1 if it could not be started or did not exit normally.
struct CliRun {
  int status;
  std::string output;
};

class AudioBurnCommand : public ::testing::Test {
protected:
  // Each test gets a fresh bus with two writers that close and blank at once. Target 1 is a copy
  // of the same settings.
  void SetUp() override {
    vbus::BusConfig config;
    vbus::DeviceConfig w = vbus::defaultWriter();
    w.set("close-ms", "0");
    w.set("blank-ms", "0");
    config.devices.push_back(w);
    w.address.target = 1; // a second writer for copies
    config.devices.push_back(w);
    vbus::saveBusConfig(bus_.file(""), config);
    // The state folder of the writer at the default address (target 0), which disc() describes.
    device_ = vbus::deviceStateDir(bus_.file(""), vbus::Address{});
    // a.wav is 2 s at 44.1 kHz stereo, which is 150 sectors. b.mp3 lasts 3 s, which is 225
    // sectors.
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 2 -ar 44100 " + files_.file("a.wav")));
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=550:duration=3 -ac 2 " + files_.file("b.mp3")));
  }
  void insert(vbus::MediumKind kind, uint8_t target = 0) {
    vbus::InsertOptions o;
    o.kind = kind;
    vbus::Address a{};
    a.target = target;
    vbus::insertMedium(vbus::deviceStateDir(bus_.file(""), a), o);
  }
  // Runs the CLI through the shell, pointed at this test's bus through the library transport.
  // stderr is merged into the output so messages and errors can be searched alike.
  CliRun cli(const std::string& arguments) const {
    const std::string command = "VANTOR_TRANSPORT=library VANTOR_VBUS_DIR=" + bus_.file("") + " " +
                                VANTOR_CLI_PATH + " " + arguments + " 2>&1";
    CliRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the result keeps status -1 and empty output.
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // A command killed by a signal counts as status -1.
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
  // 0:05:00 is 2 s + 3 s = 375 sectors; 375 × 2,352 = 882,000 bytes, shown as 0.84 MB (882,000 /
  // 1,048,576).
  EXPECT_NE(run.output.find("Measuring 2 files\nWriting 2 tracks, 0:05:00 (0.84 MB) to vsr0"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("track 1 (150 sectors from 0): identical"), std::string::npos) << run.output;
  // Track 2 starts at 225: 150 sectors of track 1 plus a 1 s pause of 75 sectors.
  EXPECT_NE(run.output.find("track 2 (225 sectors from 225): identical"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("NO ERROR: 375 sectors written, session closed"), std::string::npos)
      << run.output;
  EXPECT_NE(disc().find("1 closed session, 2 tracks"), std::string::npos) << disc();

  // No -d is given, yet the disc() check on writer 0 sees the erase.
  run = cli("audio erase --full");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("ERASE DONE"), std::string::npos) << run.output;
  EXPECT_NE(disc().find("blank"), std::string::npos) << disc();

  // --close finalizes the disc, so the description starts with "closed".
  run = cli("audio burn --close " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("disc closed"), std::string::npos) << run.output;
  EXPECT_NE(disc().find("closed, 1 closed session"), std::string::npos) << disc();
}

TEST_F(AudioBurnCommand, RefusalsNameTheirReason) {
  insert(vbus::MediumKind::DvdPlusR);
  CliRun run = cli("audio burn " + files_.file("a.wav"));
  // Exit status 1 marks refusals at run time; status 2, checked below, marks a bad command line.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("NO WRITABLE CD IN THE DRIVE"), std::string::npos) << run.output;
  run = cli("audio erase");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("DEVICE ERROR"), std::string::npos) << run.output;
  EXPECT_EQ(cli("audio burn --pause -1 " + files_.file("a.wav")).status, 2);
  EXPECT_EQ(cli("audio erase --quick --full").status, 2);
  EXPECT_EQ(cli("audio burn").status, 2);
  // A drive name not on the bus fails and lists the drives.
  run = cli("audio burn -d vsr7 " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("the drives are:\n  0:0:0,vsr0: VANTOR "), std::string::npos) << run.output;
}

TEST_F(AudioBurnCommand, CdTextFromTagsSheetAndOptionsIsReadBackAndNamesExtractedFiles) {
  // Tags of three kinds, a text sheet for the album's message, a track text with a
  // character ISO 8859-1 lacks and one that is no safe file name.
  const std::string tagged = "-f lavfi -i sine=frequency=440:duration=5 -ac 2 -metadata artist=Band ";
  // Each 5 s source carries artist, and the first also carries album and composer, through MP3,
  // Ogg Vorbis and WMA tags.
  ASSERT_TRUE(ffmpeg(tagged + "-metadata title=Erste -metadata album=Platte -metadata composer=Maier " +
                     files_.file("t1.mp3")));
  ASSERT_TRUE(ffmpeg(tagged + "-c:a libvorbis -metadata title=Zweite " + files_.file("t2.ogg")));
  ASSERT_TRUE(ffmpeg(tagged + "-c:a wmav2 -metadata title=Dritte " + files_.file("t3.wma")));
  writeFile(files_.file("sheet.txt"), Bytes{'A', 'l', 'b', 'u', 'm', ' ', 'M', 'e', 's', 's', 'a',
                                            'g', 'e', ' ', '=', ' ', 'L', 'i', 'v', 'e', '\n'});
  insert(vbus::MediumKind::CdR80);
  // The track text for track 3 holds a title with a snowman, which is outside ISO 8859-1, and a
  // slash, followed by a performer. The snowman comes back as '?'.
  CliRun run = cli("audio burn --pause 0 --cd-text " + files_.file("sheet.txt") +
                   " --track-text \"3:Caf\xC3\xA9 \xE2\x98\x83 a/b:G\xC3\xA4ste\" --verify " +
                   files_.file("t1.mp3") + " " + files_.file("t2.ogg") + " " + files_.file("t3.wma"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: CD-TEXT title of track 3: characters outside ISO 8859-1 were replaced"),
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
  // CdTextPacksOfFile takes the packs out of the .cdt file, whose length is a whole number of
  // packs. There are at least four.
  const std::vector<uint8_t> packs = CdTextPacksOfFile(file);
  ASSERT_EQ(packs.size() % kCdTextPackBytes, 0u);
  ASSERT_GE(packs.size(), 4 * kCdTextPackBytes);
  // The file starts with a 2-byte big-endian length that counts everything after it.
  EXPECT_EQ((file[0] << 8 | file[1]) + 2u, file.size());
  int bad = -1;
  const auto text = DecodeCdTextPacks(packs.data(), packs.size(), &bad);
  ASSERT_TRUE(text);
  // DecodeCdTextPacks reports through bad, which comes back 0 alongside three decoded tracks.
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(text->Tracks.size(), 3u);

  run = cli("audio extract " + files_.file("out"));
  ASSERT_EQ(run.status, 0) << run.output;
  // In the extracted names '?' and '/' become '_', while é is kept.
  for (const char* name : {"01 - Erste.wav", "02 - Zweite.wav", "03 - Caf\xC3\xA9 _ a_b.wav"})
    EXPECT_TRUE(std::filesystem::exists(files_.file("out") + "/" + name)) << name;
}

TEST_F(AudioBurnCommand, CueImagesBurnReadAndCopyWithTheirTracksAndCdText) {
  // A mixed disc from a hand-written sheet over a data file and two BIN files of raw
  // samples made by ffmpeg (the second ends inside a sector).
  ASSERT_TRUE(
      ffmpeg("-f lavfi -i sine=frequency=440:duration=3 -ac 2 -ar 44100 -f s16le " + files_.file("a.raw")));
  ASSERT_TRUE(
      ffmpeg("-f lavfi -i sine=frequency=660:duration=2.5 -ac 2 -ar 44100 -f s16le " + files_.file("b.raw")));
  // The data track is 300 Mode 1 sectors of 2,048 bytes, a 4 s track.
  const Bytes data = noiseBytes(300 * 2048);
  writeFile(files_.file("data.bin"), data);
  // a.raw is 3 s = 225 sectors. b.raw is 2.5 s = 441,000 bytes = 187.5 sectors, so the last sector
  // is half silence. Track 2 has a 2 s PREGAP that is not in any file.
  const std::string sheet =
      "CATALOG 0123456789012\nTITLE \"Mixed\"\nPERFORMER \"Peer\"\n"
      "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
      "FILE \"a.raw\" BINARY\n  TRACK 02 AUDIO\n    TITLE \"Sine A\"\n    PREGAP 00:02:00\n"
      "    INDEX 01 00:00:00\n"
      "FILE \"b.raw\" BINARY\n  TRACK 03 AUDIO\n    FLAGS DCP\n    ISRC DEXY12300002\n"
      "    TITLE \"Sine B\"\n    INDEX 01 00:00:00\n";
  writeFile(files_.file("hand.cue"), Bytes(sheet.begin(), sheet.end()));
  insert(vbus::MediumKind::CdR80);
  CliRun run = cli("burn-image -d vsr0 " + files_.file("hand.cue"));
  ASSERT_EQ(run.status, 0) << run.output;
  run = cli("audio tracks -d vsr0");
  // Starts in MSF include the 2 s lead-in offset. Track 1 is at 00:02:00 for 4 s. Track 2 is at
  // 00:02:00 + 4 s + 2 s PREGAP = 00:08:00. Track 3 is at 00:11:00, lasting 188 sectors = 2 s 38
  // frames.
  for (const char* line :
       {"    1  00:02:00  00:04:00  00:02:00  data   1", "    2  00:08:00  00:03:00  00:02:00  audio  1",
        "    3  00:11:00  00:02:38  00:00:00  audio  1", "Album: Mixed / Peer", "    3: Sine B",
        "Catalogue number (MCN): 0123456789012\nISRC\n    3: DEXY12300002\n"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;

  // Read raw: the data track's user data after sync and header, the samples as they were.
  run = cli("image read -d vsr0 -o " + files_.file("one/disc.cue"));
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes bin = readFile(files_.file("one/disc.bin"));
  // The image holds 300 + 225 + 188 raw sectors; the PREGAP is not stored in it.
  ASSERT_EQ(bin.size(), size_t{300 + 225 + 188} * 2352);
  // Each raw Mode 1 sector has 16 bytes of sync and header before its 2,048 user bytes.
  for (size_t s = 0; s < 300; ++s)
    ASSERT_TRUE(std::equal(data.begin() + long(s * 2048), data.begin() + long((s + 1) * 2048),
                           bin.begin() + long(s * 2352 + 16)))
        << "sector " << s;
  Bytes audio = readFile(files_.file("a.raw"));
  append(audio, readFile(files_.file("b.raw")));
  // The source samples are padded with zeros to whole sectors, matching the silent tail of the
  // half sector.
  audio.resize(size_t{225 + 188} * 2352, 0);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bin.begin() + 300 * 2352));
  // Being read raw, the data track now comes back as MODE1/2352, and track 2's INDEX 01 is at 300
  // sectors = 00:04:00 in the bin.
  const Bytes cue = readFile(files_.file("one/disc.cue"));
  const std::string cueText(cue.begin(), cue.end());
  // The catalogue number and the ISRC come back from the Q sub-channel.
  for (const char* line : {"CATALOG 0123456789012\n", "TRACK 01 MODE1/2352",
                           "TRACK 03 AUDIO\n    FLAGS DCP\n    ISRC DEXY12300002\n    TITLE \"Sine B\"",
                           "PREGAP 00:02:00", "INDEX 01 00:04:00"})
    EXPECT_NE(cueText.find(line), std::string::npos) << line << "\n" << cueText;

  // A peer reads our sheet: its tracks and CD-TEXT (it places tracks by their place in the
  // file, leaving out the PREGAP, which is not in the file).
  ASSERT_TRUE(vantor::test::peer("cd-info"));
  FILE* pipe = popen(
      ("cd-info --no-header --no-device-info --cue-file " + files_.file("one/disc.cue") + " 2>&1").c_str(),
      "r");
  ASSERT_TRUE(pipe);
  std::string info;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) info.append(buffer, n);
  pclose(pipe);
  // Without the PREGAP, cd-info places track 2 at LBA 300 (00:06:00) and track 3 at 300 + 225 =
  // 525.
  for (const char* line : {"  1: 00:02:00  000000 data", "  2: 00:06:00  000300 audio",
                           "  3: 00:09:00  000525 audio", "TITLE: Mixed", "TITLE: Sine B"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;

  // Copied onto a second CD-R and read again: the same image.
  insert(vbus::MediumKind::CdR80, 1);
  // The image read from writer 0 is burnt onto a blank CD-R in writer 1.
  run = cli("burn-image -d vsr1 " + files_.file("one/disc.cue"));
  ASSERT_EQ(run.status, 0) << run.output;
  run = cli("image read -d vsr1 -o " + files_.file("two/disc.cue"));
  ASSERT_EQ(run.status, 0) << run.output;
  // Both the bin and the cue read back byte for byte the same as the first copy.
  EXPECT_TRUE(readFile(files_.file("two/disc.bin")) == bin);
  EXPECT_TRUE(readFile(files_.file("two/disc.cue")) == cue);

  // The bus's own commands do the same for tests that bring an image.
  run = cli("vbus insert -d 0:0:0 --kind cd-rw80 --force --from " + files_.file("two/disc.cue"));
  ASSERT_EQ(run.status, 0) << run.output;
  run = cli("vbus export -d 0:0:0 --cue -o " + files_.file("three/disc.cue"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readFile(files_.file("three/disc.bin")) == bin);
  EXPECT_TRUE(readFile(files_.file("three/disc.cue")) == cue);
  // This form exits with the command-line error status 2.
  EXPECT_EQ(cli("vbus insert --kind cd-rom --from " + files_.file("two/disc.cue")).status, 2);
}

TEST_F(AudioBurnCommand, TrackAtOnceOnRequestAndTextOptionsChecked) {
  insert(vbus::MediumKind::CdR80);
  // Only one file is given, so a text for track 2 is a command-line error.
  EXPECT_EQ(cli("audio burn --track-text 2:X " + files_.file("a.wav")).status, 2) << "no track 2";
  // A catalogue number (MCN) has 13 digits, so "123" is refused.
  EXPECT_EQ(cli("audio burn --mcn 123 " + files_.file("a.wav")).status, 2);
  // With --tao the burn succeeds, but the title is dropped with a warning, and no CD-TEXT is found
  // on the disc afterwards.
  CliRun run = cli("audio burn --tao --title T " + files_.file("a.wav"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: CD-TEXT IS WRITTEN DISC AT ONCE ONLY"), std::string::npos)
      << run.output;
  run = cli("audio tracks");
  EXPECT_EQ(run.output.find("CD-TEXT"), std::string::npos) << run.output;
}

} // namespace
} // namespace vantor::audiodisc
