#pragma once
// The settings window: the single copy of the burn options.

#include <QWidget>

namespace vantor::app {

class TfrmSettings : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSettings(QWidget* parent = nullptr);
};

} // namespace vantor::app
