#pragma once
// Measures audio files for the track list off the window thread: each file is probed for its
// kind, its tags are read and it is decoded once to count its CD sectors, several files at once on a pool of
// worker threads (one per processor). Results arrive on the main thread as each file finishes, so rows appear
// while the rest are still being measured. Each file gets an audio file object of its own, so measurements
// never share a decoder.
//
// cancel() drops the files not begun and the results of those under way; destroying the
// measurer waits for the files under way (a decode cannot be stopped midway) and delivers
// nothing afterwards.

#include "app/audiodisc/track_tags.h"
#include "audiodisc/audio_kind.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace vantor::app {

struct MeasuredFile {
  QString path;
  audiodisc::TAudioKind kind = audiodisc::akNone;
  uint32_t sectors = 0; // 0: not audio, or it could not be decoded
  QString error;        // why, when sectors is 0
  uint64_t order = 0;   // the place in which it was asked for, across every add()
  TrackTags tags;
  bool ok() const { return kind != audiodisc::akNone && sectors > 0; }
};

class TrackMeasurer final : public QObject {
  Q_OBJECT
public:
  explicit TrackMeasurer(QObject* parent = nullptr);
  ~TrackMeasurer() override;

  // Queues files in the given order.
  void add(const QStringList& paths);
  void cancel();
  bool busy() const { return active_ > 0 || !pending_.empty(); }
  // Files measured (or failed) and files asked for since the measurer was last idle.
  int done() const { return done_; }
  int total() const { return total_; }
  int threads() const { return pool_.maxThreadCount(); }

  // Measures one file on the calling thread.
  static MeasuredFile measure(const QString& path);

signals:
  void started(const QString& path);
  void measured(const vantor::app::MeasuredFile& file);
  void progress(int done, int total);
  void idle();

private:
  void pump();
  void finished(uint64_t generation, const MeasuredFile& file);

  QThreadPool pool_;
  std::deque<std::pair<QString, uint64_t>> pending_;
  uint64_t nextOrder_ = 1;
  int active_ = 0;
  int done_ = 0;
  int total_ = 0;
  uint64_t generation_ = 0; // a cancel starts a new one; older results are dropped
};

} // namespace vantor::app

Q_DECLARE_METATYPE(vantor::app::MeasuredFile)
