#pragma once
// The session list.

#include <QWidget>

namespace vantor::app {

class TfrmSessions : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSessions(QWidget* parent = nullptr);
};

} // namespace vantor::app
