/*
 * Shows a borderless, always-on-top splash with the banner and a status line, centred on the
 * primary screen each time it is shown. Three seconds after showing, the timer replaces the status
 * with a second line and stops, so the text changes once per show.
 */
#include "app/launcher/frm_splash.h"

#include "app/launcher/banner.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vantor::app {

TfrmSplash::TfrmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QStringLiteral("Orvella Vantor CD/DVD/ISO/AUDIO Burner 5.0"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 6);
  auto* banner =
      new Banner(QStringLiteral("Orvella Vantor"), QStringLiteral("CD/DVD/ISO/AUDIO Burner 5.0"), this);
  banner->setObjectName(QStringLiteral("Image1"));
  layout->addWidget(banner);
  status_ = new QLabel(QStringLiteral("Loading system and engines, please wait..."), this);
  status_->setObjectName(QStringLiteral("Label1"));
  status_->setAlignment(Qt::AlignCenter);
  layout->addWidget(status_);
  // Sets the smallest size the splash may take, whatever its contents.
  setMinimumSize(364, 99);
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(3000);
  connect(timer1_, &QTimer::timeout, this, &TfrmSplash::Timer1Timer);
}

void TfrmSplash::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // adjustSize comes first so that rect() holds the final size when the splash is centred.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  timer1_->start();
}

void TfrmSplash::Timer1Timer() {
  status_->setText(QStringLiteral("Initializing and checking drives, please wait..."));
  timer1_->stop();
}

} // namespace vantor::app
