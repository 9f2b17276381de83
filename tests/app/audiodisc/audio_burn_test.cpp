// The music window on a virtual writer: files of every kind dropped, measured, burnt and read
// back; a failed WRITE; the erase of a CD-RW; the checks that refuse a burn before anything is
// sent; the Used Space through Delete, Add and Clear All; and the CD-TEXT edited in the window
// and read back, track at once without it, and a drive that cannot write disc at once; a
// CUE/BIN image burnt as it stands.

#include "app/app_test.h"
#include "app/audiodisc/frm_audio_burn.h"
#include "app/audiodisc/preview_player.h"
#include "app/audiodisc/track_figures.h"
#include "app/audiodisc/track_list.h"
#include "app/drives/drive_services.h"
#include "app/drives/drive_use.h"
#include "app/settings/frm_settings.h"
#include "audiodisc/audio_burner.h"
#include "audiodisc/cd_text.h"
#include "audiodisc/cue_image.h"
#include "drive/scsi_device.h"
#include "peer_tools.h"
#include "platform/speech.h"
#include "vbus/bus_config.h"
#include "vbus/medium_admin.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

class RecordingSpeech final : public platform::Speech {
public:
  void say(const std::string& phrase) override { phrases << QString::fromStdString(phrase); }
  QStringList phrases;
};

