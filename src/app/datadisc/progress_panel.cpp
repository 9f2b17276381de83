// The progress panel: the three bars, the elapsed time, the speed and the clock.

#include "app/datadisc/progress_panel.h"

#include "app/language/language.h"
#include "platform/job.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace vantor::app {

namespace {

// Makes a bar that runs from 0 to 100, starts at 0 and shows its text. The object name lets the
// bar be found by name; the bar has no parent until the grid reparents it.
QProgressBar* gauge(const char* name) {
  auto* g = new QProgressBar;
  g->setObjectName(QString::fromLatin1(name));
  g->setRange(0, 100);
  g->setValue(0);
  g->setTextVisible(true);
  return g;
}

// QProgressBar takes int, so counts above 0x7fffffff are capped there instead of wrapping to
// negative values.
int clampToInt(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7fffffff)); }

} // namespace

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Panel1"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  pcd_ = gauge("pcd");
  pBuf_ = gauge("pBuf");
  phBuf_ = gauge("phBuf");
  const auto caption = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  grid->addWidget(caption("LabelWritten", QStringLiteral("Written:")), 0, 0);
  grid->addWidget(pcd_, 0, 1, 1, 3);
  grid->addWidget(caption("LabelBuffer", QStringLiteral("Program buffer:")), 1, 0);
  grid->addWidget(pBuf_, 1, 1);
  grid->addWidget(caption("LabelDriveBuffer", QStringLiteral("Drive buffer:")), 1, 2);
  grid->addWidget(phBuf_, 1, 3);
  lblActive_ = new QLabel(this);
  lblActive_->setObjectName(QStringLiteral("lblActive"));
  lblActive_->setTextFormat(Qt::PlainText);
  lblActive_->setMinimumWidth(100);
  lblActive_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(lblActive_, 2, 0, 1, 2);
  lblElapsed_ = new QLabel(this);
  lblElapsed_->setObjectName(QStringLiteral("lblElapsed"));
  grid->addWidget(lblElapsed_, 2, 2);
  lblSpeed_ = new QLabel(this);
  lblSpeed_->setObjectName(QStringLiteral("lblSpeed"));
  grid->addWidget(lblSpeed_, 2, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // Ticks once a second while running, and each tick emits the local time as HH:mm:ss; it runs
  // only between startClock and stopClock.
  timer2_ = new QTimer(this);
  timer2_->setObjectName(QStringLiteral("Timer2"));
  timer2_->setInterval(1000);
  connect(timer2_, &QTimer::timeout, this,
          [this] { emit clock(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); });
}

QString ProgressPanel::rt(const char* key) const {
  return runtimeText(QStringLiteral("TfrmDataBurn"), QString::fromLatin1(key));
}

// Resets the panel for a new job: restarts the elapsed timer and returns the written bar to a
// percent range. The drive buffer bar's range and the elapsed label stay as they were.
void ProgressPanel::start() {
  elapsed_.start();
  pcd_->setRange(0, 100);
  pcd_->setValue(0);
  pBuf_->setValue(0);
  phBuf_->setValue(0);
  lblSpeed_->clear();
  lblActive_->clear();
}

void ProgressPanel::showElapsed() {
  // Before the first start the timer is invalid and shows 0. For example, 3725 s gives 01:02:05.
  const qint64 seconds = elapsed_.isValid() ? elapsed_.elapsed() / 1000 : 0;
  lblElapsed_->setText(rt("rt.elapsed") + QStringLiteral("%1:%2:%3")
                                              .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                              .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                              .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void ProgressPanel::showPercent(int percent) {
  pcd_->setRange(0, 100);
  pcd_->setValue(std::clamp(percent, 0, 100));
}

// The written bar counts 2048-byte sectors, so a total of 10485760 bytes gives a range of 0..5120.
// The drive buffer bar shows the used part, size minus free with free capped at size, so size 4096
// and free 1024 give 3072. A rate of 3145728 with bytesPerX 1385000 reads "3.0 MB/s (2.3X)".
void ProgressPanel::showWrite(const platform::JobProgress& p, int cacheFillPercent, uint32_t driveBufferSize,
                              uint32_t driveBufferFree, double bytesPerX) {
  pBuf_->setValue(std::clamp(cacheFillPercent, 0, 100));
  // The range is kept at least 1, because a 0..0 range would turn the bar into a busy indicator.
  pcd_->setRange(0, std::max(1, clampToInt(p.total / 2048)));
  pcd_->setValue(clampToInt(std::min(p.done, p.total) / 2048));
  // A size of 0 leaves the earlier range and value in place.
  if (driveBufferSize > 0) {
    phBuf_->setRange(0, clampToInt(driveBufferSize));
    phBuf_->setValue(clampToInt(driveBufferSize - std::min(driveBufferFree, driveBufferSize)));
  }
  // With no rate yet, the last speed text stays.
  if (p.rate > 0) {
    lblSpeed_->setText(rt("rt.speed") + QString::number(p.rate / 1048576.0, 'f', 1) +
                       QStringLiteral(" MB/s (") + QString::number(p.rate / bytesPerX, 'f', 1) +
                       QStringLiteral("X)"));
  }
}

// This works like showWrite with block counts: written is capped at blocks, and the range never
// drops below 1.
void ProgressPanel::showBlocks(uint64_t written, uint64_t blocks) {
  pcd_->setRange(0, std::max(1, clampToInt(blocks)));
  pcd_->setValue(clampToInt(std::min(written, blocks)));
}

void ProgressPanel::setBlocks(uint64_t blocks) {
  pcd_->setRange(0, clampToInt(std::max<uint64_t>(blocks, 1)));
}

void ProgressPanel::setDriveBufferSize(uint32_t bytes) {
  if (bytes > 0) {
    phBuf_->setRange(0, clampToInt(bytes));
  }
}

void ProgressPanel::setActive(const QString& text) { lblActive_->setText(text); }

// The value is in whatever unit the last caller set, percent or sectors or blocks.
int ProgressPanel::written() const { return pcd_->value(); }

void ProgressPanel::setWritten(int value) { pcd_->setValue(value); }

void ProgressPanel::startClock() {
  timer2_->start();
  // Emits once right away so the clock shows before the first tick, a second later.
  emit clock(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

void ProgressPanel::stopClock() { timer2_->stop(); }

} // namespace vantor::app
