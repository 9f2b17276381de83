#pragma once
// The music window's preview player: play and stop, the file name, total and remaining time,
// a position bar that seeks where it is clicked, the size, the MPEG figures of an MP3 file
// and the volume. The sound itself comes from a PreviewBackend (QMediaPlayer with an audio
// output by default, made at the first play); tests put in one of their own. The player never
// divides by the length before the media has told it, and stays silent, without an error,
// on a machine without an audio device.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace vantor::app {

class PreviewBackend {
public:
  virtual ~PreviewBackend() = default;
  virtual void open(const QString& path) = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual void seek(qint64 ms) = 0;
  virtual void setVolume(float volume) = 0; // 0 to 1
  virtual float volume() const = 0;
  virtual qint64 duration() const = 0; // ms; 0 until the media has loaded
  virtual qint64 position() const = 0; // ms
};

// QMediaPlayer with a QAudioOutput.
std::unique_ptr<PreviewBackend> makeMediaBackend();

// The MPEG figures of a file, each "N/A" when it is not MPEG audio. The frame is found by
// the reader's frame search, so a tag in front of the audio does not matter.
struct MpegFigures {
  QString version = QStringLiteral("N/A");
  QString bitRate = QStringLiteral("N/A");
  QString frequency = QStringLiteral("N/A");
};
MpegFigures mpegFigures(const QString& path);

// The position bar (`ImageTrackPos`): a frame filled from the left as the track plays.
class TrackPosBar final : public QWidget {
  Q_OBJECT
public:
  explicit TrackPosBar(QWidget* parent = nullptr);
  void setFraction(double fraction);
  double fraction() const { return fraction_; }
  QSize sizeHint() const override { return {200, 14}; }

signals:
  void clickedAt(int x, int width);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  double fraction_ = 0;
};

class PreviewPlayer final : public QWidget {
  Q_OBJECT
public:
  explicit PreviewPlayer(QWidget* parent = nullptr);
  ~PreviewPlayer() override;

  void setBackend(std::unique_ptr<PreviewBackend> backend);
  PreviewBackend* backend() const { return backend_.get(); }
  // The file play takes: the browser's selected file.
  std::function<QString()> currentFile;
  // The texts of the current language: "Filename not available".
  void setNoFileText(const QString& text);
  bool playing() const { return !file_.isEmpty(); }

public slots:
  void VrMediaButton1Click(); // play the current file
  void play(const QString& path);
  void VrMediaButton3Click(); // stop
  void TimerPlayTimer();
  void ImageTrackPosMouseDown(int x, int width);
  void TrackBar1Change(int position);

private:
  void reset();
  PreviewBackend& ensureBackend();

  std::unique_ptr<PreviewBackend> backend_;
  QString file_;
  QString noFile_ = QStringLiteral("Filename not available");
  QLabel* name_ = nullptr;      // VrStrEdit1
  QLabel* remaining_ = nullptr; // VrStrEdit2
  QLabel* size_ = nullptr;      // VrStrEdit3
  QLabel* total_ = nullptr;     // VrStrEdit4
  QLabel* version_ = nullptr;   // VrStrEdit5
  QLabel* frequency_ = nullptr; // VrStrEdit6
  QLabel* bitRate_ = nullptr;   // VrStrEdit7
  TrackPosBar* bar_ = nullptr;
  QSlider* volume_ = nullptr;
  QTimer* timer_ = nullptr;
};

} // namespace vantor::app