// A player that never touches an audio device.
struct SilentBackend final : app::PreviewBackend {
  void open(const QString&) override {}
  void play() override {}
  void stop() override {}
  void seek(qint64) override {}
  void setVolume(float) override {}
  float volume() const override { return 1; }
  qint64 duration() const override { return 0; }
  qint64 position() const override { return 0; }
};

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AudioBurnWindow : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    configureWriter({});
    insert(vbus::MediumKind::CdR80);
    platform::setSpeech(&speech);
  }
  void TearDown() override {
    window.reset();
    settings.reset();
    platform::setSpeech(nullptr);
    AppTest::TearDown();
  }

  fs::path busDir() const { return path("vbus").toStdString(); }
  // One writer that closes, formats and blanks at once, with options of the test's own.
  void configureWriter(const std::vector<std::pair<const char*, const char*>>& options) {
    vbus::BusConfig config;
    vbus::DeviceConfig w = vbus::defaultWriter();
    for (const char* key : {"close-ms", "format-ms", "blank-ms", "blank-full-ms"}) {
      w.set(key, "0");
    }
    for (const auto& [key, value] : options) {
      w.set(key, value);
    }
    config.devices.push_back(w);
    vbus::saveBusConfig(busDir(), config);
  }
  fs::path device() const { return vbus::deviceStateDir(busDir(), vbus::Address{}); }
  void insert(vbus::MediumKind kind, std::optional<vbus::DiscState> state = {},
              std::optional<fs::path> image = {}) {
    vbus::InsertOptions o;
    o.kind = kind;
    o.state = state;
    o.image = std::move(image);
    vbus::insertMedium(device(), o, vbus::Removal::Force);
  }
  std::string medium() const { return vbus::describeMedium(device()); }

  // The settings window and the music window, its drive selected and its disc known.
  void makeWindow() {
    settings = std::make_unique<app::TfrmSettings>();
    app::SettingsValues v = settings->values();
    v.chkAudio = true;
    v.edtSilence = "2000";
    settings->applyValues(v);
    window = std::make_unique<app::TfrmAudioBurn>();
    app::AudioBurnPeers peers;
    peers.drives = &settings->drives();
    peers.values = [s = settings.get()] { return s->values(); };
    peers.selectDriveIndex = [s = settings.get()](int index) { s->selectDriveIndex(index); };
    window->setPeers(peers);
    window->player()->setBackend(std::make_unique<SilentBackend>());
    window->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->discStatus().present() && window->writeModeKnown(); }, 20000))
        << "drive " << window->driveName().toStdString();
    list = window->findChild<app::TrackList*>("ListView1");
  }

  QString label(const char* name) const { return window->findChild<QLabel*>(name)->text(); }
  QLineEdit* edit(const char* name) const { return window->findChild<QLineEdit*>(name); }
  QComboBox* writeMode() const { return window->findChild<QComboBox*>("cbWriteMode"); }

  // Edits a cell of the track list in place: F2 or a double click, the text, Enter.
  void editCell(int row, int column, const QString& text, bool byKey) {
    const QModelIndex index = list->model()->index(row, column);
    if (byKey) {
      list->setCurrentIndex(index.siblingAtColumn(app::TrackList::ColType)); // F2 leads to the title
      QTest::keyClick(list, Qt::Key_F2);
    } else {
      const QPoint at = list->visualRect(index).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    ASSERT_TRUE(list->editing());
    auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(list->currentIndex().column(), column);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the text on its next turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->editing(); }, 5000));
  }

  // The CD-TEXT of the disc in the drive, as the audio reader finds it; nullopt for none.
  std::optional<audiodisc::TCdText> discText() {
    if (cli("load") != 0) {
      return std::nullopt;
    }
    const QString packs = path("packs.cdt");
    QFile::remove(packs);
    const std::string command = VANTOR_BUILD_DIR "/src/cli/vantor-cli audio tracks --save-cd-text '" +
                                packs.toStdString() + "' >'" + path("cli.log").toStdString() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
      return std::nullopt;
    }
    const QByteArray file = readAll(packs);
    const auto bytes = audiodisc::CdTextPacksOfFile(std::vector<uint8_t>(file.begin(), file.end()));
    int badCrc = 0;
    auto text = audiodisc::DecodeCdTextPacks(bytes.data(), bytes.size(), &badCrc);
    EXPECT_EQ(badCrc, 0);
    return text;
  }

  // A drop of local files onto the track list, as a file manager sends it; waits for the rows.
  void drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) {
      urls << QUrl::fromLocalFile(p);
    }
    data.setUrls(urls);
    QWidget* target = list->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->measuring(); }, 60000));
  }

  void click(const char* name) { window->findChild<QToolButton*>(name)->click(); }
  bool waitIdle(int ms = 120000) {
    return QTest::qWaitFor([&] { return !window->busy(); }, ms);
  }
  int rowOf(const QString& path) const {
    for (int i = 0; i < list->count(); ++i) {
      if (list->path(i) == path) {
        return i;
      }
    }
    return -1;
  }
  QString usedSpaceOfRows() const { return app::cdTimeText(app::usedSectors(list->allSectors())); }

  // Files made by ffmpeg at test time; false when ffmpeg failed.
  bool makeAudio(const QString& name, const QString& args, double seconds = 2) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
        " " + args.toStdString() + " '" + path(name).toStdString() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // ffmpeg's own decoding to CD audio.
  QByteArray ffmpegDecoding(const QString& name) {
    const QString out = path(name + QStringLiteral(".pcm"));
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + path(name).toStdString() +
                                "' -ar 44100 -ac 2 -f s16le -c:a pcm_s16le '" + out.toStdString() +
                                "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return readAll(out);
  }
  int cli(const std::string& arguments) {
    const std::string command = VANTOR_BUILD_DIR "/src/cli/vantor-cli " + arguments + " >'" +
                                path("cli.log").toStdString() + "' 2>&1";
    const int rc = std::system(command.c_str());
    if (rc != 0) {
      ADD_FAILURE() << readAll(path("cli.log")).toStdString();
    }
    return rc;
  }

  RecordingSpeech speech;
  std::unique_ptr<app::TfrmSettings> settings;
  std::unique_ptr<app::TfrmAudioBurn> window;
  app::TrackList* list = nullptr;
};

