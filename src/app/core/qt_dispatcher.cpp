/*
 * Runs engine callbacks on this object's thread through queued Qt calls, and installs one such
 * dispatcher as the platform's for a scope.
 */
#include "app/core/qt_dispatcher.h"

#include <QThread>

namespace vantor::app {

QtDispatcher::QtDispatcher(QObject* parent) : QObject(parent) {}

void QtDispatcher::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtDispatcher::send(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(fn), Qt::BlockingQueuedConnection);
}

ScopedQtDispatcher::ScopedQtDispatcher() { platform::setDispatcher(&dispatcher_); }

// This runs before dispatcher_ is destroyed, so the platform stops pointing at it before it goes.
ScopedQtDispatcher::~ScopedQtDispatcher() { platform::setDispatcher(nullptr); }

} // namespace vantor::app
