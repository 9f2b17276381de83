#pragma once
// The cover picture and the drawing on it, apart from any widget: the kind's fixed size, the
// tools (shapes, free hand, airbrush), pens and colours, the last steps to undo, loading and
// saving pictures. The window's canvas view forwards mouse strokes here and paints image().

#include "app/cover/cover_filters.h"
#include "app/cover/cover_kind.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace vantor::app {

enum class Shape { FreeHand, Line, Ellipse, Rectangle, RoundRect, Triangle, Star, Arrow, Airbrush };

// The names the shape box lists, in the order of Shape.
QStringList shapeNames();
std::optional<Shape> shapeFromName(const QString& name);

// What a save writes: the file (the filter's extension appended to a name without a known
// one) and the format.
struct SaveTarget {
  QString path;
  QByteArray format; // "JPEG", "BMP", "PNG"
};
// `filter` is the save dialog's chosen filter ("JPEG pictures (*.jpg *.jpeg)"); its first
// pattern gives the extension for a name without a known one (".jpg" when it gives none).
SaveTarget saveTarget(const QString& path, const QString& filter);

class CoverCanvas : public QObject {
  Q_OBJECT
public:
  static constexpr int kUndoSteps = 20;
  // Pictures larger than this (in megabytes decoded) are refused rather than allocated.
  static constexpr int kDecodeLimitMb = 256;

  explicit CoverCanvas(QObject* parent = nullptr);

  const QImage& image() const { return image_; }
  CoverKind kind() const { return kind_; }
  // Clears to white and takes the kind's size.
  void setKind(CoverKind kind);
  // "New": white, solid pen, clear brush. Kept for undo.
  void clear();

  // Tools.
  void setShape(Shape shape) { shape_ = shape; }
  Shape shape() const { return shape_; }
  void setPenWidth(int width) { penWidth_ = width; } // 0: no pen ("none")
  int penWidth() const { return penWidth_; }
  void setForeColor(const QColor& c) { fore_ = c; }
  QColor foreColor() const { return fore_; }
  // A valid colour fills the closed shapes; an invalid one leaves them open.
  void setBackColor(const QColor& c) { back_ = c; }
  QColor backColor() const { return back_; }
  void setAirbrushColor(const QColor& c) { airColor_ = c; }
  QColor airbrushColor() const { return airColor_; }
  void setAirbrushIntensity(int dots) { airIntensity_ = dots; } // dots per spray
  int airbrushIntensity() const { return airIntensity_; }
  void setAirbrushSize(int diameter) { airSize_ = diameter; }
  int airbrushSize() const { return airSize_; }

  // A stroke: press, moves, release. The shape tools show a preview until the release.
  void press(QPoint at);
  void move(QPoint at);
  void release(QPoint at);
  bool stroking() const { return stroking_; }
  // One burst of the airbrush at the last stroke point (the view calls it on a timer while
  // the button is held).
  void spray();
  // The picture as shown during a stroke (with the shape's preview).
  QImage shown() const;

  // Whole-picture work, each one step to undo.
  void filter(const std::function<void(QImage&)>& change);
  // Draws a picture onto the canvas: stretched to the canvas, or at 0,0 in its own size.
  void placePicture(const QImage& picture, bool stretch);

  // Loads a JPEG, BMP or PNG file (by its contents); false with a reason when it cannot.
  bool load(const QString& path, bool stretch, QString* error);
  // Saves under saveTarget(path, filter); the path written goes to `written`.
  bool save(const QString& path, const QString& filter, QString* written, QString* error) const;

  bool canUndo() const { return !undo_.empty(); }
  void undo();

signals:
  void changed();

private:
  void remember();
  void drawShape(QImage& target, QPoint from, QPoint to) const;

  QImage image_;
  CoverKind kind_ = CoverKind::CdFront;
  Shape shape_ = Shape::Line;
  int penWidth_ = 1;
  QColor fore_ = Qt::black;
  QColor back_; // invalid: clear brush
  QColor airColor_ = Qt::black;
  int airIntensity_ = 12;
  int airSize_ = 30;
  bool stroking_ = false;
  QPoint from_, last_;
  std::deque<std::pair<QImage, CoverKind>> undo_; // the picture and its kind before each step
};

// Reads a picture file with an allocation limit; a null image and a reason when it cannot.
QImage readPicture(const QString& path, QString* error);
QImage readPicture(const QByteArray& data, QString* error);

} // namespace vantor::app
