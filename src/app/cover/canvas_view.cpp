/*
 * Shows a CoverCanvas and routes the mouse. A press on the text layer goes to its drag or its
 * context menu; any other left press starts a canvas stroke, and for the airbrush a 100 ms timer
 * keeps spraying until release. The canvas's changed signal fixes the widget to the picture's size
 * and repaints, while text drags call update themselves.
 */
#include "app/cover/canvas_view.h"

#include "app/cover/cover_canvas.h"
#include "app/cover/text_layer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace vantor::app {

CanvasView::CanvasView(CoverCanvas* canvas, TextLayer* layer, QWidget* parent)
    : QWidget(parent), canvas_(canvas), layer_(layer), spray_(new QTimer(this)) {
  setObjectName(QStringLiteral("Art"));
  // The widget is fixed to the picture's size and the picture is drawn over all of it, so Qt need
  // not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
  spray_->setInterval(100);
  connect(spray_, &QTimer::timeout, this, [this] {
    // spray() emits no changed signal, so the view repaints here itself.
    canvas_->spray();
    update();
  });
  connect(canvas_, &CoverCanvas::changed, this, &CanvasView::follow);
  follow();
}

void CanvasView::follow() {
  // The canvas keeps the kind's size exactly.
  setFixedSize(canvas_->image().size());
  update();
}

QSize CanvasView::sizeHint() const { return canvas_->image().size(); }

void CanvasView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, canvas_->shown());
  if (layer_->visible) {
    layer_->paint(p);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(layer_->box.adjusted(0, 0, -1, -1));
    const QRect& b = layer_->box;
    // QRect's right() and bottom() are inclusive, hence the +1: with right() 99, a grip of 6
    // covers x 94 to 99 in the box's bottom-right corner.
    p.fillRect(QRect(b.right() - TextLayer::kGrip + 1, b.bottom() - TextLayer::kGrip + 1, TextLayer::kGrip,
                     TextLayer::kGrip),
               palette().color(QPalette::Highlight));
  }
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  // A hit on the text layer takes the press before any drawing; other buttons do nothing there.
  if (layer_->hit(at, ctrl) != TextLayer::Drag::None) {
    if (event->button() == Qt::RightButton) {
      emit textMenuRequested(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton) {
      layer_->beginDrag(at, ctrl);
    }
    return;
  }
  if (event->button() != Qt::LeftButton) {
    return;
  }
  canvas_->press(at);
  if (canvas_->shape() == Shape::Airbrush) {
    spray_->start();
  }
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (layer_->dragging() != TextLayer::Drag::None) {
    layer_->dragTo(at);
    update();
  } else {
    canvas_->move(at);
  }
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (layer_->dragging() != TextLayer::Drag::None) {
    layer_->dragTo(at);
    layer_->endDrag();
    update();
    return;
  }
  spray_->stop();
  // release() ends the stroke whether or not the timer ran; the timer is stopped first so no burst
  // comes after it.
  canvas_->release(at);
}

} // namespace vantor::app
