/*
 * Keeps menu items and combo boxes in step with CurrentLanguage. A user action calls
 * selectLanguage, which emits changed. follow() then checks the matching item and moves every
 * registered box to the language's index, renaming the box entries in the new language. addItemsTo
 * and bindBox both call follow right away, so a newly built control shows the current choice. Each
 * box's signals are blocked while it is changed, so only user activations reach its handler.
 */
#include "app/language/language_selector.h"

#include "app/language/language.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

namespace vantor::app {

namespace {
// A small badge with the language's code, standing in for a flag picture.
QIcon badge(const char* code) {
  // The badge is 28 by 16 pixels and shows at most two upper-case letters of the code; e.g.
  // "pt_BR" gives "PT".
  QPixmap pixmap(28, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1d, 0x4e, 0x9e));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(pixmap.rect(), 3, 3);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromLatin1(code).left(2).toUpper());
  return QIcon(pixmap);
}
} // namespace

LanguageSelector::LanguageSelector(QObject* parent) : QObject(parent) {
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &LanguageSelector::follow);
}

void LanguageSelector::selectLanguage(Language language) { CurrentLanguage::instance().select(language); }

void LanguageSelector::addItemsTo(QMenu* menu) {
  // One exclusive group is shared by every menu this selector fills.
  if (!group_) {
    group_ = new QActionGroup(this);
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  }
  // Parenting to the menu's window lets an objectName search from that window, as in applyTexts,
  // reach the actions. A menu without a parent widget owns them itself.
  QObject* owner = menu->parentWidget() ? static_cast<QObject*>(menu->parentWidget()) : menu;
  for (int i = 0; i < kLanguageCount; ++i) {
    const LanguageInfo& info = languageInfo(*languageFromIndex(i));
    auto* action = new QAction(QString::fromLatin1(info.menuCaption), owner);
    action->setObjectName(QString::fromLatin1(info.menuItem));
    action->setCheckable(true);
    // The stored index is what follow() compares with the current language's index.
    action->setData(i);
    group_->addAction(action);
    menu->addAction(action);
    const Language language = info.language;
    // Choosing the checked item again keeps it checked (the group is exclusive) and re-applies it.
    connect(action, &QAction::triggered, this, [language] { selectLanguage(language); });
  }
  follow(CurrentLanguage::instance().language());
}

void LanguageSelector::bindBox(QComboBox* box) {
  {
    // Blocked so that clearing and filling the box emits no index-change signals.
    const QSignalBlocker block(box);
    box->clear();
    for (int i = 0; i < kLanguageCount; ++i) {
      const LanguageInfo& info = languageInfo(*languageFromIndex(i));
      // The entry text stays empty here; follow() fills it from the [Languages] section.
      box->addItem(badge(info.code), QString());
    }
  }
  // activated fires only on a user's choice; an index outside 0..12 selects nothing.
  connect(box, &QComboBox::activated, this, [](int index) {
    if (const auto language = languageFromIndex(index)) {
      selectLanguage(*language);
    }
  });
  boxes_ << box;
  follow(CurrentLanguage::instance().language());
}

void LanguageSelector::follow(Language language) {
  const int index = languageIndex(language);
  if (group_) {
    for (QAction* action : group_->actions()) {
      action->setChecked(action->data().toInt() == index);
    }
  }
  for (const QPointer<QComboBox>& box : boxes_) {
    // QPointer becomes null once its box is destroyed; such entries are skipped but remain in the
    // list.
    if (!box) {
      continue;
    }
    const QSignalBlocker block(box.data());
    // The entries read in the current language, so the box names the language it shows.
    for (int i = 0; i < kLanguageCount && i < box->count(); ++i) {
      box->setItemText(i, designText(QStringLiteral("Languages"),
                                     QString::fromLatin1(languageInfo(*languageFromIndex(i)).code)));
    }
    box->setCurrentIndex(index);
  }
}

} // namespace vantor::app