TEST_F(AudioBurnWindow, FourKindsDroppedBurntVerifiedAndReadBackAsFfmpegDecodesThem) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("a.wav", "-ac 2 -ar 44100", 3));
  ASSERT_TRUE(makeAudio("b.mp3", "-ac 2 -ar 44100 -id3v2_version 3 -metadata title=Song", 2.5));
  ASSERT_TRUE(makeAudio("c.ogg", "-ac 2 -ar 48000 -c:a libvorbis", 2));
  ASSERT_TRUE(makeAudio("d.wma", "-ac 2 -c:a wmav2", 2));
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  const QStringList files = {path("a.wav"), path("b.mp3"), path("c.ogg"), path("d.wma")};
  drop(files);
  ASSERT_EQ(list->count(), 4);
  // Rows come as files finish, in the order the files were dropped.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->path(i), files[i]) << i;
  }
  const QStringList types = {"WAV", "MP3", "", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->topLevelItem(i)->text(0), types[i]) << i;
    EXPECT_EQ(list->topLevelItem(i)->text(app::TrackList::ColDuration), app::cdTimeText(list->sectors(i)))
        << i;
  }
  EXPECT_EQ(list->sectors(0), 225u); // 3 s of 44.1 kHz stereo: 225 whole sectors
  EXPECT_EQ(label("lblUsedSpace"), usedSpaceOfRows());

  click("ToolButton1");
  EXPECT_TRUE(window->busy());
  EXPECT_TRUE(window->windowTitle().endsWith(" (Burning in progress)"));
  EXPECT_FALSE(list->isEnabled());
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(label("lblInf"), "- WRITE DONE!");
  EXPECT_EQ(label("lblData"), "Verified: 4 of 4 tracks identical");
  EXPECT_EQ(window->windowTitle(), "Orvella Vantor (CD Audio Burner)");
  EXPECT_TRUE(speech.phrases.contains("Burning Done."));
  EXPECT_EQ(list->count(), 4) << "the rows stay";
  ASSERT_TRUE(QTest::qWaitFor([&] { return medium().find("tray open") != std::string::npos; }, 10000))
      << medium();

  // The tracks as the audio CD reader extracts them, against ffmpeg's decoding of each file.
  ASSERT_EQ(cli("load"), 0);
  const QString out = path("extracted");
  ASSERT_EQ(cli("audio extract '" + out.toStdString() + "'"), 0);
  for (int i = 0; i < 4; ++i) {
    // Named after the track's CD-TEXT title (from the file's tags), "NN - Title.wav", or
    // "TrackNN.wav" for a file without one.
    const QString number = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    const QStringList named =
        QDir(out).entryList({number + " - *.wav", "Track" + number + ".wav"}, QDir::Files);
    ASSERT_EQ(named.size(), 1) << i << " " << QDir(out).entryList(QDir::Files).join(", ").toStdString();
    const QByteArray track = readAll(out + "/" + named.front());
    const QByteArray decoded = ffmpegDecoding(QFileInfo(files[i]).fileName());
    ASSERT_GT(decoded.size(), 0);
    ASSERT_EQ(track.size() - 44, qsizetype(list->sectors(i)) * 2352) << i;
    // The last sector is completed with silence.
    EXPECT_TRUE(track.mid(44, decoded.size()) == decoded) << files[i].toStdString();
    EXPECT_EQ(track.mid(44 + decoded.size()).count('\0'), track.size() - 44 - decoded.size()) << i;
  }
}

TEST_F(AudioBurnWindow, AFailedWriteSaysSoAndNothingElse) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("a.wav", "-ac 2 -ar 44100", 4));
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  drop({path("a.wav")});
  ASSERT_EQ(list->count(), 1);
  vbus::Faults faults;
  faults.failWrite = 2;
  vbus::writeFaults(device(), faults);
  click("ToolButton1");
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(label("lblInf").startsWith("- WRITE DONE FAILED! (")) << label("lblInf").toStdString();
  EXPECT_FALSE(window->statusLines().contains("- WRITE DONE!"));
  EXPECT_FALSE(speech.phrases.contains("Burning Done."));
  EXPECT_TRUE(speech.phrases.contains("Burning failed."));
  // The flush and eject after the burn hold the drive for a moment, then let it go; the disc
  // check that follows leaves the result in place.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app::DriveUse::instance().inUse(window->driveName()); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->discStatus().present(); }, 10000));
  EXPECT_TRUE(label("lblInf").startsWith("- WRITE DONE FAILED! (")) << label("lblInf").toStdString();
  for (const char* b : {"ToolButton1", "ToolButton5", "ToolButton3", "ToolButton2", "ToolButton4"}) {
    EXPECT_TRUE(window->findChild<QToolButton*>(b)->isEnabled()) << b;
  }
}

