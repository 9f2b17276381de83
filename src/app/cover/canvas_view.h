#pragma once
// The cover canvas on screen: paints the picture (with a shape's preview during a stroke) and
// the text layer's box, and turns the mouse into strokes on the CoverCanvas or drags of the
// text layer. The airbrush sprays every 100 ms while the button is held.

#include <QWidget>

class QTimer;

namespace vantor::app {

class CoverCanvas;
class TextLayer;

class CanvasView final : public QWidget {
  Q_OBJECT
public:
  CanvasView(CoverCanvas* canvas, TextLayer* layer, QWidget* parent = nullptr);
  QSize sizeHint() const override;

signals:
  // A right-click on the text layer.
  void textMenuRequested(const QPoint& globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void follow();

  CoverCanvas* canvas_;
  TextLayer* layer_;
  QTimer* spray_;
};

} // namespace vantor::app
