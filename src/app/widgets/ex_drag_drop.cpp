#include "app/widgets/ex_drag_drop.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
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

QStringList TExDragDrop::localPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) {
    return paths;
  }
  const QList<QUrl> urls = data->urls();
  paths.reserve(urls.size());
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) {
      QString path = url.toLocalFile();
      while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
      }
      paths << path;
    }
  }
  return paths;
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
    const QStringList paths = localPaths(e->mimeData());
    if (paths.isEmpty()) {
      return QObject::eventFilter(watched, event);
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    Items = paths;
    if (OnDropped) {
      OnDropped(this, static_cast<int>(Items.size()));
    }
    return true;
  }
  default:
    return QObject::eventFilter(watched, event);
  }
}

} // namespace vantor::app
