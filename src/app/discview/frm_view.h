#pragma once
// The disc contents viewer.

#include <QWidget>

namespace vantor::app {

class TfrmView : public QWidget {
  Q_OBJECT
public:
  explicit TfrmView(QWidget* parent = nullptr);
};

} // namespace vantor::app
