#pragma once
// What a file's tags say of a track, as the music window's list keeps it: the CD-TEXT title
// and performer it starts from, and the album the window's album boxes may take.

#include <QString>

namespace vantor::app {

struct TrackTags {
  QString title;
  QString performer;
  QString album;
};

} // namespace vantor::app
