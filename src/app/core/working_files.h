#pragma once
// The cover designer's working files live in the cache folder ($XDG_CACHE_HOME/vantor) and
// are removed when the program ends.

#include <QString>
#include <QStringList>

namespace vantor::app {

QString workingFolder(); // $XDG_CACHE_HOME/vantor, created when missing

// Removed after the main loop ends.
inline const QStringList kQuitWorkingFiles = {"dvdcover.db", "front.jpg", "back.jpg", "temp.jpg"};
// Removed when the launcher closes.
inline const QStringList kCloseWorkingFiles = {"covers.db"};

// Removes those of the names that exist in the folder; missing files are skipped.
void removeWorkingFiles(const QString& folder, const QStringList& names);

} // namespace vantor::app
