/*
 * Holds the current language and turns (section, key) pairs into texts. catalog() loads each
 * language's resource file on first use and keeps it for the program's life. textIn() falls back
 * from the chosen language to English and then to the key itself. applyTexts() walks a section's
 * English key list to set captions, tool tips and accessible names on a window's named objects.
 * runtimeText() also maps Polish to English unless the caller passes PolishRule::Translated.
 */
#include "app/language/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <array>
#include <memory>

// The texts are compiled into the static library; its resources must be registered by name.
static void registerLanguageResources() { Q_INIT_RESOURCE(lang); }

namespace vantor::app {

CurrentLanguage& CurrentLanguage::instance() {
  static CurrentLanguage current;
  return current;
}

QString CurrentLanguage::storedName() const {
  return QString::fromLatin1(languageInfo(language_).storedName);
}

void CurrentLanguage::select(Language language) {
  // There is no comparison with the current value, so changed is emitted even for the same
  // language and every listener re-applies.
  language_ = language;
  emit changed(language);
}

const TextCatalog& catalog(Language language) {
  static std::array<std::unique_ptr<TextCatalog>, kLanguageCount> catalogs;
  // The static initialiser registers the resources once, before the first catalogue file is
  // opened.
  static const bool registered = (registerLanguageResources(), true);
  (void)registered;
  // languageIndex is the enum's numeric value, 0 to 12, so each language has one cached slot.
  auto& slot = catalogs[languageIndex(language)];
  if (!slot) {
    slot = std::make_unique<TextCatalog>(
        TextCatalog::load(QStringLiteral(":/lang/%1.txt").arg(QLatin1String(languageInfo(language).code))));
  }
  return *slot;
}

QString textIn(Language language, const QString& window, const QString& key) {
  if (const QString* text = catalog(language).find(window, key)) {
    return *text;
  }
  if (const QString* text = catalog(Language::English).find(window, key)) {
    return *text;
  }
  // A key missing from both catalogues is shown as the key itself, e.g. "rt.welcome".
  return key;
}

QString designText(const QString& window, const QString& key) {
  return textIn(CurrentLanguage::instance().language(), window, key);
}

QString runtimeText(const QString& window, const QString& key, PolishRule polish) {
  Language language = CurrentLanguage::instance().language();
  if (language == Language::Polish && polish == PolishRule::English) {
    language = Language::English;
  }
  return textIn(language, window, key);
}

namespace {
void setCaption(QObject* target, const QString& text) {
  // A menu is a window of its own: test it first.
  if (auto* menu = qobject_cast<QMenu*>(target)) {
    menu->setTitle(text);
  } else if (auto* w = qobject_cast<QWidget*>(target); w && w->isWindow()) {
    w->setWindowTitle(text);
  } else if (auto* action = qobject_cast<QAction*>(target)) {
    action->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(target)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
    group->setTitle(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    edit->setText(text);
  }
}

void setHint(QObject* target, const QString& text) {
  if (auto* action = qobject_cast<QAction*>(target)) {
    action->setToolTip(text);
  } else if (auto* w = qobject_cast<QWidget*>(target)) {
    w->setToolTip(text);
  }
}
} // namespace

void applyTexts(QWidget* window, const QString& section) {
  const Language language = CurrentLanguage::instance().language();
  // The English catalogue decides which keys exist, so an entry found only in another language's
  // file is never applied.
  for (const QString& key : catalog(Language::English).keys(section)) {
    // Run-time texts are looked up when they are shown, not set on controls.
    if (key.startsWith(QLatin1String("rt."))) {
      continue;
    }
    const bool hint = key.endsWith(QLatin1String(".hint"));
    const bool accessible = key.endsWith(QLatin1String(".name"));
    // Both ".hint" and ".name" are five characters long, so "SizeBar.name" targets the object
    // "SizeBar".
    const QString name = hint || accessible ? key.chopped(5) : key;
    // A key equal to the window's objectName addresses the window itself. Otherwise findChild
    // searches all descendants and takes the first match.
    QObject* target = name == window->objectName() ? window : window->findChild<QObject*>(name);
    if (!target) {
      continue;
    }
    const QString text = textIn(language, section, key);
    if (hint) {
      setHint(target, text);
    } else if (accessible) {
      if (auto* w = qobject_cast<QWidget*>(target)) {
        w->setAccessibleName(text);
      }
    } else {
      setCaption(target, text);
    }
  }
}

} // namespace vantor::app
