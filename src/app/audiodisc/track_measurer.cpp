/*
 * Measures audio files on a thread pool for the track list. add() queues paths with a rising order
 * number and calls pump(), which starts pool tasks while fewer than the pool's thread limit are
 * running. Each task runs measure() and queues finished() back to this object's thread, which
 * counts the file, emits measured and progress and pumps again. A generation number, raised by
 * cancel() and by the destructor, makes finished() drop results from tasks started before it.
 */
#include "app/audiodisc/track_measurer.h"

#include "audiodisc/audio_file.h"
#include "audiodisc/audio_tags.h"

#include <exception>

namespace vantor::app {

TrackMeasurer::TrackMeasurer(QObject* parent) : QObject(parent) {
  // std::max keeps the pool at one worker or more whatever idealThreadCount reports.
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

TrackMeasurer::~TrackMeasurer() {
  pending_.clear();
  ++generation_;
  // The results of files under way are queued to this object and die with it.
  pool_.waitForDone();
}

// Returns early with kind akNone and no error text for a file that is not audio. Tags are read
// before the decode, so they are kept even when the decode fails.
MeasuredFile TrackMeasurer::measure(const QString& path) {
  MeasuredFile m;
  m.path = path;
  try {
    audiodisc::TAudioFile f(path.toStdString());
    m.kind = f.AudioKind();
    if (m.kind == audiodisc::akNone) {
      return m;
    }
    const audiodisc::TAudioTags tags = audiodisc::ReadTags(f);
    m.tags = {QString::fromStdString(tags.Title), QString::fromStdString(tags.Artist),
              QString::fromStdString(tags.Album)};
    m.sectors = f.MeasureSectors();
    if (m.sectors == 0) {
      m.error = QString::fromStdString(f.LastError());
    }
  } catch (const std::exception& e) {
    // An exception may come after the kind was set: zeroing sectors keeps ok() false.
    m.sectors = 0;
    m.error = QString::fromLocal8Bit(e.what());
  }
  return m;
}

void TrackMeasurer::add(const QStringList& paths) {
  // Counts restart only when idle, so files added while busy extend the run: with 1 of 3 done,
  // adding 2 gives progress 1/5.
  if (!busy()) {
    done_ = 0;
    total_ = 0;
  }
  for (const QString& p : paths) {
    pending_.emplace_back(p, nextOrder_++);
  }
  total_ += static_cast<int>(paths.size());
  emit progress(done_, total_);
  pump();
}

void TrackMeasurer::cancel() {
  if (!busy()) {
    return;
  }
  pending_.clear();
  ++generation_;
  // Dropped results never decrement active_, so it is zeroed here; done_ = total_ shows the bar as
  // full.
  active_ = 0;
  done_ = total_;
  emit progress(done_, total_);
  emit idle();
}

void TrackMeasurer::pump() {
  while (active_ < pool_.maxThreadCount() && !pending_.empty()) {
    const QString path = pending_.front().first;
    const auto order = pending_.front().second;
    pending_.pop_front();
    ++active_;
    emit started(path);
    // Captured at start and compared in finished().
    const uint64_t generation = generation_;
    pool_.start([this, path, order, generation] {
      MeasuredFile m = measure(path);
      m.order = order;
      // Queued to this object: dropped if it is gone by then.
      QMetaObject::invokeMethod(
          this, [this, generation, m] { finished(generation, m); }, Qt::QueuedConnection);
    });
  }
}

void TrackMeasurer::finished(uint64_t generation, const MeasuredFile& file) {
  if (generation != generation_) {
    return; // cancelled meanwhile
  }
  // The slot is freed before pump() so a waiting file takes it, and idle is emitted only when
  // pump() found nothing left.
  --active_;
  ++done_;
  emit measured(file);
  emit progress(done_, total_);
  pump();
  if (!busy()) {
    emit idle();
  }
}

} // namespace vantor::app
