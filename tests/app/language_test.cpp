#include "app/app_test.h"
#include "app/language/language.h"

#include <QLabel>
#include <QWidget>

using namespace vantor::app;

namespace {

TEST(TextCatalog, SectionsKeysAndValuesAsWritten) {
  const auto catalog = TextCatalog::parse(QStringLiteral("# note\n"
                                                         "[TForm1]\n"
                                                         "Label1= Time: \r\n"
                                                         "Memo1.hint=two\\nlines\n"
                                                         "broken line\n"
                                                         "[Other]\n"
                                                         "Label1=x=y\n"));
  ASSERT_NE(catalog.find("TForm1", "Label1"), nullptr);
  EXPECT_EQ(*catalog.find("TForm1", "Label1"), QStringLiteral(" Time: "));
  EXPECT_EQ(*catalog.find("TForm1", "Memo1.hint"), QStringLiteral("two\nlines"));
  EXPECT_EQ(*catalog.find("Other", "Label1"), QStringLiteral("x=y"));
  EXPECT_EQ(catalog.find("TForm1", "broken line"), nullptr);
  EXPECT_EQ(catalog.keys("TForm1"), (QStringList{"Label1", "Memo1.hint"}));
}

// Every language file loads and carries only entries the English file has.
TEST(LanguageFiles, EveryLanguageUsesOnlyEnglishKeys) {
  const TextCatalog& english = catalog(Language::English);
  ASSERT_TRUE(english.sections().contains("TForm1"));
  for (int i = 0; i < kLanguageCount; ++i) {
    const Language language = *languageFromIndex(i);
    const TextCatalog& texts = catalog(language);
    EXPECT_TRUE(texts.sections().contains("TfrmSettings")) << languageInfo(language).code;
    for (const QString& section : texts.sections()) {
      for (const QString& key : texts.keys(section)) {
        EXPECT_NE(english.find(section, key), nullptr)
            << languageInfo(language).code << ": [" << section.toStdString() << "] " << key.toStdString();
      }
    }
  }
}

TEST(LanguageTable, IndexesAndStoredNamesRoundTrip) {
  for (int i = 0; i < kLanguageCount; ++i) {
    const Language language = *languageFromIndex(i);
    EXPECT_EQ(languageIndex(language), i);
    EXPECT_EQ(languageFromStoredName(languageInfo(language).storedName), language);
  }
  EXPECT_FALSE(languageFromIndex(13));
  EXPECT_FALSE(languageFromIndex(-1));
  EXPECT_FALSE(languageFromStoredName("english"));
}

} // namespace
