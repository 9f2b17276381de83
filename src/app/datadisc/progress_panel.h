#pragma once
// The data window's progress panel (`Panel1`), in place of the size bar while a write runs:
// what is written (`pcd`), the program's buffer (`pBuf`), the drive's buffer (`phBuf`), the
// active file, the elapsed time and the speed. It also keeps the window's clock (`Timer2`,
// once a second while the window is shown). It shows what it is given.

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QProgressBar;
class QTimer;

namespace vantor::platform {
struct JobProgress;
}

namespace vantor::app {

class ProgressPanel final : public QWidget {
  Q_OBJECT
public:
  explicit ProgressPanel(QWidget* parent = nullptr);

  // A job starts: the bars go back to nothing and the elapsed time starts.
  void start();
  void showElapsed();
  // An erase's progress in percent.
  void showPercent(int percent);
  // A write's progress: blocks written of the job's total, the buffers' fill, and the speed
  // (bytesPerX: the bytes a second of 1X on the disc written).
  void showWrite(const platform::JobProgress& p, int cacheFillPercent, uint32_t driveBufferSize,
                 uint32_t driveBufferFree, double bytesPerX);
  void showBlocks(uint64_t written, uint64_t blocks);
  void setBlocks(uint64_t blocks);
  void setDriveBufferSize(uint32_t bytes);
  void setActive(const QString& text);
  int written() const;
  void setWritten(int value);

  // The clock runs while the window is shown.
  void startClock();
  void stopClock();

signals:
  void clock(const QString& time);

private:
  QString rt(const char* key) const;

  QProgressBar* pcd_ = nullptr;
  QProgressBar* pBuf_ = nullptr;
  QProgressBar* phBuf_ = nullptr;
  QLabel* lblElapsed_ = nullptr;
  QLabel* lblSpeed_ = nullptr;
  QLabel* lblActive_ = nullptr;
  QTimer* timer2_ = nullptr;
  QElapsedTimer elapsed_;
};

} // namespace vantor::app
