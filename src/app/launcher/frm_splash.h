#pragma once
// The splash shown while the windows are created: borderless, on top, closed when the
// launcher is first shown.

#include <QWidget>

class QLabel;
class QTimer;

namespace vantor::app {

class TfrmSplash : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSplash(QWidget* parent = nullptr);

public slots:
  void Timer1Timer(); // 3 s: the second status line; the timer then stops

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLabel* status_ = nullptr;
  QTimer* timer1_ = nullptr;
};

} // namespace vantor::app
