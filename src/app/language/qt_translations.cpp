/*
 * Keeps at most one Qt base translator installed, matching CurrentLanguage. On each change the
 * previous translator is removed and discarded. Then, for any language but English, qtbase_ plus
 * the language code is loaded from Qt's translations folder and installed.
 */
#include "app/language/qt_translations.h"

#include "app/language/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vantor::app {

QtTranslations::QtTranslations(QObject* parent) : QObject(parent) {
  connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, this, &QtTranslations::follow);
  follow(CurrentLanguage::instance().language());
}

QtTranslations::~QtTranslations() {
  if (translator_) {
    QCoreApplication::removeTranslator(translator_.get());
  }
}

void QtTranslations::follow(Language language) {
  // Removing first means a failed load leaves no stale catalogue: Qt falls back to English and
  // loaded() returns empty.
  if (translator_) {
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    loaded_.clear();
  }
  if (language == Language::English) {
    return;
  }
  // Qt has no Bokmål catalogue; Nynorsk reads the same for its buttons ("Ja", "Nei", "Avbryt").
  const QString code = language == Language::Norwegian ? QStringLiteral("nn")
                                                       : QString::fromLatin1(languageInfo(language).code);
  const QString name = QStringLiteral("qtbase_") + code;
  auto translator = std::make_unique<QTranslator>();
  // German, for example, tries "qtbase_de". A missing file returns here with nothing installed.
  if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // The translator is kept only once installed, so the destructor removes exactly what was
  // installed.
  translator_ = std::move(translator);
  loaded_ = name;
}

} // namespace vantor::app