TEST_F(AudioBurnWindow, ErasesACdRw) {
  const fs::path image = path("session.iso").toStdString();
  std::ofstream(image, std::ios::binary) << std::string(300 * 2048, '\x5a');
  insert(vbus::MediumKind::CdRw80, vbus::DiscState::Closed, image);
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  EXPECT_EQ(window->discStatus().typeName, "CD-RW");
  dialogs.messageAnswers.enqueue(QMessageBox::No);
  click("ToolButton5");
  EXPECT_FALSE(window->busy()) << "No keeps the disc";
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.asked[0].title, "Want to Complete Erase the Disc?");
  EXPECT_EQ(dialogs.asked[0].text, "All Data on the CD will be lost");
  EXPECT_EQ(dialogs.asked[0].defaultButton, QMessageBox::No);
  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  click("ToolButton5");
  EXPECT_EQ(window->work(), app::TfrmAudioBurn::Work::Erasing);
  EXPECT_TRUE(window->statusLines().contains("Erasing Disc"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(label("lblInf"), "Erase Done!");
  EXPECT_NE(medium().find("blank"), std::string::npos) << medium();
}

TEST_F(AudioBurnWindow, TrackCountAndCapacityRefuseBeforeAnyCommand) {
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  const uint32_t free = window->discStatus().freeBlocks;
  ASSERT_GT(free, 0u);
  struct Case {
    const char* what;
    std::vector<uint32_t> tracks;
    QString message;
  };
  // The pause is 2,000 ms: 150 sectors before each track.
  const std::vector<Case> cases = {
      {"100 tracks", std::vector<uint32_t>(100, 75),
       "The list has 100 tracks; an audio CD holds at most 99."},
      {"one sector too long",
       {free - 149},
       QStringLiteral("The tracks and their pauses take %1; the disc has %2 free.")
           .arg(app::cdTimeText(free + 1), app::cdTimeText(free))},
  };
  for (const Case& c : cases) {
    list->clearTracks();
    for (uint32_t s : c.tracks) {
      list->addTrack(path("missing.wav"), audiodisc::akWAV, s);
    }
    vbus::Faults faults;
    faults.failWrite = 1; // any WRITE would show
    vbus::writeFaults(device(), faults);
    dialogs.asked.clear();
    click("ToolButton1");
    EXPECT_FALSE(window->busy()) << c.what;
    ASSERT_EQ(dialogs.asked.size(), 1) << c.what;
    EXPECT_EQ(dialogs.asked[0].text, c.message) << c.what;
    EXPECT_FALSE(app::DriveUse::instance().inUse(window->driveName())) << c.what;
    EXPECT_EQ(vbus::readFaults(device()).failWrite, 1u) << c.what << ": no WRITE was sent";
    EXPECT_NE(medium().find("blank"), std::string::npos) << medium();
  }
  // An empty list says so and starts nothing.
  list->clearTracks();
  dialogs.asked.clear();
  click("ToolButton1");
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.asked[0].text, "No files selected for burning");
}

TEST_F(AudioBurnWindow, UsedSpaceFollowsDeleteAddAndClearAll) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("one.wav", "-ac 2 -ar 44100", 1));
  ASSERT_TRUE(makeAudio("two.wav", "-ac 2 -ar 44100", 2));
  ASSERT_TRUE(makeAudio("three.wav", "-ac 2 -ar 44100", 3));
  QFile junk(path("junk.mp3"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not audio at all");
  junk.close();
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  drop({path("one.wav"), path("two.wav"), path("junk.mp3")});
  ASSERT_EQ(list->count(), 2) << "the file no reader takes gets no row";
  EXPECT_TRUE(window->statusLines().contains("junk.mp3 Failed !!!"));
  EXPECT_EQ(label("lblUsedSpace"), "00:07:00"); // 75 + 150 and 150 + 150 sectors

  list->setCurrentItem(list->topLevelItem(rowOf(path("two.wav"))));
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(label("lblUsedSpace"), "00:03:00");

  dialogs.fileAnswers.enqueue({path("three.wav")});
  window->findChild<QAction*>("Add1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->measuring() && list->count() == 2; }, 30000));
  EXPECT_EQ(label("lblUsedSpace"), "00:08:00");

  window->findChild<QAction*>("ClearAll2")->trigger();
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(label("lblUsedSpace"), "00:00:00");
}

// Many files at once: rows come while the rest are still being measured, in the dropped order,
// and the progress counts them.
TEST_F(AudioBurnWindow, ManyFilesAreMeasuredInParallelAndListedInOrder) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("src.wav", "-ac 2 -ar 44100", 1));
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  ASSERT_TRUE(QDir().mkpath(path("album/cd 1")));
  QStringList files;
  for (int i = 0; i < 30; ++i) {
    files << path(QStringLiteral("album/cd 1/track%1.wav").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_TRUE(QFile::copy(path("src.wav"), files.last()));
  }
  bool rowWhileMeasuring = false;
  int progressMaximum = 0;
  const auto watch = QObject::connect(list, &app::TrackList::tracksChanged, list, [&] {
    rowWhileMeasuring = rowWhileMeasuring || window->measuring();
    progressMaximum = std::max(progressMaximum, window->findChild<QProgressBar*>("PB")->maximum());
  });
  drop({path("album")}); // a folder brings the audio files below it, in name order
  QObject::disconnect(watch);
  ASSERT_EQ(list->count(), 30);
  EXPECT_TRUE(rowWhileMeasuring);
  EXPECT_EQ(progressMaximum, 30);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(list->path(i), files[i]) << i;
  }
  EXPECT_EQ(label("lblUsedSpace"), app::cdTimeText(30 * (75 + 150)));
}

