/*
 * Checks how translation tables are loaded and how texts are looked up in them. Loading reads the
 * compiled-in assets or small files in a temporary folder, and covers loads started ahead, loads
 * limited to some tags, and unusable files. Lookup hands tables to a Translations object, switches
 * its locale and reads plain and plural texts, with English and then the key itself as fallback.
 * The QML cases set that object app-wide before creating a component and clear it once the engine
 * is gone, and expect bindings to follow changes of locale and tables.
 */
#include "core/i18n/AppTranslations.h"
#include "core/i18n/I18n.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

using namespace nolu;

namespace {

// ASSERT_TRUE needs a void function. When it fails it leaves only this helper; the calling test
// records the failure and runs on.
void writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

// A folder with a small table for every locale except the ones skipped.
void writeTables(const QDir& dir, const QStringList& skip = {}) {
  // Each table holds its own tag under "who", so reading that key tells which locale's table gave
  // the answer.
  for (const auto& [tag, file] : translationAssets())
    if (!skip.contains(tag)) writeFile(dir.filePath(file), QStringLiteral(R"({"who": "%1"})").arg(tag).toUtf8());
}

// Takes the keys just as given. No alias is added, so a test that wants "de" beside "de_DE" has to
// list both.
AppTranslations tablesOf(std::initializer_list<std::pair<const char*, TranslationTable>> list) {
  AppTranslations t;
  for (const auto& [key, table] : list) t.insert(QString::fromLatin1(key), table);
  return t;
}

}  // namespace

TEST(TranslationTablesTest, CompiledInTablesLoadForEveryLocaleAndTheirAliases) {
  const AppTranslations tables = loadTranslations();
  for (const auto& [tag, file] : translationAssets()) {
    SCOPED_TRACE(tag.toStdString());
    ASSERT_TRUE(tables.contains(tag));
    EXPECT_FALSE(tables.value(tag).isEmpty());
  }
  for (const auto& [alias, tag] : translationAliases())
    EXPECT_EQ(tables.value(alias), tables.value(tag)) << alias.toStdString();
  // Aliases are entries of the same map as the tags, so this number changes with either list.
  EXPECT_EQ(tables.size(), 21);
  EXPECT_EQ(tables.value("zh").value("common_cancel"), "取消");
}

TEST(TranslationTablesTest, LoadStartedAheadGivesTheSameTablesOnceThenLoadsAgain) {
  const AppTranslations direct = loadTranslations();
  ASSERT_FALSE(direct.isEmpty());
  startTranslationsLoad();
  EXPECT_EQ(takeStartedTranslations(), direct);
  // A retried bootstrap takes the tables again: loaded now.
  EXPECT_EQ(takeStartedTranslations(), direct);
}

TEST(TranslationTablesTest, AStartWithTagsLoadsOnlyThoseTablesAndARetryTheSame) {
  startTranslationsLoad({"en_US", "ar"});
  const AppTranslations started = takeStartedTranslations();
  EXPECT_EQ(started.size(), 3);  // en_US, its alias en, ar
  for (const char* tag : {"en_US", "en", "ar"}) EXPECT_TRUE(started.contains(tag)) << tag;
  EXPECT_EQ(started.value("ar"), loadTranslations().value("ar"));
  // The second take has to keep to the tags of the start: loading every locale again would give
  // more than these three entries.
  EXPECT_EQ(takeStartedTranslations(), started);
}

