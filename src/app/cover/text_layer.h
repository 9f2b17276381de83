#pragma once
// The text layer over the cover: its text, font, colour and angle, its box on the canvas and
// the drags that move it, size it (from the lower-right corner) or rotate it (with Ctrl).
// "Paint" draws it into the picture. Coordinates are canvas pixels.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QImage;
class QPainter;

namespace vantor::app {

class TextLayer {
public:
  static constexpr int kGrip = 10; // the lower-right square that sizes the box

  TextLayer();

  QString text = QStringLiteral("Orvella");
  QFont font;
  QColor color = Qt::black;
  int angle = 0; // degrees, counter-clockwise
  QRect box{20, 20, 160, 48};
  bool visible = false;

  enum class Drag { None, Move, Size, Rotate };
  // What a press at `at` starts (None outside the box).
  Drag hit(QPoint at, bool ctrl) const;
  void beginDrag(QPoint at, bool ctrl);
  void dragTo(QPoint at);
  void endDrag() { drag_ = Drag::None; }
  Drag dragging() const { return drag_; }

  void setPixelSize(int pixels);
  // Draws the text rotated about the box's centre.
  void paint(QPainter& painter) const;
  // "Paint": puts the text into the picture.
  void paintInto(QImage& image) const;

private:
  Drag drag_ = Drag::None;
  QPoint start_;
  QRect startBox_;
  int startAngle_ = 0;
};

} // namespace vantor::app
