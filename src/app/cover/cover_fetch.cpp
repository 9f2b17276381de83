/*
 * Downloads one address at a time through QNetworkAccessManager. Redirects are followed by hand,
 * so each hop passes allowedAddress() and counts toward maxRedirects. start() resets the state and
 * arms one timer for the whole chain; get() sends a single request and guards its signals against
 * stale replies. done() sorts the finished reply into a redirect, an error or a body, decodes a
 * picture when asked, and saves the body into the working folder. Every ending goes through
 * finish(), which stops the timer, drops the reply and then emits finished().
 */
#include "app/cover/cover_fetch.h"

#include "app/core/working_files.h"
#include "app/cover/cover_canvas.h"
#include "app/language/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace vantor::app {

namespace {
QString text(const char* key) {
  return runtimeText(QStringLiteral("TfrmCover"), QString::fromLatin1(key), PolishRule::Translated);
}
} // namespace

bool allowedAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Errors that carry a detail (the address, status, reason or path) fill %1. The last return covers
// values outside the enum.
QString fetchErrorText(const CoverFetchResult& r) {
  using E = CoverFetchResult::Error;
  switch (r.error) {
  case E::None:
    return {};
  case E::BadAddress:
    return text("rt.badAddress").arg(r.detail);
  case E::Http:
    return text("rt.httpError").arg(r.detail);
  case E::Network:
    return text("rt.networkError").arg(r.detail);
  case E::Timeout:
    return text("rt.timeout");
  case E::TooLarge:
    return text("rt.tooLarge");
  case E::NotPicture:
    return text("rt.notPicture");
  case E::Redirects:
    return text("rt.redirects");
  case E::CannotSave:
    return text("rt.cannotSave").arg(r.detail);
  case E::Aborted:
    return text("rt.aborted");
  }
  return {};
}

CoverFetch::CoverFetch(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), network_(network), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  // A timeout fails the whole fetch, redirects included, because the timer is armed only in
  // start().
  connect(timer_, &QTimer::timeout, this, [this] { fail(CoverFetchResult::Error::Timeout, {}); });
}

CoverFetch::~CoverFetch() {
  if (reply_) {
    // Disconnecting before the abort keeps the reply's late signals from reaching an object that
    // is being destroyed.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void CoverFetch::start(const QUrl& url, Expect expect, const QString& saveAs) {
  // A fetch still running ends with Aborted first, so its caller gets its finished() before the
  // new fetch begins.
  abort();
  expect_ = expect;
  saveAs_ = saveAs;
  body_.clear();
  redirects_ = 0;
  if (!allowedAddress(url)) {
    // Reported from the event loop like every other end, so callers see one order of events.
    CoverFetchResult r;
    r.error = CoverFetchResult::Error::BadAddress;
    r.detail = url.toDisplayString();
    // reply_ stays null here, so busy() is false while this queued signal waits.
    QMetaObject::invokeMethod(
        this, [this, r] { emit finished(r); }, Qt::QueuedConnection);
    return;
  }
  // With the default 30000 ms, every hop together must finish within 30 seconds.
  timer_->start(limits_.timeoutMs);
  get(url);
}

// One request; a redirect comes back to done(), which checks it and asks for its target,
// so that every hop passes the same checks and counts against the same limits.
void CoverFetch::get(const QUrl& url) {
  QNetworkRequest request(url);
  // Manual policy makes a 3xx reach done(), where the target is checked.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("vantor/%1 ( cover designer )")
                                                          .arg(QCoreApplication::applicationVersion()));
  reply_ = network_->get(request);
  // Each lambda keeps its own reply and compares it with reply_. Signals from a reply that has
  // been replaced or dropped are then ignored.
  QNetworkReply* reply = reply_;
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    if (reply != reply_) {
      return;
    }
    body_ += reply->readAll();
    // The limit is checked as data arrives. With the default 16 MiB, the fetch stops once the body
    // passes 16,777,216 bytes, not at its end.
    if (body_.size() > limits_.maxBytes) {
      fail(CoverFetchResult::Error::TooLarge, {});
    }
  });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
    // A declared Content-Length over the limit is refused before any body is read.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (reply == reply_ && length.isValid() && length.toLongLong() > limits_.maxBytes) {
      fail(CoverFetchResult::Error::TooLarge, {});
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    if (reply == reply_) {
      done();
    }
  });
}

void CoverFetch::abort() {
  // With nothing pending, nothing is emitted.
  if (reply_) {
    fail(CoverFetchResult::Error::Aborted, {});
  }
}

void CoverFetch::fail(CoverFetchResult::Error error, const QString& detail) {
  CoverFetchResult r;
  r.error = error;
  r.detail = detail;
  finish(r);
}

void CoverFetch::finish(CoverFetchResult result) {
  timer_->stop();
  if (QNetworkReply* reply = reply_) {
    // reply_ is cleared before abort(), so any signal the abort raises fails the guards. The
    // signal is emitted last, so a slot that calls start() again begins from a clean state.
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  body_.clear();
  emit finished(result);
}

void CoverFetch::done() {
  QNetworkReply* reply = reply_;
  // Picks up the bytes that arrived after the last readyRead.
  body_ += reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
  // Falls back to the raw Location header when Qt gave no redirection target.
  if (!target.isValid() && reply->hasRawHeader("Location")) {
    target = QUrl::fromEncoded(reply->rawHeader("Location"));
  }
  if (status >= 300 && status < 400 && target.isValid()) {
    // A redirect: followed only to http(s), and only so many times.
    const QUrl resolved = reply->url().resolved(target);
    if (!allowedAddress(resolved)) {
      fail(CoverFetchResult::Error::BadAddress, resolved.toDisplayString());
    } else if (++redirects_ > limits_.maxRedirects) {
      fail(CoverFetchResult::Error::Redirects, resolved.toDisplayString());
    } else {
      // The hop's reply is dropped without ending the fetch, and its body is discarded. The timer
      // keeps running.
      reply_ = nullptr;
      reply->disconnect(this);
      reply->deleteLater();
      body_.clear();
      get(resolved);
    }
    return;
  }
  // A 3xx without a usable target also ends up here, as an Http error.
  if (reply->error() != QNetworkReply::NoError || status >= 300) {
    if (status >= 300) {
      fail(CoverFetchResult::Error::Http,
           QStringLiteral("%1 %2").arg(status).arg(
               reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    } else if (reply->error() == QNetworkReply::TooManyRedirectsError) {
      fail(CoverFetchResult::Error::Redirects, {});
    } else {
      fail(CoverFetchResult::Error::Network, reply->errorString());
    }
    return;
  }
  // Catches bytes added by the final readAll() above.
  if (body_.size() > limits_.maxBytes) {
    fail(CoverFetchResult::Error::TooLarge, {});
    return;
  }
  CoverFetchResult r;
  r.body = body_;
  if (expect_ == Expect::Picture) {
    QString why;
    r.picture = readPicture(r.body, &why);
    // A null image counts as "not a picture", and `why` becomes the detail.
    if (r.picture.isNull()) {
      fail(CoverFetchResult::Error::NotPicture, why);
      return;
    }
  }
  if (!saveAs_.isEmpty()) {
    const QString folder = workingFolder();
    const QString path = QDir(folder).filePath(saveAs_);
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any earlier file in place. An empty working folder is refused.
    QSaveFile file(path);
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(r.body) != r.body.size() ||
        !file.commit()) {
      fail(CoverFetchResult::Error::CannotSave, path);
      return;
    }
    r.savedTo = path;
  }
  finish(r);
}

} // namespace vantor::app
