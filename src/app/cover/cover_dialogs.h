#pragma once
// The designer's two small dialogs: "Add Background" (a colour or a two-colour gradient) and
// "Add Effects" (one effect on the whole picture). Both are opened window-modal with open()
// and read when accepted, so the window thread never waits in a nested loop of ours.

#include "app/cover/cover_filters.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

namespace vantor::app {

class BackgroundDialog final : public QDialog {
  Q_OBJECT
public:
  explicit BackgroundDialog(QWidget* parent);
  Background background() const;
  void setColors(const QColor& first, const QColor& second);

private:
  void showColors();
  QComboBox* style_;
  QPushButton* first_;
  QPushButton* second_;
  QColor firstColor_ = Qt::white;
  QColor secondColor_ = Qt::darkBlue;
};

class EffectsDialog final : public QDialog {
  Q_OBJECT
public:
  explicit EffectsDialog(QWidget* parent);
  Effect effect() const;

private:
  QListWidget* list_;
};

} // namespace vantor::app
