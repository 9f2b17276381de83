/*
 * Takes the music window's screenshots. It selects the drive and folder named in the environment
 * and loads the tracks. For each language code it saves the list and, when an MP3 is found, the
 * player. Then, in the first language, it starts a burn, saves it under way, saves it again once
 * it has ended, and switches back to the drive selected before. A missing variable, a busy window
 * or no codes returns true with no picture. Every save is attempted, and the result is false if
 * any one failed.
 */
#include "app/screenshots/audio_burn_screenshots.h"

#include "app/audiodisc/frm_audio_burn.h"
#include "app/audiodisc/preview_player.h"
#include "app/audiodisc/track_list.h"
#include "app/language/language.h"
#include "app/screenshots/screenshot_wait.h"
#include "app/widgets/file_browser.h"
#include "audiodisc/audio_burner.h"

#include <QDirIterator>

#include <optional>

namespace vantor::app {

namespace {

using shots::runUntil;

void settle(int ms = 1200) { shots::settle(ms); }

// Searches all languages for the one whose code equals code exactly. An unknown code gives
// nullopt, and callers then keep the current language.
std::optional<Language> languageOfCode(const QString& code) {
  for (int i = 0; i < kLanguageCount; ++i) {
    if (code == QLatin1String(languageInfo(*languageFromIndex(i)).code)) {
      return languageFromIndex(i);
    }
  }
  return std::nullopt;
}

} // namespace

bool audioBurnScreenshots(TfrmAudioBurn& window, const std::function<bool(const QString& name)>& save,
                          const QStringList& codes) {
  const QString folder = qEnvironmentVariable("VANTOR_SCREENSHOT_MUSIC");
  const QString drive = qEnvironmentVariable("VANTOR_SCREENSHOT_MUSIC_DRIVE");
  if (folder.isEmpty() || drive.isEmpty() || window.busy() || codes.isEmpty()) {
    return true;
  }
  const QString name = window.objectName();
  const QString before = window.driveName();
  window.selectDrive(drive);
  // The result of runUntil is ignored, so after 30 s without the drive or a disc the steps go on
  // regardless.
  runUntil([&] { return window.driveName() == drive && window.discStatus().present(); }, 30000);
  window.ToolButton3Click();
  window.addFiles({folder});
  runUntil([&] { return !window.measuring(); }, 120000);
  // The live take has no tags: its texts as a user types them into the list.
  if (auto* list = window.findChild<TrackList*>(QStringLiteral("ListView1"))) {
    for (int row = 0; row < list->count(); ++row) {
      if (list->title(row).isEmpty()) {
        list->setTexts(row, QStringLiteral("Live Take (Encore)"), QStringLiteral("The Harbour Lights"));
      }
    }
  }
  QString mp3;
  QDirIterator it(folder, {QStringLiteral("*.mp3")}, QDir::Files, QDirIterator::Subdirectories);
  if (it.hasNext()) {
    mp3 = it.next();
  }
  bool ok = true;
  for (const QString& code : codes) {
    if (const auto language = languageOfCode(code)) {
      CurrentLanguage::instance().select(*language);
    }
    settle();
    // save is called before the && so it still runs after an earlier failure; ok only remembers
    // that one failed.
    ok = save(name + QStringLiteral("-list-") + code) && ok;
    if (!mp3.isEmpty()) {
      window.browser()->showFolder(QFileInfo(mp3).path());
      window.player()->play(mp3);
      settle(1500);
      window.player()->TimerPlayTimer();
      ok = save(name + QStringLiteral("-player-") + code) && ok;
      window.player()->VrMediaButton3Click();
    }
  }
  const QString first = codes.first();
  if (const auto language = languageOfCode(first)) {
    CurrentLanguage::instance().select(*language);
  }
  window.ToolButton1Click();
  // Waits until more than 3000 sectors are written, so the picture shows progress, or until the
  // burn stops early.
  runUntil([&] { return !window.busy() || window.kesab().WrittenSectors() > 3000; }, 60000);
  settle();
  ok = save(name + QStringLiteral("-burning-") + first) && ok;
  runUntil([&] { return !window.busy(); }, 300000);
  settle();
  ok = save(name + QStringLiteral("-failed-") + first) && ok;
  // The other windows' pictures show the program's first writer again.
  if (!before.isEmpty()) {
    window.selectDrive(before);
    runUntil([&] { return window.driveName() == before; }, 30000);
  }
  return ok;
}

} // namespace vantor::app
