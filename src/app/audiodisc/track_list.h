#pragma once
// The music window's track list (`ListView1`): one row per track with its kind caption, the
// file's full path, the track's CD-TEXT title and performer and its length, the sector count
// kept in the row. Rows are reordered by dragging them within the list (never into one
// another); Delete removes the selected rows. The title and performer are edited in place
// (F2 or a double click), as long as texts are editable at all.

#include "app/audiodisc/track_tags.h"
#include "audiodisc/audio_kind.h"

#include <QTreeWidget>

#include <cstdint>
#include <vector>

namespace vantor::app {

class TrackList final : public QTreeWidget {
  Q_OBJECT
public:
  enum Column { ColType, ColName, ColTitle, ColPerformer, ColDuration, ColCount };

  explicit TrackList(QWidget* parent = nullptr);
  ~TrackList() override;

  // A row before the first row of a higher order (rows measured at once keep the order in
  // which they were given, whichever finishes first); order 0 appends.
  void addTrack(const QString& path, audiodisc::TAudioKind kind, uint32_t sectors, uint64_t order = 0,
                const TrackTags& tags = {});
  void removeSelected();
  void clearTracks();
  int count() const { return topLevelItemCount(); }
  QString path(int row) const;
  uint32_t sectors(int row) const;
  std::vector<uint32_t> allSectors() const;
  QString title(int row) const;
  QString performer(int row) const;
  // The album named by the file's tags (not shown; the album's own boxes take it).
  QString album(int row) const;
  void setTexts(int row, const QString& title, const QString& performer);
  // Whether title and performer can be edited; when not, `why` is their tooltip.
  void setTextsEditable(bool editable, const QString& why = {});
  bool textsEditable() const { return textsEditable_; }
  // A cell is being edited in place.
  bool editing() const { return state() == QAbstractItemView::EditingState; }
  void setColumnTitles(const QString& type, const QString& name, const QString& title,
                       const QString& performer, const QString& duration);

signals:
  // Rows were added, removed or moved.
  void tracksChanged();
  // A title or performer was changed in place.
  void textsEdited();

protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void showTextTips(QTreeWidgetItem* item) const;

  bool textsEditable_ = true;
  QString notEditableWhy_;
};

} // namespace vantor::app