TEST(TranslationTablesTest, ALocaleWhoseTableWasNotLoadedIsReadOnceWhenChosen) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  // Leaving out the ja_JP file makes the later read of that locale fail.
  writeTables(dir, {"ja_JP"});
  Translations t;
  int reads = 0;
  // Only en_US is loaded up front. The function passed here is the reader for a locale whose table
  // is not there yet, and the counter shows how often it runs.
  t.setTables(loadTranslations(tmp.path(), {"en_US"}), [&](const QString& tag) {
    ++reads;
    return loadTranslationTable(tag, tmp.path());
  });
  EXPECT_FALSE(t.tables().contains("fr_FR"));
  int changes = 0;
  QObject::connect(&t, &Translations::changed, [&] { ++changes; });

  t.setLocale(parseSupportedLocale("fr_FR"));
  EXPECT_EQ(t.text("who"), "fr_FR");
  EXPECT_EQ(t.tables().value("fr"), t.tables().value("fr_FR"));  // the alias too
  EXPECT_EQ(changes, 1);                                         // readers read again once, with the table in place
  // Going to English and back must not read the French file again: its table is kept, and the
  // count stays at 1.
  t.setLocale(parseSupportedLocale("en_US"));
  t.setLocale(parseSupportedLocale("fr_FR"));
  EXPECT_EQ(reads, 1);
  // A table that cannot be read: English, as for a missing asset.
  t.setLocale(parseSupportedLocale("ja_JP"));
  EXPECT_EQ(t.text("who"), "en_US");

  // New tables without a reader: nothing is read any more.
  t.setTables(loadTranslations(tmp.path(), {"en_US"}));
  t.setLocale(parseSupportedLocale("de_DE"));
  // The folder does hold a German table, so the English text here comes from the absent reader and
  // not from an absent file.
  EXPECT_EQ(t.text("who"), "en_US");
  // The two reads are fr_FR and ja_JP. The failed attempt counts as well, and de_DE adds none.
  EXPECT_EQ(reads, 2);
}

TEST(TranslationTablesTest, MissingOrBrokenAssetLeavesOnlyThatLocaleWithoutTable) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  writeTables(dir, {"ja_JP"});
  // Together with the absent ja_JP file this gives three kinds of unusable table: no file, text
  // that is not JSON, and JSON that is not an object. In each case the tag and its alias have to
  // be absent, not present with an empty table.
  writeFile(dir.filePath("ko_KR.json"), "{not json");
  writeFile(dir.filePath("de_DE.json"), R"(["an", "array"])");

  const AppTranslations tables = loadTranslations(tmp.path());
  for (const char* absent : {"ja_JP", "ja", "ko_KR", "ko", "de_DE", "de"})
    EXPECT_FALSE(tables.contains(absent)) << absent;
  for (const char* present : {"en_US", "en", "zh_CN", "fr_FR", "ar", "hi_IN", "hi"})
    EXPECT_TRUE(tables.contains(present)) << present;
  EXPECT_EQ(tables.value("ar").value("who"), "ar");
}

TEST(TranslationTablesTest, NonStringValuesAreStoredInTheirTextForm) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  writeTables(dir);
  // A string is stored without its quotes, the other kinds as their JSON text: null becomes the
  // word "null", and the object is written compactly, without the space after its colon.
  writeFile(dir.filePath("en_US.json"), R"({"n": 3, "f": 1.5, "b": true, "z": null, "o": {"k": "v"}, "s": "plain"})");
  const TranslationTable en = loadTranslations(tmp.path()).value("en_US");
  EXPECT_EQ(en.value("n"), "3");
  EXPECT_EQ(en.value("f"), "1.5");
  EXPECT_EQ(en.value("b"), "true");
  EXPECT_EQ(en.value("z"), "null");
  EXPECT_EQ(en.value("o"), R"({"k":"v"})");
  EXPECT_EQ(en.value("s"), "plain");
}

