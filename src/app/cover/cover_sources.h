#pragma once
// Where covers come from: the cover database's base address (a setting, empty until the user
// gives one: no request is made before), and the public music metadata search and cover art
// archive (VANTOR_MUSICBRAINZ_BASE and VANTOR_COVERART_BASE change them, for tests).

#include <QString>
#include <QUrl>

namespace vantor::app {

QString coverDatabaseBase();
void setCoverDatabaseBase(const QString& base);
// The database file's address under the base; invalid when no base is set.
QUrl coverDatabaseUrl(const QString& file);

QString musicBrainzBase();
QString coverArtBase();

} // namespace vantor::app
