#pragma once
// Whole-picture operations of the cover designer: the filters, the effects and the background
// fills. Each changes the picture in place and keeps its size.

#include <QColor>
#include <QImage>
#include <QStringList>

namespace vantor::app {

void grayscale(QImage& image);
// A 3x3 smoothing that softens hard edges.
void antiAlias(QImage& image);

enum class Effect { Invert, Sepia, Brighten, Darken, Blur, Mirror, Flip };
QStringList effectNames(); // in the order of Effect, English; the dialog translates them
void applyEffect(QImage& image, Effect effect);

enum class BackgroundStyle { Solid, Vertical, Horizontal, Radial };
struct Background {
  BackgroundStyle style = BackgroundStyle::Solid;
  QColor first = Qt::white;
  QColor second = Qt::black;
};
void fillBackground(QImage& image, const Background& background);

} // namespace vantor::app
