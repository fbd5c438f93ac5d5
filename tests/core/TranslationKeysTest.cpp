// The translation tables against the code: every key the code looks up has an
// English text, and every locale translates every English key with the same
// value markers.
#include "core/i18n/AppTranslations.h"
#include "core/i18n/PluralForms.h"
#include "support/QtPrinters.h"
#include "support/paths/BuildPaths.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>
#include <optional>

using namespace nolu;

namespace {

// Expected without a trailing slash: paths are made by adding "/app" or "/assets", and reports cut
// size() + 1 characters to drop the root and its separator.
const QString kSourceDir = nolu::test::sourceDir();

// i18n("key"), i18nPlural("key", n), textKey("key"), I18n.t("key"),
// I18n.plural("key", n), also with QStringLiteral("key").
const QRegularExpression& keyPattern() {
  // Group 1 is the key, which has to be a literal at the start of the arguments; a key held in a
  // variable does not match. The leading \b keeps a longer name that merely ends in i18n from
  // matching. The bracket after the name makes i18nPlural( fail the shorter i18n branch and go on
  // to its own.
  static const QRegularExpression re(QStringLiteral(
      R"re(\b(?:i18n|i18nPlural|textKey|I18n\.t|I18n\.plural)\(\s*(?:QStringLiteral\(\s*|u8?)?"([A-Za-z0-9_.]+)")re"));
  return re;
}

// One lookup of a key. The place is the path below the source root and the line counted from 1,
// joined by a colon, for the failure message.
struct KeyUse {
  QString key;
  QString where;
};

QList<KeyUse> keysUsedInSources() {
  QList<KeyUse> uses;
  QDirIterator it(kSourceDir + QStringLiteral("/app"), {"*.cpp", "*.h", "*.qml", "*.js"}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    int lineNo = 0;
    while (!file.atEnd()) {
      const QString line = QString::fromUtf8(file.readLine());
      ++lineNo;
      // Examples in comments are not uses.
      const QString trimmed = line.trimmed();
      if (trimmed.startsWith(QStringLiteral("//")) || trimmed.startsWith(u'*')) continue;
      // A line can hold several calls, so each match is taken. A key used in two places is listed
      // twice, and a failure then names both.
      auto matches = keyPattern().globalMatch(line);
      while (matches.hasNext())
        uses.append({matches.next().captured(1), path.mid(kSourceDir.size() + 1) + u':' + QString::number(lineNo)});
    }
  }
  return uses;
}

// Problems are recorded with EXPECT because ASSERT works only in functions that return void. The
// caller gets an empty table if the file cannot be read as an object.
QMap<QString, QString> readTable(const QString& tag) {
  QFile file(kSourceDir + QStringLiteral("/assets/i18n/") + tag + QStringLiteral(".json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << tag.toStdString();
  const QByteArray bytes = file.readAll();
  // The last argument turns parse exceptions off. Bad JSON, or the empty bytes of a file that did
  // not open, gives a discarded value, for which is_object() is false.
  const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  EXPECT_TRUE(json.is_object()) << tag.toStdString() << " is not a JSON object";
  QMap<QString, QString> table;
  if (!json.is_object()) return table;
  for (const auto& [k, v] : json.items()) {
    EXPECT_TRUE(v.is_string()) << tag.toStdString() << ": " << k << " is not a string";
    // A value that is not a string is stored as an empty text, so its key still counts as present.
    table.insert(QString::fromStdString(k), v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString());
  }
  return table;
}

// The key a plural form belongs to ("chat_members" for "chat_members_one")
// and its category, when `key` is a form of a key of `english`.
std::optional<std::pair<QString, QString>> pluralFormOf(const QString& key, const QMap<QString, QString>& english) {
  // The category "other" is not listed because the plain key holds that text. The suffix alone
  // does not make a plural form: "step_one" is one only if "step" is an English key too.
  for (const char* category : {"zero", "one", "two", "few", "many"}) {
    const QString suffix = u'_' + QString::fromLatin1(category);
    if (key.endsWith(suffix) && english.contains(key.chopped(suffix.size())))
      return std::pair{key.chopped(suffix.size()), QString::fromLatin1(category)};
  }
  return std::nullopt;
}

// Sorting and removing repeats leaves the set of markers, so a translation may reorder or repeat
// them: "%2 of %1, %2" gives %1 and %2. Digits are matched greedily, which keeps %10 apart from
// %1.
QStringList markers(const QString& text) {
  static const QRegularExpression re(QStringLiteral("%\\d+"));
  QStringList found;
  auto it = re.globalMatch(text);
  while (it.hasNext()) found.append(it.next().captured());
  found.sort();
  found.removeDuplicates();
  return found;
}

}  // namespace

TEST(TranslationKeysTest, TheScanFindsEveryCallForm) {
  // Each row is a piece of source as the scan would meet it, with the key expected in group 1. One
  // row has spaces inside the brackets, another the QStringLiteral wrapper.
  const struct {
    const char* line;
    const char* key;
  } cases[] = {
      {R"(showToast(i18n("chat_revoke_failed"));)", "chat_revoke_failed"},
      {R"(i18n(QStringLiteral("auth_error_network")))", "auth_error_network"},
      {R"({403, textKey("auth_error_forbidden")},)", "auth_error_forbidden"},
      {R"(text: I18n.t("common_ok"))", "common_ok"},
      {R"(text: I18n.t( "common_cancel" ) + ":")", "common_cancel"},
      {R"(i18nPlural("chat_members", count))", "chat_members"},
      {R"(text: I18n.plural("group_info_member_count", n).arg(n))", "group_info_member_count"},
  };
  for (const auto& c : cases) {
    const auto m = keyPattern().match(QString::fromUtf8(c.line));
    ASSERT_TRUE(m.hasMatch()) << c.line;
    EXPECT_EQ(m.captured(1), QString::fromUtf8(c.key));
  }
  // Qt's own tr() is not among the accepted names, so its texts are not taken for keys.
  EXPECT_FALSE(keyPattern().match(R"(QObject::tr("Not ours"))").hasMatch());
}

TEST(TranslationKeysTest, EveryKeyUsedInTheCodeHasAnEnglishText) {
  const QMap<QString, QString> en = readTable(QStringLiteral("en_US"));
  QStringList missing;
  for (const KeyUse& use : keysUsedInSources())
    if (!en.contains(use.key)) missing.append(use.key + QStringLiteral(" (") + use.where + u')');
  EXPECT_TRUE(missing.isEmpty()) << "keys missing in assets/i18n/en_US.json:\n  "
                                 << missing.join(QStringLiteral("\n  ")).toStdString();
}

TEST(TranslationKeysTest, EveryLocaleTranslatesEveryEnglishKeyWithTheSameMarkers) {
  const QMap<QString, QString> en = readTable(QStringLiteral("en_US"));
  // Without the reference, each key of each table would be listed as extra, so the test stops
  // here.
  ASSERT_FALSE(en.isEmpty());
  for (const auto& [tag, file] : translationAssets()) {
    if (tag == QStringLiteral("en_US")) continue;
    SCOPED_TRACE(tag.toStdString());
    const QMap<QString, QString> table = readTable(tag);
    // Keys are gathered first and checked after the loops, so that one run names every faulty key
    // of a locale.
    QStringList missing, extra, empty, wrongMarkers;
    for (auto it = en.cbegin(); it != en.cend(); ++it) {
      // Plural forms are the language's own: checked below.
      if (pluralFormOf(it.key(), en)) continue;
      // The branches exclude each other: a blank text is listed as empty and not also as a marker
      // mismatch.
      const auto t = table.constFind(it.key());
      if (t == table.cend())
        missing.append(it.key());
      else if (t.value().trimmed().isEmpty())
        empty.append(it.key());
      else if (markers(t.value()) != markers(it.value()))
        wrongMarkers.append(it.key());
    }
    // A plural form that en_US lacks is not extra while its base key exists there, so a table may
    // hold "chat_members_few" even if English has no such form.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
      if (!en.contains(it.key()) && !pluralFormOf(it.key(), en)) extra.append(it.key());
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(u' ').toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "not in en_US: " << extra.join(u' ').toStdString();
    EXPECT_TRUE(empty.isEmpty()) << "empty: " << empty.join(u' ').toStdString();
    EXPECT_TRUE(wrongMarkers.isEmpty()) << "markers differ from en_US: " << wrongMarkers.join(u' ').toStdString();
  }
}

// A table's plural forms ("<key>_one", "<key>_few", …) are of an English key,
// of a category its language tells apart, and carry the key's markers.
TEST(TranslationKeysTest, EveryPluralFormIsOfACategoryItsLanguageHas) {
  const QMap<QString, QString> en = readTable(QStringLiteral("en_US"));
  // With an empty reference pluralFormOf would find no forms, and the loops below would pass with
  // nothing compared.
  ASSERT_FALSE(en.isEmpty());
  for (const auto& [tag, file] : translationAssets()) {
    SCOPED_TRACE(tag.toStdString());
    // The language is the part before the first underscore: zh_CN gives zh, and ar stays ar.
    const QStringList categories = pluralCategories(tag.section(u'_', 0, 0));
    const QMap<QString, QString> table = readTable(tag);
    QStringList foreign, wrongMarkers;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
      const auto form = pluralFormOf(it.key(), en);
      if (!form) continue;
      // The two checks are independent, so a form can be listed under both. Markers are compared
      // with the English base text: "chat_members_one" is measured against "chat_members".
      if (!categories.contains(form->second)) foreign.append(it.key());
      if (markers(it.value()) != markers(en.value(form->first))) wrongMarkers.append(it.key());
    }
    EXPECT_TRUE(foreign.isEmpty()) << "forms the language does not have: " << foreign.join(u' ').toStdString();
    EXPECT_TRUE(wrongMarkers.isEmpty()) << "markers differ from the key's: " << wrongMarkers.join(u' ').toStdString();
  }
}

// Screens take every text from the tables: a Chinese literal in a QML file
// would show Chinese to everyone (comments aside).
TEST(TranslationKeysTest, NoScreenHoldsAChineseLiteral) {
  // The ranges are CJK Extension A and the main block of CJK ideographs. Punctuation lies outside
  // both, so a line holding only Chinese punctuation is not reported.
  static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}]"));
  QStringList found;
  QDirIterator it(kSourceDir + QStringLiteral("/app"), {"*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    int lineNo = 0;
    while (!file.atEnd()) {
      QString line = QString::fromUtf8(file.readLine());
      ++lineNo;
      if (line.trimmed().startsWith(u'*')) continue;
      // Code in front of a trailing comment is still searched; only the part from the slashes on
      // is dropped.
      const qsizetype comment = line.indexOf(QStringLiteral("//"));
      if (comment >= 0) line.truncate(comment);
      if (line.contains(han)) found.append(path.mid(kSourceDir.size() + 1) + u':' + QString::number(lineNo));
    }
  }
  EXPECT_TRUE(found.isEmpty()) << "Chinese literals (use a text key):\n  "
                               << found.join(QStringLiteral("\n  ")).toStdString();
}
