/*
 * Keeps the text tables and the chosen locale, and answers lookups from them. Setting tables or a
 * locale first loads the table that locale lacks and then signals the change, so readers that look
 * up again find the new texts. The free functions at the end go through the process-wide instance.
 */
#include "core/i18n/Translations.h"

#include "core/i18n/PluralForms.h"

namespace nolu {

namespace {
Translations* g_installed = nullptr;
}

Translations::Translations(QObject* parent) : QObject(parent) {}

Translations& Translations::app() {
  if (g_installed) return *g_installed;
  static Translations defaultInstance;
  return defaultInstance;
}

// Only the pointer is kept: the caller owns the object and must pass nullptr before destroying it.
void Translations::setApp(Translations* translations) { g_installed = translations; }

void Translations::setTables(AppTranslations tables, TableLoader loadMissing) {
  tables_ = std::move(tables);
  loadMissing_ = std::move(loadMissing);
  // The locale may have been set before the tables, when there was no loader to ask. Only a set
  // locale is loaded here, so the en_US table must come with `tables` to serve as fallback.
  if (locale_) loadTableOf(*locale_);
  Q_EMIT changed();
}

void Translations::setLocale(std::optional<SupportedLocale> locale) {
  if (locale == locale_) return;
  locale_ = std::move(locale);
  if (locale_) loadTableOf(*locale_);
  Q_EMIT changed();
}

void Translations::loadTableOf(const SupportedLocale& locale) {
  const QString tag = locale.tag();
  // A table already present is kept and never read again.
  if (!loadMissing_ || tables_.contains(tag)) return;
  std::optional<TranslationTable> table = loadMissing_(tag);
  if (!table) return;
  tables_.insert(tag, *table);
  // Copies the table to its alias keys too, so a lookup under an alias finds the same texts.
  for (const auto& [alias, aliased] : translationAliases()) {
    if (aliased == tag) tables_.insert(alias, *table);
  }
}

const TranslationTable* Translations::find(const QString& tableKey) const {
  const auto it = tables_.constFind(tableKey);
  return it == tables_.constEnd() ? nullptr : &it.value();
}

QString Translations::text(const QString& key) const {
  const SupportedLocale current = effectiveLocale();
  for (const QString& tableKey : {current.tag(), current.languageCode, fallbackLocale().tag()}) {
    if (const TranslationTable* table = find(tableKey)) {
      const auto it = table->constFind(key);
      if (it != table->constEnd()) return it.value();
    }
  }
  return key;
}

QString Translations::pluralText(const QString& key, qint64 count) const {
  const SupportedLocale current = effectiveLocale();
  const QString form = pluralFormKey(key, pluralCategory(current.languageCode, count));
  // For "other" the form is the key itself, so the plain lookup below is enough.
  if (form != key) {
    // The fallback table is left out because its forms follow English rules; a missing form drops
    // to the plain key, which may still end there.
    for (const QString& tableKey : {current.tag(), current.languageCode}) {
      if (const TranslationTable* table = find(tableKey)) {
        const auto it = table->constFind(form);
        if (it != table->constEnd()) return it.value();
      }
    }
  }
  return text(key);
}

QString i18n(const QString& key) { return Translations::app().text(key); }

QString i18nPlural(const QString& key, qint64 count) { return Translations::app().pluralText(key, count); }

}  // namespace nolu
