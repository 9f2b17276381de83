#include "app/app_test.h"
#include "app/language/language.h"

#include <QLabel>
#include <QRegularExpression>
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

#include "app/language/language_selector.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

#include <map>
#include <string>

namespace {

// A stand-in window with the language items, the language box and one translated label.
class LanguageMechanism : public vantor::test::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    window.setObjectName("Form1");
    menu = new QMenu(&window);
    selector = new LanguageSelector(&window);
    selector->addItemsTo(menu);
    box = new QComboBox(&window);
    box->setObjectName("ColumnComboBox1");
    selector->bindBox(box);
    label = new QLabel(&window);
    label->setObjectName("ToolButton10");
    QObject::connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, &window,
                     [this] { applyTexts(&window, "TForm1"); });
  }
  QStringList checkedItems() const {
    QStringList names;
    for (QAction* a : window.findChildren<QAction*>()) {
      if (a->isChecked()) {
        names << a->objectName();
      }
    }
    return names;
  }
  void item(const char* name) { window.findChild<QAction*>(name)->trigger(); }
  void choose(int index) { box->activated(index); }

  QWidget window;
  QMenu* menu = nullptr;
  LanguageSelector* selector = nullptr;
  QComboBox* box = nullptr;
  QLabel* label = nullptr;
};

TEST_F(LanguageMechanism, OneLanguageDrivesItemsBoxAndTexts) {
  const struct {
    const char* steps; // "m:<item>" a menu item, "b:<index>" the box, "s:<stored name>" the settings store
    const char* checked;
    const char* stored;
    int boxIndex;
    const char* caption; // a design text (the Quit button)
    const char* shown;   // a run-time text (the tray's "Show")
    const char* welcome; // a launcher description, where Polish counts
  } rows[] = {
      {"", "English1", "English", 0, "&Quit Application", "Show", "Welcome to Vantor"},
      {"b:5", "German1", "German", 5, "&Programm beenden", "Anzeigen", "Willkommen"},
      {"b:5 b:2", "Frensh1", "French", 2, "&Quitter l'application", "Afficher", "Bienvenue"},
      {"m:Norwegian1 b:0", "English1", "English", 0, "&Quit Application", "Show", "Welcome"},
      // Choosing the checked item again keeps it: the run-time texts stay German.
      {"m:German1 m:German1", "German1", "German", 5, "&Programm beenden", "Anzeigen", "Willkommen"},
      // Polish: captions and launcher descriptions in Polish, other run-time texts in English.
      {"m:Polish1", "Polish1", "Polish", 12, "Z&akończ program", "Show", "Witamy"},
      {"m:Polish1 m:Polish1 b:12", "Polish1", "Polish", 12, "Z&akończ program", "Show", "Witamy"},
      {"s:Bra", "Bra1", "Bra", 10, "&Sair do aplicativo", "Mostrar", "Bem-vindo"},
      {"s:Chinese", "ChineseTraditional1", "Chinese", 9, "退出程序(&Q)", "显示", "欢迎"},
  };
  for (const auto& row : rows) {
    CurrentLanguage::instance().select(Language::English);
    for (const QString& step : QString::fromLatin1(row.steps).split(' ', Qt::SkipEmptyParts)) {
      const QString arg = step.mid(2);
      if (step.startsWith("m:")) {
        item(arg.toLatin1().constData());
      } else if (step.startsWith("b:")) {
        choose(arg.toInt());
      } else {
        LanguageSelector::selectLanguage(*languageFromStoredName(arg.toStdString()));
      }
    }
    SCOPED_TRACE(row.steps);
    EXPECT_EQ(checkedItems(), QStringList{row.checked});
    EXPECT_EQ(CurrentLanguage::instance().storedName(), row.stored);
    EXPECT_EQ(box->currentIndex(), row.boxIndex);
    EXPECT_EQ(label->text(), QString::fromUtf8(row.caption));
    EXPECT_EQ(runtimeText("TForm1", "rt.show"), QString::fromUtf8(row.shown));
    EXPECT_TRUE(runtimeText("TForm1", "rt.welcome", PolishRule::Translated)
                    .startsWith(QString::fromUtf8(row.welcome)));
  }
}