// The album boxes start from the first track's tags and the columns from each file's; what the
// user types (in the boxes, with F2 and with a double click) is what the disc's lead-in holds.
TEST_F(AudioBurnWindow, EditedCdTextIsBurntDiscAtOnceAndReadBack) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("one.mp3",
                        "-ac 2 -ar 44100 -id3v2_version 3 -metadata title='Song One' -metadata artist=Ann "
                        "-metadata album='First Album'",
                        1.5));
  ASSERT_TRUE(makeAudio("two.wav", "-ac 2 -ar 44100", 1));
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  EXPECT_EQ(writeMode()->currentText(), "Disc at once");
  drop({path("one.mp3"), path("two.wav")});
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(edit("edtAlbumTitle")->text(), "First Album");
  EXPECT_EQ(edit("edtAlbumPerformer")->text(), "Ann");
  EXPECT_EQ(list->title(0), "Song One");
  EXPECT_EQ(list->performer(0), "Ann");
  EXPECT_EQ(list->title(1), "");

  // A character ISO 8859-1 lacks is allowed, from a tag or typed, and the status line says how
  // it is written, until the text is gone. Boxes not typed in keep following the first row.
  const QString warning = "Characters CD-TEXT cannot hold (outside ISO 8859-1) will be written as \"?\".";
  ASSERT_TRUE(makeAudio("three.mp3",
                        "-ac 2 -ar 44100 -id3v2_version 3 -metadata title='Ōsaka' -metadata album=Other", 1));
  drop({path("three.mp3")});
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->title(2), QString::fromUtf8("Ōsaka"));
  EXPECT_EQ(label("lblInf"), warning);
  EXPECT_EQ(edit("edtAlbumTitle")->text(), "First Album");
  list->setCurrentItem(list->topLevelItem(2));
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(label("lblInf"), "N/A");
  edit("edtAlbumTitle")->selectAll();
  QTest::keyClicks(edit("edtAlbumTitle"), "Live at ");
  for (const QChar c : QString::fromUtf8("Łódź")) { // keys QTest has no name for
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit("edtAlbumTitle"), &key);
  }
  EXPECT_EQ(label("lblInf"), warning);
  // Escape in a cell gives up the edit and leaves the window open.
  list->setCurrentIndex(list->model()->index(0, app::TrackList::ColTitle));
  QTest::keyClick(list, Qt::Key_F2);
  ASSERT_TRUE(list->editing());
  QTest::keyClicks(QApplication::focusWidget(), "x");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->editing(); }, 5000));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(list->title(0), "Song One");
  ASSERT_NO_FATAL_FAILURE(editCell(1, app::TrackList::ColTitle, "Encore", true));
  ASSERT_NO_FATAL_FAILURE(editCell(1, app::TrackList::ColPerformer, "Bob", false));
  EXPECT_EQ(list->title(1), "Encore");
  EXPECT_EQ(list->performer(1), "Bob");
  // More files later leave typed boxes alone.
  drop({path("three.mp3")});
  EXPECT_EQ(edit("edtAlbumTitle")->text(), QString::fromUtf8("Live at Łódź"));
  list->setCurrentItem(list->topLevelItem(2));
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->count(), 2);

  click("ToolButton1");
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(label("lblInf"), "- WRITE DONE!");
  ASSERT_TRUE(QTest::qWaitFor([&] { return medium().find("tray open") != std::string::npos; }, 10000));
  const auto text = discText();
  ASSERT_TRUE(text.has_value()) << readAll(path("cli.log")).toStdString();
  EXPECT_EQ(text->Album.Title, "Live at ?ód?");
  EXPECT_EQ(text->Album.Performer, "Ann");
  ASSERT_EQ(text->Tracks.size(), 2u);
  EXPECT_EQ(text->Tracks[0].Title, "Song One");
  EXPECT_EQ(text->Tracks[0].Performer, "Ann");
  EXPECT_EQ(text->Tracks[1].Title, "Encore");
  EXPECT_EQ(text->Tracks[1].Performer, "Bob");
}

