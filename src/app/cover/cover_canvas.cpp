/*
 * Keeps the cover picture in RGB32 at the kind's canvas size and draws on it. In a stroke (press,
 * move, release), free hand and airbrush paint straight into the image, while the other shapes
 * appear only in shown()'s copy until release draws them. Each change first stores the picture and
 * its kind for undo. Pictures are read under a decode limit and saved in the format named by their
 * extension or the save filter.
 */
#include "app/cover/cover_canvas.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPolygon>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtMath>

#include <tuple>

namespace vantor::app {

QStringList shapeNames() {
  return {QStringLiteral("freehand"),  QStringLiteral("line"),      QStringLiteral("ellipse"),
          QStringLiteral("rectangle"), QStringLiteral("roundrect"), QStringLiteral("triangle"),
          QStringLiteral("star"),      QStringLiteral("arrow"),     QStringLiteral("airbrush")};
}

std::optional<Shape> shapeFromName(const QString& name) {
  const int i = shapeNames().indexOf(name);
  // The index in shapeNames is the Shape value, so both lists must keep the same order; an unknown
  // name gives nullopt.
  return i < 0 ? std::nullopt : std::optional<Shape>(static_cast<Shape>(i));
}

SaveTarget saveTarget(const QString& path, const QString& filter) {
  const QString suffix = QFileInfo(path).suffix().toUpper();
  if (suffix == u"JPG" || suffix == u"JPEG") {
    return {path, "JPEG"};
  }
  if (suffix == u"BMP") {
    return {path, "BMP"};
  }
  if (suffix == u"PNG") {
    return {path, "PNG"};
  }
  // The name has no extension this program writes: take the chosen filter's.
  const auto m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
  const QString ext = m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("jpg");
  return saveTarget(path + u'.' + ext, {});
}

QImage readPicture(const QString& path, QString* error) {
  QImageReader reader(path);
  // An oversized picture fails with a reader error instead of being allocated; auto-transform
  // applies the file's orientation.
  reader.setAllocationLimit(CoverCanvas::kDecodeLimitMb);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull() && error) {
    *error = reader.errorString();
  }
  return image;
}

QImage readPicture(const QByteArray& data, QString* error) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(CoverCanvas::kDecodeLimitMb);
  QImage image = reader.read();
  if (image.isNull() && error) {
    *error = reader.errorString();
  }
  return image;
}

CoverCanvas::CoverCanvas(QObject* parent) : QObject(parent) { setKind(CoverKind::CdFront); }

void CoverCanvas::setKind(CoverKind kind) {
  // The constructor's first call finds a null image and stores nothing for undo.
  if (!image_.isNull()) {
    remember();
  }
  kind_ = kind;
  image_ = QImage(kindInfo(kind).canvas, QImage::Format_RGB32);
  image_.fill(Qt::white);
  emit changed();
}

void CoverCanvas::clear() {
  remember();
  image_.fill(Qt::white);
  // A width of 0 ("none") goes back to 1, so the next shape has a pen.
  penWidth_ = std::max(penWidth_, 1);
  back_ = QColor();
  emit changed();
}

void CoverCanvas::remember() {
  undo_.emplace_back(image_, kind_);
  // Only the last 20 steps are kept, and the oldest drops first.
  while (undo_.size() > static_cast<size_t>(kUndoSteps)) {
    undo_.pop_front();
  }
}

void CoverCanvas::undo() {
  if (undo_.empty()) {
    return;
  }
  // The kind is restored too, because setKind changes the picture's size.
  std::tie(image_, kind_) = undo_.back();
  undo_.pop_back();
  emit changed();
}

void CoverCanvas::press(QPoint at) {
  remember();
  stroking_ = true;
  from_ = last_ = at;
  // The airbrush sprays at once and free hand draws a dot as a zero-length line; the other shapes
  // wait for release.
  if (shape_ == Shape::Airbrush) {
    spray();
  } else if (shape_ == Shape::FreeHand) {
    drawShape(image_, at, at);
  }
  emit changed();
}

void CoverCanvas::move(QPoint at) {
  if (!stroking_) {
    return;
  }
  if (shape_ == Shape::FreeHand) {
    drawShape(image_, last_, at);
  }
  last_ = at;
  if (shape_ == Shape::Airbrush) {
    spray();
  }
  emit changed();
}

void CoverCanvas::release(QPoint at) {
  if (!stroking_) {
    return;
  }
  // The last move paints the final free-hand segment or spray before the stroke ends.
  move(at);
  stroking_ = false;
  if (shape_ != Shape::FreeHand && shape_ != Shape::Airbrush) {
    drawShape(image_, from_, at);
  }
  emit changed();
}

