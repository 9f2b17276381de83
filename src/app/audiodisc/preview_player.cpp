/*
 * Plays a chosen file for preview through a PreviewBackend and shows its figures in a small panel.
 * PreviewPlayer builds the labels, the TrackPosBar and the volume slider, makes the backend on the
 * first play through makeMediaBackend, and fills the MPEG labels from mpegFigures and the size
 * from the file. While a file plays, a 100 ms timer reads the backend's length and position into
 * the time labels and the bar; a click on the bar seeks to that fraction of the track. Stop halts
 * the timer and the backend and resets the labels and bar; playing() reports whether file_ is set.
 */
#include "app/audiodisc/preview_player.h"

#include "app/audiodisc/track_figures.h"
#include "audiodisc/mp3_file.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace vantor::app {

namespace {

// The default backend: a QMediaPlayer whose audio goes to a QAudioOutput, each call passed
// straight through.
class MediaBackend final : public PreviewBackend {
public:
  MediaBackend() {
    // Without an audio device the player gets no output at all (an output without a device
    // makes Qt's renderer write to nothing and crash): it still loads the media, so length
    // and position work, and stays silent.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
      player_.setAudioOutput(&output_);
    }
  }
  // Loading is asynchronous, so duration() stays 0 right after this until the player has read the
  // media.
  void open(const QString& path) override { player_.setSource(QUrl::fromLocalFile(path)); }
  void play() override { player_.play(); }
  void stop() override { player_.stop(); }
  void seek(qint64 ms) override { player_.setPosition(ms); }
  // Sets the output's volume even when the output was never attached to the player, so volume()
  // still answers.
  void setVolume(float v) override { output_.setVolume(v); }
  float volume() const override { return output_.volume(); }
  qint64 duration() const override { return player_.duration(); }
  qint64 position() const override { return player_.position(); }

private:
  // Declared before player_ so that it is destroyed after the player that may point to it.
  QAudioOutput output_;
  QMediaPlayer player_;
};

QString na() { return QStringLiteral("N/A"); }

} // namespace

std::unique_ptr<PreviewBackend> makeMediaBackend() {
  // The FFmpeg backend decodes with the libraries the program decodes with anyway; Qt's
  // GStreamer backend needs plugin packages a plain system lacks, and crashes without them.
  // Read when the first player is made; a choice in the environment is kept.
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  }
  return std::make_unique<MediaBackend>();
}

// Reads the file with the MP3 reader; a failed read or an invalid stream leaves all three figures
// "N/A".
MpegFigures mpegFigures(const QString& path) {
  MpegFigures f;
  audiodisc::TMP3File mp3;
  if (!mp3.ReadFromFile(path.toStdString()) || !mp3.Valid()) {
    return f;
  }
  // The MPEG header's version field: 1 is reserved there, so it and any other value also leave all
  // three figures "N/A", the bit rate and frequency included.
  switch (mp3.Frame().VersionID) {
  case 0:
    f.version = QStringLiteral("MPEG-2.5");
    break;
  case 2:
    f.version = QStringLiteral("MPEG-2");
    break;
  case 3:
    f.version = QStringLiteral("MPEG-1");
    break;
  default:
    return f;
  }
  f.bitRate = QStringLiteral("%1 kbit/s").arg(mp3.BitRate());
  f.frequency = QStringLiteral("%1 Hz").arg(mp3.SampleRate());
  return f;
}

TrackPosBar::TrackPosBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ImageTrackPos"));
  setMinimumHeight(14);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

// Out-of-range fractions are clamped, e.g. 1.3 paints a full bar; update() repaints with the new
// fill.
void TrackPosBar::setFraction(double fraction) {
  fraction_ = std::clamp(fraction, 0.0, 1.0);
  update();
}

// The outline is drawn one pixel in from the right and bottom so it fits inside the widget; the
// green fill starts inside the outline. A disabled bar shows no fill.
void TrackPosBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, palette().button());
  if (isEnabled() && fraction_ > 0) {
    // Width example: a 201 px widget gives r 200 px wide, so a fraction of 0.5 fills (200 - 1) *
    // 0.5 = 99 px.
    p.fillRect(QRect(r.left() + 1, r.top() + 1, static_cast<int>((r.width() - 1) * fraction_),
                     r.height() - 1),
               QColor(0x00, 0xFF, 0x00));
  }
  p.setPen(Qt::black);
  p.drawRect(r);
}

void TrackPosBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Sends the width with x so the receiver works out the fraction itself.
    emit clickedAt(static_cast<int>(event->position().x()), width());
  }
}

PreviewPlayer::PreviewPlayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlayerPanel"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  const auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  const auto display = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
  };
  name_ = display("VrStrEdit1", noFile_);
  name_->setMinimumWidth(80);
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* playButton = new QToolButton(this);
  playButton->setObjectName(QStringLiteral("VrMediaButton1"));
  playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  playButton->setAccessibleName(QStringLiteral("Play"));
  auto* stopButton = new QToolButton(this);
  stopButton->setObjectName(QStringLiteral("VrMediaButton3"));
  stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  stopButton->setAccessibleName(QStringLiteral("Stop"));
  auto* top = new QHBoxLayout;
  top->addWidget(playButton);
  top->addWidget(stopButton);
  top->addWidget(name_, 1);
  grid->addLayout(top, 0, 0, 1, 4);
  bar_ = new TrackPosBar(this);
  bar_->setEnabled(false);
  grid->addWidget(bar_, 1, 0, 1, 4);

  total_ = display("VrStrEdit4", QStringLiteral("00:00"));
  remaining_ = display("VrStrEdit2", QStringLiteral("00:00"));
  size_ = display("VrStrEdit3", QStringLiteral("0 Kb"));
  version_ = display("VrStrEdit5", na());
  bitRate_ = display("VrStrEdit7", na());
  frequency_ = display("VrStrEdit6", na());
  grid->addWidget(label("LabelTotal", QStringLiteral("Total:")), 2, 0);
  grid->addWidget(total_, 2, 1);
  grid->addWidget(label("LabelRemaining", QStringLiteral("Remaining:")), 2, 2);
  grid->addWidget(remaining_, 2, 3);
  grid->addWidget(label("LabelSize", QStringLiteral("Size:")), 3, 0);
  grid->addWidget(size_, 3, 1);
  grid->addWidget(label("LabelMpegVer", QStringLiteral("MPEG Ver:")), 3, 2);
  grid->addWidget(version_, 3, 3);
  grid->addWidget(label("LabelBitRate", QStringLiteral("BitRate:")), 4, 0);
  grid->addWidget(bitRate_, 4, 1);
  grid->addWidget(label("LabelFreq", QStringLiteral("Freq:")), 4, 2);
  grid->addWidget(frequency_, 4, 3);
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName(QStringLiteral("TrackBar1"));
  // The slider runs 0 to 1000 and TrackBar1Change divides by 1000 for the backend's 0 to 1 range.
  volume_->setRange(0, 1000);
  volume_->setValue(1000);
  volume_->setAccessibleName(QStringLiteral("Volume"));
  grid->addWidget(label("LabelVolume", QStringLiteral("Volume")), 5, 0);
  grid->addWidget(volume_, 5, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // Ticks only between play() and a stop; each tick refreshes the time labels and the bar.
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("TimerPlay"));
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &PreviewPlayer::TimerPlayTimer);
  connect(playButton, &QToolButton::clicked, this, &PreviewPlayer::VrMediaButton1Click);
  connect(stopButton, &QToolButton::clicked, this, &PreviewPlayer::VrMediaButton3Click);
  connect(bar_, &TrackPosBar::clickedAt, this, &PreviewPlayer::ImageTrackPosMouseDown);
  connect(volume_, &QSlider::valueChanged, this, &PreviewPlayer::TrackBar1Change);
}

PreviewPlayer::~PreviewPlayer() = default;

// The old backend is stopped before it is dropped, so it does not go on sounding while it is being
// replaced.
void PreviewPlayer::setBackend(std::unique_ptr<PreviewBackend> backend) {
  if (backend_) {
    backend_->stop();
  }
  backend_ = std::move(backend);
}

// Made lazily, so the media backend and its environment choice are set up only at the first play
// or the first call that needs them.
PreviewBackend& PreviewPlayer::ensureBackend() {
  if (!backend_) {
    backend_ = makeMediaBackend();
  }
  return *backend_;
}

