#pragma once
// The data window's disc bar: the disc in the selected drive (type, total, used and free
// space, its picture) and the size bar that measures the compilation against the capacity,
// with the size bar's menu of nominal capacities. It shows what it is given and asks nothing
// of the drive. The picture and the size panel are widgets of their own so that the window
// can place them (the picture beside the drive box, the size panel under the lists).

#include "app/drives/disc_status.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class QMenu;
class QProgressBar;

namespace vantor::app {

class DiscBar final : public QWidget {
  Q_OBJECT
public:
  // The capacities of the size bar's menu, in bytes.
  static constexpr uint64_t kCD700 = 734003200;
  static constexpr uint64_t kCD800 = 838860800;
  static constexpr uint64_t kDVD47 = 4700372990;
  static constexpr uint64_t kDVD85 = 8547993600;

  explicit DiscBar(QWidget* parent = nullptr);

  // The disc picture (`CDIcon`) and the size panel (`SizePanel`: `SizeBar`, `lblTot`).
  QLabel* picture() const { return icon_; }
  QWidget* sizePanel() const { return sizePanel_; }

  // Shows a published disc status; the capacity follows the disc: the free space of a
  // writable disc, else the nominal size of its kind, back to the nominal size once the
  // disc is gone. A status still unknown changes nothing.
  void showStatus(const DiscStatus& status);
  // The compilation's size in bytes; with warn, a size over the capacity emits wontFit.
  void showTotal(uint64_t bytes, bool warn);
  // The capacity the size bar measures against, and whether it counts DVD units.
  void setCapacity(uint64_t bytes, bool dvd, bool warn);
  uint64_t capacityBytes() const { return capacity_; }

signals:
  // The compilation exceeds the capacity, in the bar's units (bytes on a CD, 10 bytes else).
  void wontFit(uint64_t available, uint64_t used);

private:
  QString rt(const char* key) const;
  void redraw(bool warn);

  QLabel* icon_ = nullptr;
  QLabel* lType_ = nullptr;
  QLabel* lTotal_ = nullptr;
  QLabel* lUsed_ = nullptr;
  QLabel* lFree_ = nullptr;
  QWidget* sizePanel_ = nullptr;
  QProgressBar* sizeBar_ = nullptr;
  QLabel* lblTot_ = nullptr;
  QMenu* popupSize_ = nullptr;

  uint64_t total_ = 0;
  uint64_t capacity_ = kCD700;
  bool dvdMode_ = false;
  bool capacityFromDisc_ = false;
};

} // namespace vantor::app
