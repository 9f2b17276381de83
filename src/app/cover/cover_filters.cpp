/*
 * Applies the designer's filters, effects and background fills to a QImage in place. Per-pixel
 * work first converts the image to Format_RGB32 with toRgb32. eachPixel then maps each pixel on
 * its own, while boxSmooth averages neighbours read from an untouched copy. Mirror and flip use
 * QImage::mirrored, and fillBackground paints over the whole image with QPainter.
 */
#include "app/cover/cover_filters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace vantor::app {

namespace {

// The picture as 32-bit RGB, the one format the loops below read and write.
void toRgb32(QImage& image) {
  if (image.format() != QImage::Format_RGB32) {
    image = image.convertToFormat(QImage::Format_RGB32);
  }
}

// Each output pixel is the integer mean of its 3x3 neighbourhood clipped to the picture. That is 9
// pixels inside, 6 on an edge and 4 at a corner. The result is opaque.
void boxSmooth(QImage& image) {
  toRgb32(image);
  // Reading from a copy keeps pixels already smoothed on this pass from feeding their neighbours.
  const QImage source = image.copy();
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      int r = 0, g = 0, b = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) {
          continue;
        }
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(yy));
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx;
          if (xx < 0 || xx >= w) {
            continue;
          }
          r += qRed(in[xx]);
          g += qGreen(in[xx]);
          b += qBlue(in[xx]);
          ++n;
        }
      }
      // n is never 0 here, because the centre pixel is always counted.
      out[x] = qRgb(r / n, g / n, b / n);
    }
  }
}

// f receives a QRgb and returns its replacement.
template <typename F> void eachPixel(QImage& image, F f) {
  toRgb32(image);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] = f(line[x]);
    }
  }
}

int clamp255(int v) { return std::clamp(v, 0, 255); }

} // namespace

void grayscale(QImage& image) {
  // Grayscale8 removes the colour; the image is converted back so the other operations find RGB32.
  image = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
}

void antiAlias(QImage& image) { boxSmooth(image); }

QStringList effectNames() {
  return {QStringLiteral("Invert"), QStringLiteral("Sepia"), QStringLiteral("Brighten"),
          QStringLiteral("Darken"), QStringLiteral("Blur"),  QStringLiteral("Mirror"),
          QStringLiteral("Flip")};
}

void applyEffect(QImage& image, Effect effect) {
  switch (effect) {
  case Effect::Invert:
    toRgb32(image);
    image.invertPixels();
    break;
  case Effect::Sepia:
    eachPixel(image, [](QRgb p) {
      const int r = qRed(p), g = qGreen(p), b = qBlue(p);
      // The weighted sums can pass 255: white gives 255*1351/1000 = 344 for red, which is clamped
      // to 255.
      return qRgb(clamp255((r * 393 + g * 769 + b * 189) / 1000),
                  clamp255((r * 349 + g * 686 + b * 168) / 1000),
                  clamp255((r * 272 + g * 534 + b * 131) / 1000));
    });
    break;
  case Effect::Brighten:
  case Effect::Darken: {
    // Each channel moves by 32 and is clamped, so 240 becomes 255 when brightened and 20 becomes 0
    // when darkened.
    const int d = effect == Effect::Brighten ? 32 : -32;
    eachPixel(image, [d](QRgb p) {
      return qRgb(clamp255(qRed(p) + d), clamp255(qGreen(p) + d), clamp255(qBlue(p) + d));
    });
    break;
  }
  case Effect::Blur:
    // Each pass smooths the previous result, so three passes reach further than one.
    for (int i = 0; i < 3; ++i) {
      boxSmooth(image);
    }
    break;
  case Effect::Mirror:
    image = image.mirrored(true, false);
    break;
  case Effect::Flip:
    image = image.mirrored(false, true);
    break;
  }
}

void fillBackground(QImage& image, const Background& background) {
  QPainter p(&image);
  const QRectF r = image.rect();
  switch (background.style) {
  case BackgroundStyle::Solid:
    p.fillRect(r, background.first);
    return;
  case BackgroundStyle::Vertical:
  case BackgroundStyle::Horizontal: {
    const bool vertical = background.style == BackgroundStyle::Vertical;
    // Vertical runs from top to bottom and horizontal from left to right, with the first colour at
    // the start.
    QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
    g.setColorAt(0, background.first);
    g.setColorAt(1, background.second);
    p.fillRect(r, g);
    return;
  }
  case BackgroundStyle::Radial: {
    // The radius is half the longer side. The corners lie beyond it and take the second colour
    // under the default pad spread.
    QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2);
    g.setColorAt(0, background.first);
    g.setColorAt(1, background.second);
    p.fillRect(r, g);
    return;
  }
  }
}

} // namespace vantor::app
