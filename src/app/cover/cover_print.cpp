#include "app/cover/cover_print.h"

#include "app/core/web_addresses.h"
#include "app/language/language.h"
#include "app/language/language_table.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

namespace vantor::app {

namespace {

// A4 is 210 x 297 mm. The portrait covers keep the classic places (10 mm margin, a 10.58 mm
// header band, the frame 19.05 mm into the detail band). The DVD cover, 273 x 183.09 mm, does
// not fit a landscape page inside 10 mm margins with its header; it is centred across the
// page and put under a narrow title line so that its crop marks stay on the paper too.
const CoverLayout kLayouts[] = {
    {"QuickRep1", QPageLayout::Portrait, {10 + 33.87, 10 + 10.58 + 19.05, 120.12, 120.12}, 0, true},
    {"QuickRep2", QPageLayout::Portrait, {10 + 16.93, 10 + 10.58 + 19.05, 150.02, 117.47}, 0, true},
    {"QuickRep3", QPageLayout::Landscape, {(297 - 273.00) / 2, 14.0, 273.00, 183.09}, 0, false},
    {"QuickRep4", QPageLayout::Portrait, {(210 - 118.0) / 2, 10 + 10.58 + 19.05, 118.0, 118.0}, 41.0, true},
};

constexpr double kMm = 1.0; // painter units are millimetres

void drawCropMarks(QPainter& p, const QRectF& f) {
  QPen pen(Qt::black, 0.2 * kMm, Qt::DotLine);
  p.setPen(pen);
  const double g = kCropGap, l = kCropLength;
  for (double x : {f.left(), f.right()}) {
    p.drawLine(QPointF(x, f.top() - g - l), QPointF(x, f.top() - g));
    p.drawLine(QPointF(x, f.bottom() + g), QPointF(x, f.bottom() + g + l));
  }
  for (double y : {f.top(), f.bottom()}) {
    p.drawLine(QPointF(f.left() - g - l, y), QPointF(f.left() - g, y));
    p.drawLine(QPointF(f.right() + g, y), QPointF(f.right() + g + l, y));
  }
}

QFont arial(double points, bool bold) {
  QFont f(QStringLiteral("Arial"));
  // Painter units are millimetres: a point is 0.3528 mm.
  f.setPixelSize(qRound(points * 0.3528 * 10)); // set in tenths, scaled below
  f.setBold(bold);
  return f;
}

// Text in millimetre units: fonts are sized in tenths of a millimetre and drawn scaled.
void drawText(QPainter& p, const QRectF& mm, int flags, const QString& text, double points, bool bold,
              const QColor& color) {
  p.save();
  p.scale(0.1, 0.1);
  p.setFont(arial(points, bold));
  p.setPen(color);
  p.drawText(QRectF(mm.x() * 10, mm.y() * 10, mm.width() * 10, mm.height() * 10), flags, text);
  p.restore();
}

QString texts(const char* key) {
  return runtimeText(QStringLiteral("TfrmQRep"), QString::fromLatin1(key), PolishRule::Translated);
}

} // namespace

const CoverLayout& coverLayout(CoverKind kind) { return kLayouts[static_cast<size_t>(kind)]; }

QString layoutTitle(CoverKind kind) {
  static const char* const keys[] = {"rt.front", "rt.back", "rt.dvd", "rt.label"};
  return texts(keys[static_cast<size_t>(kind)]);
}

void paintCoverPage(QPainter& p, const QImage& picture, CoverKind kind) {
  const CoverLayout& layout = coverLayout(kind);
  const bool portrait = layout.orientation == QPageLayout::Portrait;
  const double width = portrait ? 210 : 297;
  const double height = portrait ? 297 : 210;
  const QRectF& f = layout.frame;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);

  // The title band: title on the left, date and time on the right.
  const QLocale locale(QString::fromLatin1(languageInfo(CurrentLanguage::instance().language()).code));
  const QString when = locale.toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  // In the landscape layout the band keeps clear of the crop marks above the frame's corners.
  const QRectF band =
      portrait ? QRectF(10, 10, width - 20, 10.58) : QRectF(f.left() + 6, 4, f.width() - 12, 7);
  drawText(p, band, Qt::AlignLeft | Qt::AlignVCenter, layoutTitle(kind), 12, true, Qt::black);
  drawText(p, band, Qt::AlignRight | Qt::AlignVCenter, when, 10, false, Qt::black);
  const QString created = texts("rt.created");
  if (portrait) {
    drawText(p, QRectF(f.left(), f.bottom() + kCropGap + kCropLength + 2, f.width(), 6), Qt::AlignCenter,
             created, 10, false, Qt::gray);
  } else {
    // No room under the DVD cover: the line sits in the title band.
    drawText(p, band, Qt::AlignHCenter | Qt::AlignVCenter, created, 10, false, Qt::gray);
  }
  if (layout.footer) {
    drawText(p, QRectF(10, height - 10 - 6, width - 20, 6), Qt::AlignCenter,
             texts("rt.contact").arg(webAddress(WebPage::HomePage)), 8, false, Qt::darkGray);
  }

  if (layout.hole > 0) {
    // A round label: the picture stretched over the disc, the hole left blank, the edges drawn
    // thin as cutting lines.
    QPainterPath disc;
    disc.addEllipse(f);
    QPainterPath hole;
    const QPointF c = f.center();
    hole.addEllipse(c, layout.hole / 2, layout.hole / 2);
    p.save();
    p.setClipPath(disc.subtracted(hole));
    p.drawImage(f, picture);
    p.restore();
    p.setPen(QPen(Qt::black, 0.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(f);
    p.drawEllipse(c, layout.hole / 2, layout.hole / 2);
  } else {
    p.drawImage(f, picture);
  }
  drawCropMarks(p, f);
  if (kind == CoverKind::CdBack) {
    // The back inlay folds into the case's two spines: fold lines and their marks.
    p.setPen(QPen(Qt::gray, 0.15, Qt::DotLine));
    for (double x : {f.left() + kSpineWidth, f.right() - kSpineWidth}) {
      p.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
      p.setPen(QPen(Qt::black, 0.2, Qt::DotLine));
      p.drawLine(QPointF(x, f.top() - kCropGap - kCropLength), QPointF(x, f.top() - kCropGap));
      p.drawLine(QPointF(x, f.bottom() + kCropGap), QPointF(x, f.bottom() + kCropGap + kCropLength));
      p.setPen(QPen(Qt::gray, 0.15, Qt::DotLine));
    }
  }
}

bool printCover(QPrinter& printer, const QImage& picture, CoverKind kind) {
  const CoverLayout& layout = coverLayout(kind);
  printer.setFullPage(true);
  printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), layout.orientation, QMarginsF(0, 0, 0, 0),
                                    QPageLayout::Millimeter));
  QPainter p;
  if (!p.begin(&printer)) {
    return false;
  }
  // Millimetres from the paper's corner.
  const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
  const QSizeF mm = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
  p.scale(paper.width() / mm.width(), paper.height() / mm.height());
  paintCoverPage(p, picture, kind);
  return p.end();
}

bool printCoverToPdf(const QString& path, const QImage& picture, CoverKind kind, QString* error) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setCreator(QStringLiteral("Vantor"));
  printer.setDocName(layoutTitle(kind));
  if (!printCover(printer, picture, kind) || !QFileInfo(path).isFile()) {
    if (error) {
      *error = texts("rt.cannotWrite").arg(path);
    }
    return false;
  }
  return true;
}

} // namespace vantor::app