// Replaces the shown text only while the placeholder is shown; a playing file's name stays.
void PreviewPlayer::setNoFileText(const QString& text) {
  const bool shown = name_->text() == noFile_;
  noFile_ = text;
  if (shown) {
    name_->setText(noFile_);
  }
}

void PreviewPlayer::VrMediaButton1Click() {
  // With no currentFile set, or no file selected, the button does nothing.
  const QString path = currentFile ? currentFile() : QString();
  if (!path.isEmpty()) {
    play(path);
  }
}

void PreviewPlayer::play(const QString& path) {
  const QFileInfo info(path);
  // A missing path or a folder changes nothing, not even the current file.
  if (!info.isFile()) {
    return;
  }
  bar_->setEnabled(true);
  const MpegFigures mpeg = mpegFigures(path);
  version_->setText(mpeg.version);
  bitRate_->setText(mpeg.bitRate);
  frequency_->setText(mpeg.frequency);
  size_->setText(QStringLiteral("%1 Kb").arg(info.size() / 1024));
  PreviewBackend& b = ensureBackend();
  // Signals are held so matching the slider to the backend's volume does not call TrackBar1Change
  // and write it back; 0.5 becomes 0.5 * 1000 + 0.5 = 500.5, truncated to 500.
  volume_->blockSignals(true);
  volume_->setValue(static_cast<int>(b.volume() * 1000.0f + 0.5f));
  volume_->blockSignals(false);
  file_ = path;
  b.open(path);
  name_->setText(info.fileName());
  name_->setToolTip(path);
  // Usually "00:00" here, since the media has not loaded yet; the timer fills in the real figures.
  remaining_->setText(playerTimeText(b.duration()));
  // Seeking to 0 before play makes a replay of the same file start from the beginning.
  b.seek(0);
  b.play();
  timer_->start();
}

void PreviewPlayer::TimerPlayTimer() {
  if (!backend_) {
    return;
  }
  const qint64 length = backend_->duration();
  // The upper bound is at least 0 so std::clamp always gets low <= high; with length 0 the
  // position is pinned to 0 and remaining shows "00:00".
  const qint64 position = std::clamp<qint64>(backend_->position(), 0, std::max<qint64>(length, 0));
  total_->setText(playerTimeText(length));
  remaining_->setText(playerTimeText(length - position));
  // The length is 0 until the media has loaded.
  bar_->setFraction(length > 0 ? static_cast<double>(position) / static_cast<double>(length) : 0.0);
}

// Example: x = 50 on a 200 px bar of a 180,000 ms track gives 0.25 and a seek to 45,000 ms; play()
// then resumes a stopped backend.
void PreviewPlayer::ImageTrackPosMouseDown(int x, int width) {
  if (!backend_ || file_.isEmpty() || width <= 0) {
    return;
  }
  const qint64 length = backend_->duration();
  if (length <= 0) {
    return; // nothing to seek in before the media has loaded
  }
  const double at = std::clamp(static_cast<double>(x) / width, 0.0, 1.0);
  backend_->seek(static_cast<qint64>(at * static_cast<double>(length)));
  backend_->play();
}

// A slider value of 500 sets the backend volume to 0.5; before the first play there is no backend
// and the value only waits on the slider.
void PreviewPlayer::TrackBar1Change(int position) {
  if (backend_) {
    backend_->setVolume(static_cast<float>(position) / 1000.0f);
  }
}

void PreviewPlayer::VrMediaButton3Click() {
  // The timer stops first so no later tick writes figures over the reset labels.
  timer_->stop();
  if (backend_) {
    backend_->stop();
  }
  reset();
}

// Clears file_, so playing() turns false; the volume slider keeps its value.
void PreviewPlayer::reset() {
  file_.clear();
  total_->setText(QStringLiteral("00:00"));
  size_->setText(QStringLiteral("0 Kb"));
  remaining_->setText(QStringLiteral("00:00"));
  version_->setText(na());
  bitRate_->setText(na());
  frequency_->setText(na());
  name_->setText(noFile_);
  name_->setToolTip({});
  bar_->setFraction(0);
  bar_->setEnabled(false);
}

} // namespace vantor::app
