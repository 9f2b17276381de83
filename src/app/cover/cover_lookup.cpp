/*
 * Finds a front cover in two stages on one CoverFetch. A JSON release search for the artist and
 * album comes first. Then one picture request goes out per release id, in order, until one
 * succeeds. searching_ tells the shared finished handler which stage answered. next() takes the
 * next id and, once none are left, reports either "no cover" or the last failure that was not an
 * HTTP status.
 */
#include "app/cover/cover_lookup.h"

#include "app/cover/cover_sources.h"
#include "app/language/language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace vantor::app {

QStringList releaseIds(const QByteArray& json) {
  QStringList ids;
  // Input that is not JSON, or lacks "releases", gives an empty array and so no ids.
  const QJsonArray releases =
      QJsonDocument::fromJson(json).object().value(QStringLiteral("releases")).toArray();
  for (const QJsonValue& release : releases) {
    const QString id = release.toObject().value(QStringLiteral("id")).toString();
    // Ids are UUIDs; anything else would not name a release in an address.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F-]{36}$"));
    if (uuid.match(id).hasMatch()) {
      ids << id;
    }
  }
  return ids;
}

CoverLookup::CoverLookup(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), fetch_(network, this) {
  connect(&fetch_, &CoverFetch::finished, this, [this](const CoverFetchResult& r) {
    if (searching_) {
      searched(r);
    } else {
      pictured(r);
    }
  });
}

namespace {
// A search term quoted for the service's query syntax.
QString quoted(QString text) {
  // Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
  // a"b becomes "a\"b".
  text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
  return u'"' + text + u'"';
}
} // namespace

void CoverLookup::find(const QString& artist, const QString& album, const QString& saveAs) {
  saveAs_ = saveAs;
  releases_.clear();
  searching_ = true;
  QUrl url(musicBrainzBase() + QStringLiteral("/ws/2/release/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("query"), QStringLiteral("artist:%1 AND release:%2")
                                                  .arg(quoted(artist.trimmed()), quoted(album.trimmed())));
  query.addQueryItem(QStringLiteral("fmt"), QStringLiteral("json"));
  // The service is asked for at most kReleasesTried results, and searched() trims the list to that
  // count again.
  query.addQueryItem(QStringLiteral("limit"), QString::number(kReleasesTried));
  url.setQuery(query);
  fetch_.start(url, CoverFetch::Expect::Text);
}

void CoverLookup::searched(const CoverFetchResult& result) {
  searching_ = false;
  if (!result.ok()) {
    emit finished({}, {}, fetchErrorText(result));
    return;
  }
  releases_ = releaseIds(result.body).mid(0, kReleasesTried);
  // Resetting the last error keeps a failure from an earlier lookup out of this lookup's message.
  lastError_ = {};
  next();
}

void CoverLookup::next() {
  if (releases_.isEmpty()) {
    const QString error =
        lastError_.ok() || lastError_.error == CoverFetchResult::Error::Http
            ? runtimeText(QStringLiteral("TfrmCover"), QStringLiteral("rt.noCover"), PolishRule::Translated)
            : fetchErrorText(lastError_);
    emit finished({}, {}, error);
    return;
  }
  // Taking from the front keeps the search's best-first order.
  const QString id = releases_.takeFirst();
  fetch_.start(QUrl(coverArtBase() + QStringLiteral("/release/%1/front-500").arg(id)),
               CoverFetch::Expect::Picture, saveAs_);
}

void CoverLookup::pictured(const CoverFetchResult& result) {
  if (result.ok()) {
    emit finished(result.picture, result.savedTo, {});
    return;
  }
  // An abort stops the whole lookup instead of moving on to the next release.
  if (result.error == CoverFetchResult::Error::Aborted) {
    emit finished({}, {}, fetchErrorText(result));
    return;
  }
  lastError_ = result;
  next();
}

} // namespace vantor::app
