#pragma once
// The music CD window.

#include <QWidget>

namespace vantor::app {

class TfrmAudioBurn : public QWidget {
  Q_OBJECT
public:
  explicit TfrmAudioBurn(QWidget* parent = nullptr);
};

} // namespace vantor::app
