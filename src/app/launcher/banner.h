#pragma once
// The program's banner: a colour gradient with the product name, painted (no picture files),
// so it scales with the window and follows the palette's text colour for contrast.

#include <QWidget>

namespace vantor::app {

class Banner final : public QWidget {
  Q_OBJECT
public:
  Banner(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString title_;
  QString subtitle_;
};

} // namespace vantor::app
