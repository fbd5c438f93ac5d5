/*
 * Reads the JSON translation files into hash tables keyed by locale tag, then adds the
 * language-only aliases. At program start, startTranslationsLoad() parses on another thread and
 * takeStartedTranslations() collects the result. The two share a future and the requested tags
 * without a lock, so both belong on one thread.
 */
#include "core/i18n/AppTranslations.h"

#include <QFile>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>

namespace nolu {

const QList<QPair<QString, QString>>& translationAssets() {
  static const QList<QPair<QString, QString>> assets = [] {
    QList<QPair<QString, QString>> list;
    for (const char* tag :
         {"en_US", "zh_CN", "ja_JP", "ko_KR", "de_DE", "fr_FR", "es_ES", "pt_BR", "ru_RU", "ar", "hi_IN"}) {
      const QString t = QString::fromLatin1(tag);
      list.append({t, t + QStringLiteral(".json")});
    }
    return list;
  }();
  return assets;
}

const QList<QPair<QString, QString>>& translationAliases() {
  // "ar" needs no entry, since its full tag is already the bare language.
  static const QList<QPair<QString, QString>> aliases = {
      {QStringLiteral("en"), QStringLiteral("en_US")}, {QStringLiteral("zh"), QStringLiteral("zh_CN")},
      {QStringLiteral("ja"), QStringLiteral("ja_JP")}, {QStringLiteral("ko"), QStringLiteral("ko_KR")},
      {QStringLiteral("de"), QStringLiteral("de_DE")}, {QStringLiteral("fr"), QStringLiteral("fr_FR")},
      {QStringLiteral("es"), QStringLiteral("es_ES")}, {QStringLiteral("pt"), QStringLiteral("pt_BR")},
      {QStringLiteral("ru"), QStringLiteral("ru_RU")}, {QStringLiteral("hi"), QStringLiteral("hi_IN")},
  };
  return aliases;
}

namespace {

std::optional<TranslationTable> readTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  // The last argument turns exceptions off: broken text gives a discarded value, which the next
  // line turns into no table.
  const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  TranslationTable table;
  table.reserve(qsizetype(json.size()));
  for (const auto& [key, value] : json.items()) {
    // dump() would keep the quotes and escapes of a string, so strings are taken directly; a JSON
    // true becomes "true".
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    table.insert(QString::fromStdString(key), QString::fromStdString(text));
  }
  return table;
}

}  // namespace

AppTranslations loadTranslations(const QString& folder) {
  QStringList every;
  for (const auto& [tag, file] : translationAssets()) every.append(tag);
  return loadTranslations(folder, every);
}

AppTranslations loadTranslations(const QString& folder, const QStringList& tags) {
  AppTranslations tables;
  // Walking the known list instead of tags skips unknown tags and reads a repeated tag's file
  // once.
  for (const auto& [tag, file] : translationAssets()) {
    if (!tags.contains(tag)) continue;
    if (auto table = readTable(folder + u'/' + file)) tables.insert(tag, std::move(*table));
  }
  for (const auto& [alias, tag] : translationAliases()) {
    const auto it = tables.constFind(tag);
    if (it != tables.constEnd()) tables.insert(alias, it.value());
  }
  return tables;
}

std::optional<TranslationTable> loadTranslationTable(const QString& tag, const QString& folder) {
  for (const auto& [known, file] : translationAssets()) {
    if (known == tag) return readTable(folder + u'/' + file);
  }
  return std::nullopt;
}

namespace {

std::optional<std::future<AppTranslations>>& startedLoad() {
  static std::optional<std::future<AppTranslations>> started;
  return started;
}

// The tags of the program's start, for a retried bootstrap's second take.
QStringList& startedTags() {
  static QStringList tags;
  return tags;
}

AppTranslations loadStartedTags(const QStringList& tags) {
  // An empty list means every table here, whereas the overload with tags would load none for it.
  return tags.isEmpty() ? loadTranslations() : loadTranslations(QStringLiteral(":/assets/i18n"), tags);
}

}  // namespace

void startTranslationsLoad(const QStringList& tags) {
  if (startedLoad()) return;
  startedTags() = tags;
  // The async policy forces a thread; the default one could put the work off until get(). The
  // lambda copies tags because the caller's list may be gone while it runs.
  startedLoad() = std::async(std::launch::async, [tags] { return loadStartedTags(tags); });
}

AppTranslations takeStartedTranslations() {
  if (!startedLoad()) return loadStartedTags(startedTags());
  AppTranslations tables = startedLoad()->get();
  // get() uses up the future, so it is cleared: a further take then loads the tags kept in
  // startedTags() again instead of calling get() twice, and a new start becomes possible.
  startedLoad().reset();
  return tables;
}

}  // namespace nolu