// Track at once has no lead-in text: the boxes and the columns cannot be edited (their tip says
// why) and the disc carries no CD-TEXT, with no note that texts were dropped.
TEST_F(AudioBurnWindow, TrackAtOnceWritesNoCdText) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("one.mp3", "-ac 2 -ar 44100 -id3v2_version 3 -metadata title=Tagged", 1));
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  drop({path("one.mp3")});
  ASSERT_EQ(list->count(), 1);
  writeMode()->setFocus();
  QTest::keyClick(writeMode(), Qt::Key_Down);
  ASSERT_EQ(window->writeMode(), app::TfrmAudioBurn::WriteMode::TrackAtOnce);
  const QString why = "CD-TEXT is written only disc at once; choose \"Disc at once\" to edit it.";
  for (const char* name : {"edtAlbumTitle", "edtAlbumPerformer"}) {
    EXPECT_FALSE(edit(name)->isEnabled()) << name;
    EXPECT_EQ(edit(name)->toolTip(), why) << name;
  }
  EXPECT_FALSE(window->findChild<QPushButton*>("btnImportText")->isEnabled());
  EXPECT_EQ(list->topLevelItem(0)->toolTip(app::TrackList::ColTitle), why);
  list->setCurrentItem(list->topLevelItem(0));
  QTest::keyClick(list, Qt::Key_F2);
  EXPECT_FALSE(list->editing());

  click("ToolButton1");
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(label("lblInf"), "- WRITE DONE!");
  EXPECT_TRUE(window->kesab().Notes().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return medium().find("tray open") != std::string::npos; }, 10000));
  EXPECT_FALSE(discText().has_value());
  EXPECT_NE(readAll(path("cli.log")).indexOf("the disc has no CD-TEXT"), -1)
      << readAll(path("cli.log")).toStdString();
}

// A writer without session at once: the window shows track at once, cannot be set back, and
// says why; the burn then writes track at once.
TEST_F(AudioBurnWindow, DriveWithoutDiscAtOnceFallsBackAndSaysWhy) {
  ASSERT_TRUE(peer("ffmpeg"));
  ASSERT_TRUE(makeAudio("one.wav", "-ac 2 -ar 44100", 1));
  configureWriter({{"sao", "0"}});
  insert(vbus::MediumKind::CdR80);
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  const QString why = "This drive cannot write the disc in it at once: the tracks are written track at once, "
                      "without CD-TEXT.";
  EXPECT_FALSE(window->offersDiscAtOnce());
  EXPECT_EQ(writeMode()->currentText(), "Track at once");
  EXPECT_FALSE(qobject_cast<QStandardItemModel*>(writeMode()->model())->item(0)->isEnabled());
  EXPECT_EQ(label("lblWriteMode"), why);
  EXPECT_TRUE(window->findChild<QLabel*>("lblWriteMode")->isVisible());
  EXPECT_TRUE(window->statusLines().contains(why));
  EXPECT_FALSE(edit("edtAlbumTitle")->isEnabled());

  drop({path("one.wav")});
  click("ToolButton1");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(label("lblInf"), "- WRITE DONE!");
  EXPECT_TRUE(window->kesab().Notes().empty()) << "the window asked for track at once itself";
}