QImage CoverCanvas::shown() const {
  if (!stroking_ || shape_ == Shape::FreeHand || shape_ == Shape::Airbrush) {
    return image_;
  }
  // The preview goes on a copy, so the image stays unchanged until release.
  QImage preview = image_;
  drawShape(preview, from_, last_);
  return preview;
}

void CoverCanvas::spray() {
  QPainter p(&image_);
  p.setPen(QPen(airColor_, 1));
  const double radius = airSize_ / 2.0;
  auto* random = QRandomGenerator::global();
  for (int i = 0; i < airIntensity_; ++i) {
    // Uniform over the disc: the square root keeps the centre from crowding.
    const double r = radius * std::sqrt(random->generateDouble());
    const double a = 2 * M_PI * random->generateDouble();
    p.drawPoint(QPointF(last_.x() + r * std::cos(a), last_.y() + r * std::sin(a)));
  }
}

void CoverCanvas::drawShape(QImage& target, QPoint from, QPoint to) const {
  QPainter p(&target);
  p.setRenderHint(QPainter::Antialiasing, shape_ != Shape::FreeHand);
  if (penWidth_ > 0) {
    p.setPen(QPen(fore_, penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  } else {
    p.setPen(Qt::NoPen);
  }
  p.setBrush(back_.isValid() ? QBrush(back_) : QBrush(Qt::NoBrush));
  const QRect r = QRect(from, to).normalized();
  switch (shape_) {
  case Shape::FreeHand:
  case Shape::Line:
    p.drawLine(from, to);
    break;
  case Shape::Ellipse:
    p.drawEllipse(r);
    break;
  case Shape::Rectangle:
    p.drawRect(r);
    break;
  case Shape::RoundRect:
    p.drawRoundedRect(r, 25, 25, Qt::RelativeSize);
    break;
  case Shape::Triangle:
    p.drawPolygon(QPolygon({QPoint(r.center().x(), r.top()), r.bottomLeft(), r.bottomRight()}));
    break;
  case Shape::Star: {
    QPolygonF star;
    const QPointF c = QRectF(r).center();
    for (int i = 0; i < 10; ++i) {
      // Ten points alternate between the outer (1.0) and inner (0.4) radius, starting at the top
      // (-90°) in 36° steps, scaled to the drag rectangle.
      const double a = -M_PI / 2 + i * M_PI / 5;
      const double k = i % 2 ? 0.4 : 1.0;
      star << QPointF(c.x() + k * r.width() / 2.0 * std::cos(a), c.y() + k * r.height() / 2.0 * std::sin(a));
    }
    p.drawPolygon(star);
    break;
  }
  case Shape::Arrow: {
    p.drawLine(from, to);
    // The line runs back from the tip, so both head strokes start at the tip and fan ±25° from it;
    // their length is max(8, 3 × pen), so a pen of 4 gives 12 px.
    const QLineF line(to, from);
    const double head = std::max(8.0, penWidth_ * 3.0);
    QLineF a = line, b = line;
    a.setLength(head);
    b.setLength(head);
    a.setAngle(line.angle() + 25);
    b.setAngle(line.angle() - 25);
    p.drawLine(a);
    p.drawLine(b);
    break;
  }
  case Shape::Airbrush:
    break;
  }
}

void CoverCanvas::filter(const std::function<void(QImage&)>& change) {
  remember();
  const QSize size = image_.size();
  change(image_);
  // A change that resized the picture is scaled back to the canvas size, and the picture is forced
  // back to RGB32 like every canvas picture.
  if (image_.size() != size) {
    image_ = image_.scaled(size);
  }
  image_ = image_.convertToFormat(QImage::Format_RGB32);
  emit changed();
}

void CoverCanvas::placePicture(const QImage& picture, bool stretch) {
  remember();
  QPainter p(&image_);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (stretch) {
    p.drawImage(image_.rect(), picture);
  } else {
    p.drawImage(QPoint(0, 0), picture);
  }
  p.end();
  emit changed();
}

bool CoverCanvas::load(const QString& path, bool stretch, QString* error) {
  const QImage picture = readPicture(path, error);
  if (picture.isNull()) {
    return false;
  }
  placePicture(picture, stretch);
  return true;
}

bool CoverCanvas::save(const QString& path, const QString& filter, QString* written, QString* error) const {
  const SaveTarget target = saveTarget(path, filter);
  QImageWriter writer(target.path, target.format);
  if (target.format == "JPEG") {
    // JPEG is written at quality 100.
    writer.setQuality(100);
  }
  if (!writer.write(image_)) {
    if (error) {
      *error = writer.errorString();
    }
    return false;
  }
  if (written) {
    *written = target.path;
  }
  return true;
}

} // namespace vantor::app
