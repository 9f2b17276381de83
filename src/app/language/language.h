#pragma once
// The interface language: one current value for the whole program, and the texts chosen by it.
//
// A window names its section (its class name, "TForm1") and
//  - calls applyTexts(this, "TForm1") from a slot connected to CurrentLanguage::changed (and
//    once after building its controls): every entry of the section whose key names a child
//    (or the window itself) is set in the current language, English where it has none;
//  - picks run-time texts at the moment it shows them with runtimeText("TForm1", "rt.key").
//    Polish counts for run-time texts only where the caller says so (PolishRule::Translated):
//    elsewhere a Polish selection shows the English run-time texts.

#include "app/language/language_table.h"
#include "app/language/text_catalog.h"

#include <QObject>
#include <QString>

class QWidget;

namespace vantor::app {

class CurrentLanguage final : public QObject {
  Q_OBJECT
public:
  static CurrentLanguage& instance();

  Language language() const { return language_; }
  int index() const { return languageIndex(language_); }
  QString storedName() const; // "English", "Bra", ...

  // Selects a language; every window re-applies its texts (also when it is already selected).
  void select(Language language);

signals:
  void changed(vantor::app::Language language);

private:
  CurrentLanguage() = default;
  Language language_ = Language::English;
};

// The texts of one language (loaded once from its resource file).
const TextCatalog& catalog(Language language);

enum class PolishRule { English, Translated };

// A design text (caption, hint, panel) of the current language; English when missing there.
QString designText(const QString& window, const QString& key);
// A run-time text, chosen now; English when the language has none or when the Polish rule says so.
QString runtimeText(const QString& window, const QString& key, PolishRule polish = PolishRule::English);
// The same lookups for a given language, for tests and for windows that show two at once.
QString textIn(Language language, const QString& window, const QString& key);

// Sets every entry of `section` on the window's named children in the current language.
void applyTexts(QWidget* window, const QString& section);

} // namespace vantor::app