// The new controls follow the drive box in the Tab order, answer to their Alt+letters and are
// named for a screen reader by their labels.
TEST_F(AudioBurnWindow, TextControlsAreReachedByTabAndNamed) {
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->findChild<QComboBox*>("cbDrives")->setFocus();
  const QStringList chain = {"cbWriteMode", "edtAlbumTitle", "edtAlbumPerformer", "btnImportText",
                             "ListView1"};
  for (const QString& name : chain) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
  }
  const struct {
    const char* widget;
    Qt::Key key;
    QString name;
  } named[] = {{"cbWriteMode", Qt::Key_W, "Write mode:"},
               {"edtAlbumTitle", Qt::Key_T, "Album title:"},
               {"edtAlbumPerformer", Qt::Key_O, "Album performer:"}};
  for (const auto& n : named) {
    auto* w = window->findChild<QWidget*>(n.widget);
    QTest::keyClick(window.get(), n.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w) << n.widget;
    // A combo box's name on Linux is its value: its label is named through the label relation.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty()) << n.widget;
    EXPECT_EQ(labels.front().first->text(QAccessible::Name).remove(u'&'), n.name) << n.widget;
  }
}

// A text sheet names the album and the tracks it gives; rows it does not name keep their tags,
// and a sheet that is no sheet is refused with its line.
TEST_F(AudioBurnWindow, ImportsACdTextSheet) {
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  list->addTrack(path("a.wav"), audiodisc::akWAV, 75, 1, {"Tag A", "Tagger", "Tag Album"});
  list->addTrack(path("b.wav"), audiodisc::akWAV, 75, 2, {"Tag B", "Tagger", ""});
  const QString sheet = path("album.txt");
  {
    QFile f(sheet);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Album Title = Sheet Album\nArtist Name = Sheet Band\nTrack 01 Title = Opening\n");
  }
  dialogs.fileAnswers.enqueue({sheet});
  window->findChild<QPushButton*>("btnImportText")->click();
  EXPECT_EQ(edit("edtAlbumTitle")->text(), "Sheet Album");
  EXPECT_EQ(edit("edtAlbumPerformer")->text(), "Sheet Band");
  EXPECT_EQ(list->title(0), "Opening");
  EXPECT_EQ(list->performer(0), "Tagger");
  EXPECT_EQ(list->title(1), "Tag B");
  EXPECT_EQ(label("lblInf"), "CD-TEXT imported from album.txt for 1 tracks.");

  {
    QFile f(sheet);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("Album Title = Other\nthis is no sheet\n");
  }
  dialogs.asked.clear();
  dialogs.fileAnswers.enqueue({sheet});
  window->findChild<QPushButton*>("btnImportText")->click();
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_EQ(dialogs.asked[0].text, "album.txt cannot be imported: line 2: expected \"Key = Value\"");
  EXPECT_EQ(edit("edtAlbumTitle")->text(), "Sheet Album");
}