// A change from elsewhere moves the box without running its handler a second time.
TEST_F(LanguageMechanism, TheBoxFollowsWithoutFiringItsHandler) {
  int changes = 0;
  QObject::connect(&CurrentLanguage::instance(), &CurrentLanguage::changed, &window, [&] { ++changes; });
  int activations = 0;
  QObject::connect(box, &QComboBox::activated, &window, [&] { ++activations; });
  item("Dutch1");
  EXPECT_EQ(box->currentIndex(), 4);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(activations, 0);
  EXPECT_EQ(window.findChild<QAction*>("Frensh1")->text(), "Frensh");
  // The box reads in the language it shows.
  item("German1");
  EXPECT_EQ(box->currentText(), "Deutsch");
  EXPECT_EQ(box->itemText(0), "Englisch");
  item("English1");
  EXPECT_EQ(box->currentText(), "English");
  EXPECT_EQ(box->itemText(9), "Chinese (simplified) (Not Finished)");
}

// A missing entry falls back to English; a key missing everywhere shows itself.
TEST_F(LanguageMechanism, MissingTextsFallBackToEnglish) {
  CurrentLanguage::instance().select(Language::German);
  EXPECT_EQ(designText("TForm1", "Form1"), "Orvella Vantor v. 5.0 Pro");
  EXPECT_EQ(designText("TForm1", "no.such.key"), "no.such.key");
}

// Every section of the English file against every other language: each entry is there and
// translated. A text may equal the English one only when it is a name or a code (or the same
// word in that language); mnemonic marks do not count.
TEST(LanguageFiles, EverySectionIsTranslatedEverywhere) {
  const QStringList names = {"Orvella Vantor v. 5.0 Pro",
                             "OK",
                             "R",
                             "CD - 700 MB",
                             "CD - 800 MB",
                             "DVD - 4,7 GB",
                             "DVD - 8,5 GB",
                             "Mini CD - 50 MB",
                             "Mini CD - 185 MB",
                             "ISO CD/DVD",
                             "UDF CD/DVD"};
  const std::map<std::string, QStringList> sameWords = {
      {"nb", {"Status:", "Type:", "Medium  :", "Type: ", "Album:", "Artist:", "Ellipse", "Airbrush"}},
      {"fr",
       {"Sessions", "Sessions : %1", "Compilation", "Ellipse", "Rectangle", "Angle...", "Images",
        "Compression", "Options"}},
      {"nl", {"Help", "Status:", "Type:", "Medium  :", "Type: ", "Album:", "Airbrush", "Filters"}},
      {"de", {"Status:", "Medium  :", "Name", "Album:", "Ellipse", "Text..."}},
      {"es", {"General:", "Total: ", "No", "Color:", "Incremental"}},
      {"it", {"File", "No", "Compilation", "Album:", "Backup", "Password:"}},
      {"pt_BR", {"Status:", "Total: ", "Incremental"}},
      {"ro", {"General:", "Total: ", "Album:", "Artist:", "Text", "Text...", "Font..."}},
      {"pl", {"Album:"}},
      {"hu", {"Album:"}},
  };
  // Windows still being built carry English placeholders until their controls exist.
  const QStringList unfinished = {"TfrmAudioBurn", "TfrmConvert"};
  // The cover designer's status line exists in English, Norwegian, Dutch and Polish only; the
  // other languages show it in English.
  const QStringList coverStatus = {"rt.ready",     "rt.retrieving", "rt.downloadError",
                                   "rt.loading",   "rt.found",      "rt.retrievingFront",
                                   "rt.frontDone", "rt.frontError", "rt.retrievingBack",
                                   "rt.backDone",  "rt.backError"};
  const auto bare = [](QString text) { return text.remove(QRegularExpression("&(?!&)|\\(&.\\)")); };
  const TextCatalog& english = catalog(Language::English);
  for (int i = 1; i < kLanguageCount; ++i) {
    const Language language = *languageFromIndex(i);
    const std::string code = languageInfo(language).code;
    const TextCatalog& texts = catalog(language);
    const QStringList same = sameWords.count(code) ? sameWords.at(code) : QStringList{};
    for (const QString& section : english.sections()) {
      if (unfinished.contains(section)) {
        continue;
      }
      for (const QString& key : english.keys(section)) {
        if (section == "TfrmCover" && coverStatus.contains(key) && code != "nb" && code != "nl" &&
            code != "pl") {
          continue;
        }
        const QString en = bare(*english.find(section, key));
        if (names.contains(en)) {
          continue;
        }
        const QString* text = texts.find(section, key);
        SCOPED_TRACE(code + " [" + section.toStdString() + "] " + key.toStdString());
        ASSERT_NE(text, nullptr) << "missing";
        if (!same.contains(en)) {
          EXPECT_NE(bare(*text), en) << "untranslated";
        }
      }
    }
  }
}

} // namespace
