/*
 * Paints a fixed-height strip: a horizontal blue gradient, a bold title at 1.8 times the widget
 * font, and a subtitle in the widget font beneath it. sizeHint measures the same two fonts, so the
 * strip is tall and wide enough for both lines.
 */
#include "app/launcher/banner.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace vantor::app {

namespace {
QFont titleFont(const QFont& base) {
  QFont f = base;
  f.setPointSizeF(base.pointSizeF() * 1.8);
  f.setBold(true);
  return f;
}
} // namespace

Banner::Banner(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize Banner::sizeHint() const {
  const QFontMetrics big(titleFont(font()));
  const QFontMetrics small(font());
  // Adds a 20 px margin each side and 20 px of height; e.g. a 300 px title over a 200 px subtitle
  // asks for 340 px width.
  const int w = qMax(big.horizontalAdvance(title_), small.horizontalAdvance(subtitle_)) + 40;
  return {w, big.height() + small.height() + 20};
}

void Banner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(0, 0, width(), 0);
  g.setColorAt(0, QColor(0x10, 0x2a, 0x6b));
  g.setColorAt(1, QColor(0x3a, 0x8e, 0xd8));
  p.fillRect(rect(), g);
  p.setPen(Qt::white);
  const QFont big = titleFont(font());
  const QFontMetrics bigMetrics(big);
  p.setFont(big);
  // The title box starts 20 px in and 8 px down; the subtitle box sits directly below it.
  p.drawText(QRect(20, 8, width() - 30, bigMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
  p.setFont(font());
  p.drawText(QRect(20, 8 + bigMetrics.height(), width() - 30, QFontMetrics(font()).height()),
             Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
}

} // namespace vantor::app
