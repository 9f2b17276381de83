// The preview player's arithmetic and displays through a backend of the test's own (no audio
// device is needed), and the MPEG figures of files that ffmpeg makes.

#include "app/app_test.h"
#include "app/audiodisc/preview_player.h"
#include "peer_tools.h"

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace vantor::test {
namespace {

struct FakeBackend final : app::PreviewBackend {
  QString opened;
  bool playing = false;
  qint64 length = 0;
  qint64 at = 0;
  float level = 0.5f;
  QList<qint64> seeks;
  void open(const QString& path) override { opened = path, at = 0; }
  void play() override { playing = true; }
  void stop() override { playing = false; }
  void seek(qint64 ms) override { seeks << ms, at = ms; }
  void setVolume(float v) override { level = v; }
  float volume() const override { return level; }
  qint64 duration() const override { return length; }
  qint64 position() const override { return at; }
};

bool makeAudio(const QString& args, const QString& out) {
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=2 " +
                              args.toStdString() + " '" + out.toStdString() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class Player : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    auto b = std::make_unique<FakeBackend>();
    fake = b.get();
    player.setBackend(std::move(b));
  }
  QString text(const char* name) { return player.findChild<QLabel*>(name)->text(); }
  app::PreviewPlayer player;
  FakeBackend* fake = nullptr;
};

TEST_F(Player, PlaysShowsTimesSeeksAndStops) {
  ASSERT_TRUE(peer("ffmpeg")) << peer("ffmpeg").message();
  const QString mp3 = path("tagged.mp3");
  // An ID3v2 tag in front of the audio: its first bytes are "ID3", not a frame header.
  ASSERT_TRUE(makeAudio("-ac 2 -ar 44100 -b:a 128k -id3v2_version 3 -metadata title=Tagged", mp3));
  player.play(mp3);
  EXPECT_EQ(fake->opened, mp3);
  EXPECT_TRUE(fake->playing);
  EXPECT_EQ(text("VrStrEdit1"), "tagged.mp3");
  EXPECT_EQ(text("VrStrEdit5"), "MPEG-1");
  EXPECT_EQ(text("VrStrEdit7"), "128 kbit/s");
  EXPECT_EQ(text("VrStrEdit6"), "44100 Hz");
  EXPECT_EQ(text("VrStrEdit3"), QStringLiteral("%1 Kb").arg(QFileInfo(mp3).size() / 1024));
  EXPECT_EQ(player.findChild<QSlider*>("TrackBar1")->value(), 500); // the player's volume

  // Before the media has loaded its length is 0: nothing is divided by it.
  auto* bar = player.findChild<app::TrackPosBar*>("ImageTrackPos");
  player.TimerPlayTimer();
  EXPECT_EQ(bar->fraction(), 0.0);
  player.ImageTrackPosMouseDown(100, 200);
  EXPECT_TRUE(fake->seeks == QList<qint64>{0}) << "only the seek to the start";

  fake->length = 180000;
  fake->at = 60000;
  player.TimerPlayTimer();
  EXPECT_EQ(text("VrStrEdit4"), "03:00");
  EXPECT_EQ(text("VrStrEdit2"), "02:00");
  EXPECT_DOUBLE_EQ(bar->fraction(), 1.0 / 3.0);
  player.ImageTrackPosMouseDown(50, 200);
  EXPECT_EQ(fake->seeks.last(), 45000);
  player.findChild<QSlider*>("TrackBar1")->setValue(250);
  EXPECT_FLOAT_EQ(fake->level, 0.25f);

  player.VrMediaButton3Click();
  EXPECT_FALSE(fake->playing);
  for (auto [name, value] :
       {std::pair{"VrStrEdit4", "00:00"}, std::pair{"VrStrEdit2", "00:00"}, std::pair{"VrStrEdit3", "0 Kb"},
        std::pair{"VrStrEdit5", "N/A"}, std::pair{"VrStrEdit7", "N/A"}, std::pair{"VrStrEdit6", "N/A"},
        std::pair{"VrStrEdit1", "Filename not available"}}) {
    EXPECT_EQ(text(name), value) << name;
  }
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(Player, OtherKindsShowNoMpegFigures) {
  ASSERT_TRUE(peer("ffmpeg")) << peer("ffmpeg").message();
  for (auto [name, args] : {std::pair{"a.wav", "-ac 2 -ar 44100"}, std::pair{"b.ogg", "-c:a libvorbis"},
                            std::pair{"c.wma", "-c:a wmav2"}}) {
    const QString file = path(QString::fromLatin1(name));
    ASSERT_TRUE(makeAudio(QString::fromLatin1(args), file)) << name;
    const app::MpegFigures f = app::mpegFigures(file);
    EXPECT_EQ(f.version, "N/A") << name;
    EXPECT_EQ(f.bitRate, "N/A") << name;
    EXPECT_EQ(f.frequency, "N/A") << name;
  }
  const QString mp2 = path("low.mp3");
  ASSERT_TRUE(makeAudio("-ac 1 -ar 22050 -b:a 32k", mp2));
  EXPECT_EQ(app::mpegFigures(mp2).version, "MPEG-2");
  EXPECT_EQ(app::mpegFigures(mp2).frequency, "22050 Hz");
}

// The real player on this machine, which may have no audio device at all: it loads the file,
// learns its length and stays harmless.
TEST_F(Player, TheMediaBackendLoadsAFileWithoutAnAudioDevice) {
  ASSERT_TRUE(peer("ffmpeg"));
  const QString wav = path("a.wav");
  ASSERT_TRUE(makeAudio("-ac 2 -ar 44100", wav));
  app::PreviewPlayer real;
  real.play(wav);
  ASSERT_NE(real.backend(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return real.backend()->duration() > 0; }, 10000));
  EXPECT_NEAR(static_cast<double>(real.backend()->duration()), 2000.0, 100.0);
  QTest::qWait(1000); // let it play for a while: a renderer without a device fails here
  real.TimerPlayTimer();
  real.VrMediaButton3Click();
  EXPECT_EQ(real.findChild<QLabel*>("VrStrEdit1")->text(), "Filename not available");
}

} // namespace
} // namespace vantor::test
