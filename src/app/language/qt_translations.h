#pragma once
// Qt's own texts (the standard buttons' "Yes"/"No", the file dialog) in the current language:
// Qt's catalogues from the system (Debian's qt6-translations-l10n), reloaded when the
// language changes. A language without a catalogue keeps Qt's English texts.

#include <QObject>

#include <memory>

class QTranslator;

namespace vantor::app {

enum class Language;

class QtTranslations final : public QObject {
  Q_OBJECT
public:
  explicit QtTranslations(QObject* parent = nullptr);
  ~QtTranslations() override;

  // The catalogue loaded now ("qtbase_de"), empty for none.
  QString loaded() const { return loaded_; }

private:
  void follow(Language language);

  std::unique_ptr<QTranslator> translator_;
  QString loaded_;
};

} // namespace vantor::app