TEST(TranslationTablesTest, LookupFallsBackToEnglishThenToTheKey) {
  Translations t;
  t.setTables(tablesOf({{"en_US", {{"greeting", "Hello"}, {"only_en", "English only"}}},
                        {"de_DE", {{"greeting", "Hallo"}}},
                        {"de", {{"greeting", "Hallo"}}}}));
  // The rows cover the ways a lookup falls through: no locale set, a locale without a table
  // (ja_JP), a key its table lacks (only_en), and a key found nowhere, which comes back as itself.
  const struct {
    const char* locale;  // "" for none set
    const char* key;
    const char* expected;
  } cases[] = {
      {"", "greeting", "Hello"},       {"de_DE", "greeting", "Hallo"}, {"de_DE", "only_en", "English only"},
      {"de_DE", "nowhere", "nowhere"}, {"ja_JP", "greeting", "Hello"}, {"en_US", "nowhere", "nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + "/" + c.key);
    // An empty name stands for no locale and is passed on as nullopt without being parsed.
    t.setLocale(*c.locale ? parseSupportedLocale(QString::fromLatin1(c.locale)) : std::nullopt);
    EXPECT_EQ(t.text(QString::fromLatin1(c.key)), QString::fromUtf8(c.expected));
  }
}

TEST(TranslationTablesTest, QmlBindingsFollowLocaleChanges) {
  Translations t;
  t.setTables(tablesOf({{"en_US", {{"common_ok", "OK"}}}, {"fr_FR", {{"common_ok", "D'accord"}}}}));
  Translations::setApp(&t);
  {
    // The braces destroy the object and the engine before the app-wide pointer is cleared, so no
    // binding is alive at that point.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Nolu\nQtObject { property string label: I18n.t(\"common_ok\") }\n", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("label").toString(), "OK");

    t.setLocale(parseSupportedLocale("fr_FR"));
    EXPECT_EQ(object->property("label").toString(), "D'accord");

    // The locale is still fr_FR, but the new tables have no French. The binding has to react to
    // the table change alone and fall back to the English "Okay".
    t.setTables(tablesOf({{"en_US", {{"common_ok", "Okay"}}}}));
    EXPECT_EQ(object->property("label").toString(), "Okay");
  }
  Translations::setApp(nullptr);
}

// A count takes its language's form: the rules of each language family, a
// form a table lacks reads as the key's own text (never English's form),
// and QML's I18n.plural follows the locale as I18n.t does.
TEST(TranslationTablesTest, ACountReadsInTheFormItsLanguageGivesIt) {
  Translations t;
  // German uses the form "one" for a count of 1, but its table has only the plain key, so the
  // result has to be "Personen" and not the English "person". French counts 0 as "one" too.
  t.setTables(tablesOf(
      {{"en_US", {{"people", "people"}, {"people_one", "person"}}},
       {"zh_CN", {{"people", "人"}}},
       {"fr_FR", {{"people", "personnes"}, {"people_one", "personne"}}},
       {"ru_RU",
        {{"people", "человека"}, {"people_one", "человек"}, {"people_few", "человека"}, {"people_many", "человек"}}},
       {"de_DE", {{"people", "Personen"}}},
       {"ar",
        {{"people", "شخص"},
         {"people_zero", "أشخاص"},
         {"people_one", "شخص واحد"},
         {"people_two", "شخصان"},
         {"people_few", "أشخاص"},
         {"people_many", "شخصًا"}}}}));
  // In Russian the last digits decide: 3 and 122 take "few", while 5, 11 and 112 take "many",
  // because endings 11 to 14 override the last digit. Arabic goes by the last two digits above
  // ten: 103 is "few", 111 is "many", and 100 has no form of its own and reads the plain key.
  const struct {
    const char* locale;
    qint64 count;
    const char* expected;
  } cases[] = {
      {"en_US", 0, "people"},     {"en_US", 1, "person"},    {"en_US", 2, "people"},   {"zh_CN", 1, "人"},
      {"fr_FR", 0, "personne"},   {"fr_FR", 2, "personnes"}, {"ru_RU", 1, "человек"},  {"ru_RU", 3, "человека"},
      {"ru_RU", 5, "человек"},    {"ru_RU", 11, "человек"},  {"ru_RU", 21, "человек"}, {"ru_RU", 112, "человек"},
      {"ru_RU", 122, "человека"}, {"ar", 0, "أشخاص"},        {"ar", 2, "شخصان"},       {"ar", 103, "أشخاص"},
      {"ar", 111, "شخصًا"},        {"ar", 100, "شخص"},        {"de_DE", 1, "Personen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.count));
    t.setLocale(parseSupportedLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(t.pluralText(QStringLiteral("people"), c.count), QString::fromUtf8(c.expected));
  }

  Translations::setApp(&t);
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml\nimport Nolu\nQtObject { property int n: 1; "
        "property string label: I18n.plural(\"people\", n) }\n",
        QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // The component was created under de_DE, the last locale of the table above, so the label has
    // to be read again on this change to give "person".
    t.setLocale(parseSupportedLocale("en_US"));
    EXPECT_EQ(object->property("label").toString(), "person");
    // Here the count changes and the locale does not. The later switch to Russian does the
    // reverse: 4 stays, and its form becomes "few".
    object->setProperty("n", 4);
    EXPECT_EQ(object->property("label").toString(), "people");
    t.setLocale(parseSupportedLocale("ru_RU"));
    EXPECT_EQ(object->property("label").toString(), "человека");
  }
  Translations::setApp(nullptr);
}
