#pragma once
// Files dropped from the desktop's file manager (or dragged from the program's own file
// views) onto a control: an event filter on the control that accepts lists of local files
// (text/uri-list), fills Items with their full paths, uncut, and raises OnDropped.
// Setting Control to another widget (or nullptr) lets go of the previous one.
// A drop of up to a thousand files is delivered before the drop event returns; the paths of
// a larger one are made in slices from the event loop, so the window keeps turning, and
// delivered once all are made (drops meanwhile join the same delivery).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QMimeData;
class QWidget;

namespace vantor::app {

class TExDragDrop final : public QObject {
  Q_OBJECT
public:
  using TDroppedEvent = std::function<void(TExDragDrop* Sender, int ItemsCount)>;

  explicit TExDragDrop(QObject* parent = nullptr);
  ~TExDragDrop() override;

  QWidget* Control() const { return control_; }
  void setControl(QWidget* control);

  QStringList Items; // the paths of the last drop
  TDroppedEvent OnDropped;

  // The local files a drop carries (empty when it carries none).
  static QStringList localPaths(const QMimeData* data);
  // Whether dropped paths are still being made.
  bool converting() const { return !urls_.isEmpty(); }
  // Whether a drop carries a local file: asked on every drag move, so it stops at the first.
  static bool hasLocalPath(const QMimeData* data);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* target() const; // where drop events arrive: a scroll area's viewport
  void convertSlice(qsizetype atLeast);
  QList<QUrl> urls_;   // dropped, not yet made into paths
  qsizetype next_ = 0; // the first of urls_ not yet made
  QStringList paths_;  // made so far
  QPointer<QWidget> control_;
  bool controlAcceptedDrops_ = false;
};

} // namespace vantor::app
