#pragma once
// The engines' dispatcher on Qt: everything an engine reports runs on the thread this object
// lives in (the main thread). post queues; send waits for the call, except on the main thread
// itself, where it runs at once (a blocking queued call there would wait for itself).

#include "platform/dispatcher.h"

#include <QObject>

namespace vantor::app {

class QtDispatcher final : public QObject, public platform::Dispatcher {
  Q_OBJECT
public:
  explicit QtDispatcher(QObject* parent = nullptr);
  void post(std::function<void()> fn) override;
  void send(std::function<void()> fn) override;
};

// Installs a QtDispatcher as the process-wide dispatcher for its lifetime.
class ScopedQtDispatcher {
public:
  ScopedQtDispatcher();
  ~ScopedQtDispatcher();
  ScopedQtDispatcher(const ScopedQtDispatcher&) = delete;
  ScopedQtDispatcher& operator=(const ScopedQtDispatcher&) = delete;
  QtDispatcher& dispatcher() { return dispatcher_; }

private:
  QtDispatcher dispatcher_;
};

} // namespace vantor::app
