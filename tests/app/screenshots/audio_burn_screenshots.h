#pragma once
// The music window's states for the screenshot tool: a list of tracks against a nearly full
// CD-R and the player showing an MP3 file (in every language asked for), then, in the first
// language, a burn under way and the same burn failed (the screenshot script gives the
// window a virtual writer of its own, with a write fault armed).

#include <QString>
#include <QStringList>

#include <functional>

namespace vantor::app {

class TfrmAudioBurn;

// save(name) saves the window as "<name>.png"; false when a picture could not be saved. The
// tracks are the audio files below $VANTOR_SCREENSHOT_MUSIC, burnt on the drive named by
// $VANTOR_SCREENSHOT_MUSIC_DRIVE. The language is the first of codes afterwards.
bool audioBurnScreenshots(TfrmAudioBurn& window, const std::function<bool(const QString& name)>& save,
                          const QStringList& codes);

} // namespace vantor::app
