#pragma once
// The launcher: one button per workflow, a description pane, a clock, menus and the tray.

#include <QWidget>

namespace vantor::app {

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget* parent = nullptr);

public slots:
  void applyLanguage();

protected:
  void closeEvent(QCloseEvent* event) override;
};

} // namespace vantor::app
