#pragma once
// A front cover found by artist and album: the music metadata service's release search
// (JSON), then the cover art archive's front picture of each release found, in order, until
// one has a picture. Only ever started by the user.

#include "app/cover/cover_fetch.h"

#include <QObject>
#include <QStringList>

namespace vantor::app {

// The release ids of a release search answer ({"releases": [{"id": ...}, ...]}), best first.
QStringList releaseIds(const QByteArray& json);

class CoverLookup : public QObject {
  Q_OBJECT
public:
  static constexpr int kReleasesTried = 5;
  explicit CoverLookup(QNetworkAccessManager* network, QObject* parent = nullptr);

  void setLimits(const CoverFetch::Limits& limits) { fetch_.setLimits(limits); }
  // `saveAs`: the working file that receives the picture.
  void find(const QString& artist, const QString& album, const QString& saveAs);
  void abort() { fetch_.abort(); }
  bool busy() const { return fetch_.busy(); }

signals:
  // On failure the picture is null and `error` says why (in the current language).
  void finished(const QImage& picture, const QString& savedTo, const QString& error);

private:
  void searched(const CoverFetchResult& result);
  void next();
  void pictured(const CoverFetchResult& result);

  CoverFetch fetch_;
  QStringList releases_;
  QString saveAs_;
  bool searching_ = false;
  CoverFetchResult lastError_;
};

} // namespace vantor::app
