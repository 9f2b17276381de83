#pragma once
// The language choice as the user sees it: thirteen check-mark menu items (`English1` ...
// `Polish1`) in an exclusive group, and the language box (`ColumnComboBox1`). Both only show
// CurrentLanguage: choosing selects it, and their state follows it, so exactly one item is
// checked and the box shows the same language, however the choice was made.

#include "app/language/language_table.h"

#include <QObject>
#include <QPointer>

class QActionGroup;
class QComboBox;
class QMenu;

namespace vantor::app {

class LanguageSelector final : public QObject {
  Q_OBJECT
public:
  explicit LanguageSelector(QObject* parent = nullptr);

  // Adds the thirteen items to a menu (actions parented to the menu's window, so they are
  // found by objectName there).
  void addItemsTo(QMenu* menu);
  // Fills a combo box with the thirteen entries and binds it: a user's choice selects the
  // language; a change from elsewhere moves the box without running its handler.
  void bindBox(QComboBox* box);

  // The language routine: what every item, the box and the settings store call.
  static void selectLanguage(Language language);

private:
  void follow(Language language);
  QActionGroup* group_ = nullptr;
  QList<QPointer<QComboBox>> boxes_;
};

} // namespace vantor::app
