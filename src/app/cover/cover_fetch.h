#pragma once
// One download of the cover designer: an http or https address (nothing else, redirects
// included), a time limit, a size limit and a bounded number of redirects; a picture is
// decoded with an allocation limit and refused when the body is not one. Everything runs on
// the event loop through QNetworkAccessManager; finished() comes once per start().

#include <QByteArray>
#include <QImage>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTimer;

namespace vantor::app {

struct CoverFetchResult {
  enum class Error {
    None,
    BadAddress,
    Http,
    Network,
    Timeout,
    TooLarge,
    NotPicture,
    Redirects,
    CannotSave,
    Aborted
  };
  Error error = Error::None;
  QString detail; // the address, the HTTP status or the network's reason
  QByteArray body;
  QImage picture;  // for pictures
  QString savedTo; // the working file written, when asked for
  bool ok() const { return error == Error::None; }
};

// The message for a failed download, in the current language.
QString fetchErrorText(const CoverFetchResult& result);
// http and https only.
bool allowedAddress(const QUrl& url);

class CoverFetch : public QObject {
  Q_OBJECT
public:
  enum class Expect { Text, Picture };
  struct Limits {
    qint64 maxBytes = 16 * 1024 * 1024;
    int timeoutMs = 30000;
    int maxRedirects = 5;
  };

  explicit CoverFetch(QNetworkAccessManager* network, QObject* parent = nullptr);
  ~CoverFetch() override;

  void setLimits(const Limits& limits) { limits_ = limits; }
  const Limits& limits() const { return limits_; }
  // `saveAs`: a file name in the working folder that receives the body on success.
  void start(const QUrl& url, Expect expect, const QString& saveAs = {});
  void abort();
  bool busy() const { return reply_ != nullptr; }

signals:
  void finished(const vantor::app::CoverFetchResult& result);

private:
  void get(const QUrl& url);
  void fail(CoverFetchResult::Error error, const QString& detail);
  void done();
  void finish(CoverFetchResult result);

  QNetworkAccessManager* network_;
  QPointer<QNetworkReply> reply_;
  QTimer* timer_;
  Limits limits_;
  Expect expect_ = Expect::Text;
  QString saveAs_;
  QByteArray body_;
  int redirects_ = 0;
};

} // namespace vantor::app
