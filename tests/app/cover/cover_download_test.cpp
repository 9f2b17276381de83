// Cover downloads against a local HTTP server: pictures, errors, the limits on addresses,
// time and size, and the music metadata search followed by the cover art archive, answered
// with recorded replies in the services' documented JSON form.

#include "app/app_test.h"
#include "app/cover/cover_fetch.h"
#include "app/cover/cover_lookup.h"
#include "app/cover/local_http.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace vantor::app {
namespace {

// Encodes a single-colour picture as PNG in memory, so the local server can serve real picture
// bytes of a known size.
QByteArray pngBytes(QSize size, const QColor& color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// network is declared before fetcher, so it is constructed first and is already alive when fetcher
// receives its address.
class CoverDownload : public test::AppTest {
protected:
  // Turns the asynchronous fetch into a blocking call: it waits for finished, then returns the
  // result it carried, or a default result if the wait timed out.
  CoverFetchResult fetch(const QUrl& url, CoverFetch::Expect expect, const QString& saveAs = {}) {
    CoverFetchResult result;
    bool done = false;
    // The lambda captures result and done by reference. That is why the connection is dropped at
    // the end; otherwise a later finished signal would write to locals that no longer exist.
    QObject::connect(&fetcher, &CoverFetch::finished, &fetcher, [&](const CoverFetchResult& r) {
      result = r;
      done = true;
    });
    fetcher.start(url, expect, saveAs);
    // qWaitFor keeps the event loop running for up to 20000 ms, so the network replies and the
    // local server are both served meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    // With no arguments, disconnect removes every connection from fetcher's signals, including the
    // one made above.
    fetcher.disconnect();
    return result;
  }

  test::LocalHttp http;
  QNetworkAccessManager network;
  CoverFetch fetcher{&network};
};

TEST_F(CoverDownload, APictureArrivesAndIsKeptOnlyInTheCacheFolder) {
  http.ok("/covers/front.png", pngBytes({50, 40}, Qt::blue), "image/png");
  const CoverFetchResult r = fetch(http.url("/covers/front.png"), CoverFetch::Expect::Picture, "front.jpg");
  ASSERT_TRUE(r.ok()) << fetchErrorText(r).toStdString();
  EXPECT_EQ(r.picture.size(), QSize(50, 40));
  // The saved copy is expected under cache/vantor with the name passed as saveAs.
  EXPECT_EQ(r.savedTo, QDir(path("cache/vantor")).filePath("front.jpg"));
  EXPECT_TRUE(QFile::exists(r.savedTo));
}

TEST_F(CoverDownload, FailuresAreReportedWithTheirReason) {
  using E = CoverFetchResult::Error;
  http.ok("/page.html", "<html><body>Not a cover</body></html>", "text/html");
  // A redirect to a file: address must be refused, not followed.
  http.redirect("/to-file", "file:///etc/passwd");
  http.redirect("/loop", "/loop");
  http.ok("/big.png", QByteArray(5000, 'x'));
  http.hang("/slow");
  // The limits are tightened so that the 5000-byte reply, the hanging request and the redirect
  // loop each fail quickly.
  fetcher.setLimits({4000, 500, 3});
  const struct {
    QUrl url;
    E error;
  } cases[] = {
      {http.url("/missing.jpg"), E::Http},         {http.url("/page.html"), E::NotPicture},
      {http.url("/to-file"), E::BadAddress},       {http.url("/loop"), E::Redirects},
      {http.url("/big.png"), E::TooLarge},         {http.url("/slow"), E::Timeout},
      {QUrl("file:///etc/passwd"), E::BadAddress}, {QUrl("ftp://127.0.0.1/cover.jpg"), E::BadAddress},
      {QUrl("qrc:/lang/en.txt"), E::BadAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toString().toStdString());
    // Every case uses the same saveAs name, so the check after the loop covers all the refused
    // downloads.
    const CoverFetchResult r = fetch(c.url, CoverFetch::Expect::Picture, "front.jpg");
    EXPECT_EQ(r.error, c.error) << fetchErrorText(r).toStdString();
    EXPECT_FALSE(fetchErrorText(r).isEmpty());
    EXPECT_TRUE(r.picture.isNull());
  }
  // For a missing path, the error text in Text mode includes the HTTP status 404.
  EXPECT_TRUE(fetchErrorText(fetch(http.url("/missing.jpg"), CoverFetch::Expect::Text)).contains("404"));
  // A refused download leaves no working file behind.
  EXPECT_FALSE(QFile::exists(path("cache/vantor/front.jpg")));
  // requests records each path the server received; the passwd path must never reach it.
  EXPECT_FALSE(http.requests.contains("/etc/passwd"));
}

// Recorded in the form the services document: a release search in JSON, then the archive's
// front picture of a release, which answers with a redirect to the picture itself.
TEST_F(CoverDownload, FrontCoverByArtistAndAlbum) {
  // Both service bases point at the local server, so the search and the archive requests are both
  // answered by the routes below.
  qputenv("VANTOR_MUSICBRAINZ_BASE", http.base().toUtf8());
  qputenv("VANTOR_COVERART_BASE", http.base().toUtf8());
  // The third release has an id that would climb out of the archive's path; it must never be
  // requested.
  const QByteArray search = R"({"created":"2024-01-01T00:00:00.000Z","count":2,"offset":0,"releases":[
    {"id":"11111111-2222-3333-4444-555555555555","score":100,"title":"Blue \"Album\"",
     "artist-credit":[{"name":"The Band","artist":{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","name":"The Band"}}]},
    {"id":"66666666-7777-8888-9999-000000000000","score":90,"title":"Blue \"Album\"",
     "artist-credit":[{"name":"The Band"}]},
    {"id":"../../etc/passwd","score":10,"title":"bad id"}]})";
  http.ok("/ws/2/release/", search, "application/json");
  // The best match has no front picture; the second has one.
  http.redirect("/release/66666666-7777-8888-9999-000000000000/front-500", "/img/front-500.png", 307);
  http.ok("/img/front-500.png", pngBytes({500, 500}, Qt::red), "image/png");

  CoverLookup lookup(&network);
  QSignalSpy spy(&lookup, &CoverLookup::finished);
  lookup.find("The Band", "Blue \"Album\"", "front.jpg");
  ASSERT_TRUE(spy.wait(20000));
  // Argument 0 of finished is the picture, and argument 2 is the message text printed when the
  // size check fails.
  const QImage picture = spy.at(0).at(0).value<QImage>();
  EXPECT_EQ(picture.size(), QSize(500, 500)) << spy.at(0).at(2).toString().toStdString();
  EXPECT_TRUE(QFile::exists(path("cache/vantor/front.jpg")));

  // At least four requests: the search, the best match's front (no route answers it), the second
  // match's front, and the redirected picture.
  ASSERT_GE(http.requests.size(), 4);
  const QUrlQuery query(QUrl(http.requests[0]));
  EXPECT_EQ(query.queryItemValue("fmt"), "json");
  // The album's quotation marks are escaped with backslashes inside the quoted release term.
  EXPECT_EQ(query.queryItemValue("query", QUrl::FullyDecoded),
            "artist:\"The Band\" AND release:\"Blue \\\"Album\\\"\"");
  EXPECT_EQ(http.requests[1], "/release/11111111-2222-3333-4444-555555555555/front-500");
  for (const QString& asked : http.requests) {
    EXPECT_FALSE(asked.contains("passwd"));
  }

  // Nothing found: a message, no picture.
  http.ok("/ws/2/release/", R"({"count":0,"offset":0,"releases":[]})", "application/json");
  spy.clear();
  lookup.find("Nobody", "Nothing", "front.jpg");
  ASSERT_TRUE(spy.wait(20000));
  EXPECT_TRUE(spy.at(0).at(0).value<QImage>().isNull());
  EXPECT_FALSE(spy.at(0).at(2).toString().isEmpty());
  // The variables are removed so that later tests use the default service addresses.
  qunsetenv("VANTOR_MUSICBRAINZ_BASE");
  qunsetenv("VANTOR_COVERART_BASE");
}

} // namespace
} // namespace vantor::app
