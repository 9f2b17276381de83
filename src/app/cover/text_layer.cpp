/*
 * Keeps the text layer's drag state. A press records the mode chosen by hit, together with the box
 * and angle at that moment. Each later mouse position is then applied as an offset from that
 * start, not from the previous move. Painting rotates about the box centre, both on screen and
 * into the picture.
 */
#include "app/cover/text_layer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace vantor::app {

TextLayer::TextLayer() {
  font.setFamily(QStringLiteral("Arial"));
  font.setPixelSize(21);
  font.setBold(true);
}

TextLayer::Drag TextLayer::hit(QPoint at, bool ctrl) const {
  if (!visible || !box.contains(at)) {
    return Drag::None;
  }
  if (ctrl) {
    return Drag::Rotate;
  }
  // The grip is the kGrip by kGrip square just inside the lower-right corner; QRect's right() and
  // bottom() are inclusive, hence the +1.
  const QRect grip(box.right() - kGrip + 1, box.bottom() - kGrip + 1, kGrip, kGrip);
  return grip.contains(at) ? Drag::Size : Drag::Move;
}

void TextLayer::beginDrag(QPoint at, bool ctrl) {
  drag_ = hit(at, ctrl);
  start_ = at;
  startBox_ = box;
  startAngle_ = angle;
}

void TextLayer::dragTo(QPoint at) {
  const QPoint d = at - start_;
  switch (drag_) {
  case Drag::None:
    return;
  case Drag::Move:
    box.moveTopLeft(startBox_.topLeft() + d);
    return;
  case Drag::Size:
    // Neither side drops below twice the grip, 20 pixels, so the grip still fits inside the box.
    box.setSize(QSize(std::max(kGrip * 2, startBox_.width() + d.x()),
                      std::max(kGrip * 2, startBox_.height() + d.y())));
    return;
  case Drag::Rotate:
    // A pixel sideways turns it by a degree; upwards is counter-clockwise.
    angle = ((startAngle_ + d.x() - d.y()) % 360 + 360) % 360;
    return;
  }
}

void TextLayer::setPixelSize(int pixels) { font.setPixelSize(std::clamp(pixels, 4, 400)); }

void TextLayer::paint(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.translate(QRectF(box).center());
  // Negated because QPainter turns clockwise for positive angles, while angle counts
  // counter-clockwise.
  painter.rotate(-angle);
  painter.setFont(font);
  painter.setPen(color);
  const QRectF local(-box.width() / 2.0, -box.height() / 2.0, box.width(), box.height());
  // TextDontClip lets text larger than the box spill outside it instead of being cut off.
  painter.drawText(local, Qt::AlignCenter | Qt::TextDontClip, text);
  painter.restore();
}

void TextLayer::paintInto(QImage& image) const {
  QPainter p(&image);
  paint(p);
}

} // namespace vantor::app
