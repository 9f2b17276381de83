#pragma once
// The music window's track list (`ListView1`): one row per track with its kind caption, the
// file's full path and its length, the sector count kept in the row. Rows are reordered by
// dragging them within the list (never into one another); Delete removes the selected rows.

#include "audiodisc/audio_kind.h"

#include <QTreeWidget>

#include <cstdint>
#include <vector>

namespace vantor::app {

class TrackList final : public QTreeWidget {
  Q_OBJECT
public:
  explicit TrackList(QWidget* parent = nullptr);
  ~TrackList() override;

  // A row before the first row of a higher order (rows measured at once keep the order in
  // which they were given, whichever finishes first); order 0 appends.
  void addTrack(const QString& path, audiodisc::TAudioKind kind, uint32_t sectors, uint64_t order = 0);
  void removeSelected();
  void clearTracks();
  int count() const { return topLevelItemCount(); }
  QString path(int row) const;
  uint32_t sectors(int row) const;
  std::vector<uint32_t> allSectors() const;
  // Redraws the Duration column (after a language change nothing else differs).
  void setColumnTitles(const QString& type, const QString& name, const QString& duration);

signals:
  // Rows were added, removed or moved.
  void tracksChanged();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

} // namespace vantor::app
