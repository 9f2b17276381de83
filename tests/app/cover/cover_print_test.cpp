// Covers printed to PDF are read back with poppler's pdfinfo and pdftoppm: one page of A4 in
// the layout's orientation, the picture's frame where the layout puts it and at the cover's
// real size, nothing near the paper's edge, the disc label 118 mm across with a 41 mm hole.

#include "app/app_test.h"
#include "app/cover/cover_print.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>

namespace vantor::app {
namespace {

// At 150 dpi one pixel is 25.4 / 150 ≈ 0.169 mm, so the 0.5 mm tolerances below allow about three
// pixels.
constexpr int kDpi = 150;
constexpr double kMmPerPixel = 25.4 / kDpi;
// Full green with no red or blue passes isGreen with room to spare, so the printed and rasterised
// frame is still found after colour conversion and smoothing at its edges.
const QColor kGreen(0, 160, 0);

// Waits at most 60 s and returns stdout followed by stderr, so a caller can look for a message
// whichever stream carries it; exitCode is filled only when asked for.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  if (exitCode) {
    *exitCode = p.exitCode();
  }
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// What pdfinfo reports (page count, first page size in points) plus the page rendered by pdftoppm.
struct PdfPage {
  int pages = 0;
  QSizeF points;
  QImage image;
};

PdfPage readPdf(const QString& pdf) {
  PdfPage page;
  const QString info = run(QStringLiteral("pdfinfo"), {pdf});
  // If pdfinfo prints no "Pages:" line, the empty capture converts to 0, which fails the one-page
  // check.
  page.pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
  const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
  page.points = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
  // With -singlefile, pdftoppm writes exactly stem + ".ppm", with no page number, so the file name
  // is known in advance.
  const QString stem = pdf + QStringLiteral(".page");
  run(QStringLiteral("pdftoppm"),
      {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-singlefile"), pdf, stem});
  // A failed render leaves a null image, which the tests assert against before measuring.
  page.image = QImage(stem + QStringLiteral(".ppm"));
  return page;
}

// Thresholds loose enough for JPEG and anti-aliased green but tight enough to reject black, white
// and grey ink.
bool isGreen(QRgb p) { return qGreen(p) > 110 && qRed(p) < 60 && qBlue(p) < 60; }

// The green frame in millimetres.
QRectF greenBox(const QImage& image) {
  // The bounds start inverted so the first green pixel sets all four. With no green at all, right
  // stays -1 and the width comes out zero or negative, failing every size check.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    // Reads each row as 32-bit pixels, so the image must be in a 32-bit format.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (isGreen(line[x])) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // The +1 counts both end pixels: green from x = 100 to x = 808 is 709 px × 0.169 ≈ 120.0 mm.
  return QRectF(left * kMmPerPixel, top * kMmPerPixel, (right - left + 1) * kMmPerPixel,
                (bottom - top + 1) * kMmPerPixel);
}

// The distance of the nearest ink from the paper's edge, in millimetres.
double inkMargin(const QImage& image) {
  // Starts at the larger side so that a blank page gives the largest possible margin. Ink is
  // anything darker than grey 200, which includes kGreen (gray 80).
  int margin = std::max(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(line[x]) < 200) {
        // Distance to the nearest of the four edges; the right and bottom ones count from the last
        // pixel, width - 1 and height - 1.
        margin = std::min({margin, x, y, image.width() - 1 - x, image.height() - 1 - y});
      }
    }
  }
  return margin * kMmPerPixel;
}

class CoverPrint : public test::AppTest {
protected:
  // The whole canvas is green, so the green extent on paper is the printed size of the entire
  // picture.
  QImage green(CoverKind kind) {
    QImage picture(kindInfo(kind).canvas, QImage::Format_RGB32);
    picture.fill(kGreen);
    return picture;
  }
};

TEST_F(CoverPrint, EveryKindPrintsItsFrameAtRealSizeOnOnePage) {
  // points is the expected paper in points; printed is the frame's expected size in mm. For the
  // disc label it is the ring's outer diameter.
  const struct {
    CoverKind kind;
    QSizeF points; // A4 portrait or landscape
    QSizeF printed;
  } cases[] = {
      {CoverKind::CdFront, {595.276, 841.89}, {120.12, 120.12}},
      {CoverKind::CdBack, {595.276, 841.89}, {150.02, 117.47}},
      {CoverKind::DvdFront, {841.89, 595.276}, {273.00, 183.09}},
      {CoverKind::CdDvd, {595.276, 841.89}, {118.0, 118.0}},
  };
  for (const auto& c : cases) {
    // Tags every failure in this iteration with the kind's option name.
    SCOPED_TRACE(kindInfo(c.kind).option);
    const QString pdf = path(QString::fromLatin1(kindInfo(c.kind).option) + QStringLiteral(".pdf"));
    QString error;
    ASSERT_TRUE(printCoverToPdf(pdf, green(c.kind), c.kind, &error)) << error.toStdString();
    const PdfPage page = readPdf(pdf);
    EXPECT_EQ(page.pages, 1);
    EXPECT_NEAR(page.points.width(), c.points.width(), 1);
    EXPECT_NEAR(page.points.height(), c.points.height(), 1);
    ASSERT_FALSE(page.image.isNull());
    const QRectF frame = greenBox(page.image);
    // Position comes from the layout, but size is checked against fixed millimetres, so a layout
    // that changes its frame size still fails here.
    const QRectF expected = coverLayout(c.kind).frame;
    EXPECT_NEAR(frame.left(), expected.left(), 0.5);
    EXPECT_NEAR(frame.top(), expected.top(), 0.5);
    EXPECT_NEAR(frame.width(), c.printed.width(), 0.5);
    EXPECT_NEAR(frame.height(), c.printed.height(), 0.5);
    // Title, crop marks and all: nothing a printer's unprintable edge would cut.
    EXPECT_GE(inkMargin(page.image), 4.0);
  }
}

TEST_F(CoverPrint, TheDiscLabelIsARingOf118MmWithA41MmHole) {
  const QString pdf = path(QStringLiteral("label.pdf"));
  ASSERT_TRUE(printCoverToPdf(pdf, green(CoverKind::CdDvd), CoverKind::CdDvd, nullptr));
  const QImage image = readPdf(pdf).image;
  const QRectF frame = coverLayout(CoverKind::CdDvd).frame;
  // The frame is in millimetres from the page's top-left, the same origin as the raster, so
  // dividing by kMmPerPixel gives the pixel row through the disc's centre.
  const int row = qRound(frame.center().y() / kMmPerPixel);
  QList<int> edges; // where green starts and ends along the centre row
  bool inside = false;
  // Records each x where the row switches between green and not green.
  for (int x = 0; x < image.width(); ++x) {
    const bool g = isGreen(image.pixel(x, row));
    if (g != inside) {
      edges << x;
      inside = g;
    }
  }
  // A ring seen across its centre switches four times: into the ring, into the hole, out of the
  // hole, out of the ring. Stray green or a filled hole changes the count.
  ASSERT_EQ(edges.size(), 4); // ring, hole, ring
  // 118 mm is about 697 px; the hole's 41 mm is about 242 px.
  EXPECT_NEAR((edges[3] - edges[0]) * kMmPerPixel, 118.0, 0.5);
  EXPECT_NEAR((edges[2] - edges[1]) * kMmPerPixel, 41.0, 0.5);
  // The corners of the square around the disc stay blank.
  EXPECT_FALSE(
      isGreen(image.pixel(qRound(frame.left() / kMmPerPixel) + 5, qRound(frame.top() / kMmPerPixel) + 5)));
}

TEST_F(CoverPrint, TheCommandLinePrintsWithoutADisplay) {
  // A 340×340 picture must still print at cd-back's real width of 150.02 mm, so the command scales
  // the picture to the kind.
  QImage picture(340, 340, QImage::Format_RGB32);
  picture.fill(kGreen);
  ASSERT_TRUE(picture.save(path("cover.png")));
  const QString vantor = QStringLiteral(VANTOR_BUILD_DIR "/src/app/vantor");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without DISPLAY or QT_QPA_PLATFORM, the binary must choose a platform that needs no display.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  p.setProcessEnvironment(env);
  p.start(vantor, {"--print-cover", path("cover.png"), "--kind", "cd-back", "-o", path("back.pdf")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const PdfPage page = readPdf(path("back.pdf"));
  EXPECT_EQ(page.pages, 1);
  EXPECT_NEAR(greenBox(page.image).width(), 150.02, 0.5);

  // An unknown kind exits with 2 and prints the accepted kinds.
  int code = 0;
  const QString out =
      run(vantor, {"--print-cover", path("cover.png"), "--kind", "poster", "-o", path("x.pdf")}, &code);
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(out.contains("cd-front|cd-back|dvd-front|disc-label"));
  // An unreadable picture exits with 1 and leaves no PDF behind.
  run(vantor, {"--print-cover", path("missing.png"), "--kind", "cd-front", "-o", path("y.pdf")}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(QFile::exists(path("y.pdf")));
}

} // namespace
} // namespace vantor::app
