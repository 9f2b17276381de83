#include "app/widgets/ex_drag_drop.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace vantor::app {

TExDragDrop::TExDragDrop(QObject* parent) : QObject(parent) {}

TExDragDrop::~TExDragDrop() { setControl(nullptr); }

QWidget* TExDragDrop::target() const {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control_.data())) {
    return area->viewport();
  }
  return control_;
}

void TExDragDrop::setControl(QWidget* control) {
  if (control_ == control) {
    return;
  }
  if (QWidget* old = target()) {
    old->removeEventFilter(this);
    old->setAcceptDrops(controlAcceptedDrops_);
  }
  control_ = control;
  if (QWidget* now = target()) {
    controlAcceptedDrops_ = now->acceptDrops();
    now->setAcceptDrops(true);
    now->installEventFilter(this);
  }
}

namespace {

// A thousand paths take a few milliseconds; more are made in slices of about one frame.
constexpr qsizetype kAtOnce = 1000;
constexpr qint64 kSliceMs = 15;

void appendLocalPath(const QUrl& url, QStringList& paths) {
  if (url.isLocalFile()) {
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) {
      path.chop(1);
    }
    paths << path;
  }
}

} // namespace

QStringList TExDragDrop::localPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) {
    return paths;
  }
  const QList<QUrl> urls = data->urls();
  paths.reserve(urls.size());
  for (const QUrl& url : urls) {
    appendLocalPath(url, paths);
  }
  return paths;
}

void TExDragDrop::convertSlice(qsizetype atLeast) {
  QElapsedTimer clock;
  clock.start();
  const qsizetype end = urls_.size();
  qsizetype done = 0;
  while (next_ < end) {
    appendLocalPath(urls_.at(next_++), paths_);
    // The clock is read now and then: reading it costs about as much as a path.
    if (++done >= atLeast && done % 256 == 0 && clock.elapsed() >= kSliceMs) {
      break;
    }
  }
  if (next_ < end) {
    QTimer::singleShot(0, this, [this] { convertSlice(0); });
    return;
  }
  urls_.clear();
  next_ = 0;
  Items = std::move(paths_);
  paths_.clear();
  if (OnDropped && !Items.isEmpty()) {
    OnDropped(this, static_cast<int>(Items.size()));
  }
}

bool TExDragDrop::hasLocalPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) {
    return false;
  }
  const QList<QUrl> urls = data->urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

bool TExDragDrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched != target()) {
    return QObject::eventFilter(watched, event);
  }
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto* e = static_cast<QDragMoveEvent*>(event);
    if (!hasLocalPath(e->mimeData())) {
      // Not files: the control's own dragging (rows moved within a list) goes on as usual.
      return QObject::eventFilter(watched, event);
    } else {
      e->setDropAction(Qt::CopyAction);
      e->accept();
    }
    return true;
  }
  case QEvent::Drop: {
    auto* e = static_cast<QDropEvent*>(event);
    if (!hasLocalPath(e->mimeData())) {
      return QObject::eventFilter(watched, event);
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // The drag's data lasts only as long as this event: its URLs are kept, the paths made
    // from them now or, for a large drop, from the event loop.
    const bool running = converting();
    urls_ += e->mimeData()->urls();
    if (!running) {
      convertSlice(kAtOnce);
    }
    return true;
  }
  default:
    return QObject::eventFilter(watched, event);
  }
}

} // namespace vantor::app
