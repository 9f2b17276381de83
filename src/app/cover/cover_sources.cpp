/*
 * Keeps the cover database's base address in an INI settings file and builds download addresses
 * from it and from two service bases that environment variables can replace. Each call opens the
 * settings file afresh, so a value saved by setCoverDatabaseBase is what the next
 * coverDatabaseBase or coverDatabaseUrl reads.
 */
#include "app/cover/cover_sources.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace vantor::app {

namespace {

// The designer's own settings file beside the program's other settings.
QString settingsFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("vantor/covers.conf"));
}

// Drops every trailing slash, so a base typed as "host//" and one typed as "host" give the same
// addresses once a single slash joins base and file.
QString withoutSlash(QString base) {
  while (base.endsWith(u'/')) {
    base.chop(1);
  }
  return base;
}

} // namespace

QString coverDatabaseBase() {
  QSettings s(settingsFile(), QSettings::IniFormat);
  return s.value(QStringLiteral("Covers/DatabaseAddress")).toString();
}

void setCoverDatabaseBase(const QString& base) {
  QSettings s(settingsFile(), QSettings::IniFormat);
  s.setValue(QStringLiteral("Covers/DatabaseAddress"), base.trimmed());
}

QUrl coverDatabaseUrl(const QString& file) {
  const QString base = withoutSlash(coverDatabaseBase());
  // An unset or blank base yields a default QUrl, which is invalid; callers test for that rather
  // than sending a request.
  if (base.isEmpty()) {
    return {};
  }
  return QUrl(base + u'/' + file);
}

QString musicBrainzBase() {
  return withoutSlash(
      qEnvironmentVariable("VANTOR_MUSICBRAINZ_BASE", QStringLiteral("https://musicbrainz.org")));
}

QString coverArtBase() {
  return withoutSlash(
      qEnvironmentVariable("VANTOR_COVERART_BASE", QStringLiteral("https://coverartarchive.org")));
}

} // namespace vantor::app