// Raw CD samples that differ from sector to sector and from track to track.
QByteArray rawSamples(int sectors, uint32_t seed) {
  QByteArray bytes(sectors * 2352, Qt::Uninitialized);
  uint32_t x = seed;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A CUE/BIN image is burnt as it stands, disc at once: a sheet naming a missing BIN (chosen
// with the tool button) ends with the loader's reason and leaves the disc blank; the image
// itself (dropped alone on the list, and confirmed) is read back with the same samples, its
// pre-gap and its CD-TEXT title, while the list's own rows play no part.
TEST_F(AudioBurnWindow, BurnsACueImageAsItStands) {
  ASSERT_NO_FATAL_FAILURE(makeWindow());
  const QByteArray one = rawSamples(120, 1);
  const QByteArray two = rawSamples(90, 2);
  ASSERT_TRUE(QDir().mkpath(path("img")));
  ASSERT_TRUE(writeBytes(path("img/one.bin"), one));
  ASSERT_TRUE(writeBytes(path("img/two.bin"), two));
  ASSERT_TRUE(writeBytes(path("img/disc.cue"), "TITLE \"Image Album\"\n"
                                               "FILE \"one.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                               "    TITLE \"First Song\"\n    INDEX 01 00:00:00\n"
                                               "FILE \"two.bin\" BINARY\n  TRACK 02 AUDIO\n"
                                               "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"));
  ASSERT_TRUE(writeBytes(path("img/broken.cue"), "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                                 "    INDEX 01 00:00:00\n"));

  auto* button = window->findChild<QToolButton*>("ToolButton6");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Burn C&UE Image...");
  dialogs.fileAnswers.enqueue({path("img/broken.cue")});
  click("ToolButton6");
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(dialogs.fileTitles.contains("Burn CUE Image"));
  EXPECT_TRUE(label("lblInf").startsWith("- WRITE DONE FAILED! (")) << label("lblInf").toStdString();
  EXPECT_TRUE(label("lblInf").contains("gone.bin")) << label("lblInf").toStdString();
  EXPECT_TRUE(speech.phrases.contains("Burning failed."));
  EXPECT_NE(medium().find("blank"), std::string::npos) << medium();
  // The disc check after the failure holds the drive for a moment.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app::DriveUse::instance().inUse(window->driveName()); }, 10000));

  dialogs.asked.clear();
  dialogs.messageAnswers.enqueue(QMessageBox::Yes);
  drop({path("img/disc.cue")});
  ASSERT_EQ(dialogs.asked.size(), 1) << dialogs.asked.last().text.toStdString();
  EXPECT_TRUE(dialogs.asked[0].text.startsWith("Burn this CUE image as it is?"));
  EXPECT_EQ(list->count(), 0) << "the sheet is no track";
  EXPECT_EQ(window->work(), app::TfrmAudioBurn::Work::BurningImage);
  EXPECT_FALSE(window->findChild<QToolButton*>("ToolButton1")->isEnabled());
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(label("lblInf"), "- WRITE DONE!") << window->statusLines().join('\n').toStdString();
  EXPECT_TRUE(window->statusLines().contains("- WRITING THE CUE IMAGE"));
  const auto* pb = window->findChild<QProgressBar*>("PB");
  // Every sector written: both tracks, the pre-gap and the first track's own two seconds.
  EXPECT_EQ(pb->maximum(), 150 + 120 + 150 + 90);
  EXPECT_EQ(pb->value(), pb->maximum());
  EXPECT_EQ(label("lblData"), "00:06:60 of 00:06:60 written");
  ASSERT_TRUE(QTest::qWaitFor([&] { return medium().find("tray open") != std::string::npos; }, 10000))
      << medium();

  ASSERT_EQ(cli("load"), 0);
  drive::TSCSIDevice reader;
  ASSERT_FALSE(reader.DeviceList.empty());
  reader.SelectDevice(reader.DeviceList.front());
  const std::atomic<bool> abort{false};
  ASSERT_TRUE(QDir().mkpath(path("back")));
  const std::string back = path("back/disc.cue").toStdString();
  ASSERT_EQ(audiodisc::ReadCueImage(reader, back, false, abort, {}), "");
  const audiodisc::TCueImage image = audiodisc::LoadCueImage(back);
  ASSERT_TRUE(image.Ok()) << image.Error;
  ASSERT_EQ(image.Tracks.size(), 2u);
  const QByteArray bin = readAll(path("back/disc.bin"));
  const QList<QByteArray> sent = {one, two};
  for (size_t i = 0; i < 2; ++i) {
    const audiodisc::TCueImageTrack& t = image.Tracks[i];
    EXPECT_TRUE(t.Audio) << i;
    ASSERT_EQ(qsizetype(t.Sectors) * 2352, sent[qsizetype(i)].size()) << "no samples lost or added " << i;
    const qsizetype start = qsizetype(t.Offset) + qsizetype(t.FilePreGap) * 2352;
    EXPECT_TRUE(bin.mid(start, sent[qsizetype(i)].size()) == sent[qsizetype(i)]) << "the samples " << i;
  }
  EXPECT_EQ(image.Tracks[1].FilePreGap + image.Tracks[1].SilentPreGap, 150u);
  EXPECT_EQ(image.Text.Album.Title, "Image Album");
  ASSERT_GE(image.Text.Tracks.size(), 1u);
  EXPECT_EQ(image.Text.Tracks[0].Title, "First Song");
}

} // namespace
} // namespace vantor::test
