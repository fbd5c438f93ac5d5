/*
 * Holds the fixed list of interface languages and maps free-form locale text onto it. Saving
 * writes a locale's tag to the preference store, and loading sends the stored text through the
 * same parser as any other text, so an unknown or damaged entry gives none instead of a locale
 * outside the list.
 */
#include "core/i18n/SupportedLocale.h"

#include "core/platform/PreferenceStore.h"
#include "core/prefs/PreferenceAccess.h"

namespace nolu {

const QList<SupportedLocale>& supportedLocales() {
  // Built once on the first call and kept for the whole process, so references into it stay valid.
  static const QList<SupportedLocale> list = {
      {QStringLiteral("English"), QStringLiteral("en"), QStringLiteral("US"), QStringLiteral("English")},
      {QStringLiteral("中文"), QStringLiteral("zh"), QStringLiteral("CN"), QStringLiteral("中文")},
      {QStringLiteral("Japanese"), QStringLiteral("ja"), QStringLiteral("JP"), QStringLiteral("日本語")},
      {QStringLiteral("Korean"), QStringLiteral("ko"), QStringLiteral("KR"), QStringLiteral("한국어")},
      {QStringLiteral("German"), QStringLiteral("de"), QStringLiteral("DE"), QStringLiteral("Deutsch")},
      {QStringLiteral("French"), QStringLiteral("fr"), QStringLiteral("FR"), QStringLiteral("Français")},
      {QStringLiteral("Spanish"), QStringLiteral("es"), QStringLiteral("ES"), QStringLiteral("Español")},
      {QStringLiteral("Portuguese"), QStringLiteral("pt"), QStringLiteral("BR"), QStringLiteral("Português")},
      {QStringLiteral("Russian"), QStringLiteral("ru"), QStringLiteral("RU"), QStringLiteral("Русский")},
      {QStringLiteral("Arabic"), QStringLiteral("ar"), QString(), QStringLiteral("العربية")},
      {QStringLiteral("Hindi"), QStringLiteral("hi"), QStringLiteral("IN"), QStringLiteral("हिन्दी")},
  };
  return list;
}

// Relies on English being the first entry: reordering the list would change the fallback of every
// lookup.
const SupportedLocale& fallbackLocale() { return supportedLocales().constFirst(); }

std::optional<SupportedLocale> parseSupportedLocale(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QString normalized = text;
  normalized.replace(u'-', u'_');
  // Separator and case are evened out, so "zh-CN" and "ZH_cn" both compare as "zh_cn".
  normalized = normalized.toLower();

  for (const SupportedLocale& l : supportedLocales()) {
    const QString language = l.languageCode.toLower();
    // The country check keeps a locale without one from being compared as "ar_".
    if (!l.countryCode.isEmpty() && normalized == language + u'_' + l.countryCode.toLower()) return l;
    if (normalized == language) return l;
  }
  // A second pass, so that an exact match further down the list wins over a mere prefix. "pt_PT"
  // matches nothing above, then starts with "pt" and gives the Brazilian entry.
  for (const SupportedLocale& l : supportedLocales()) {
    if (normalized.startsWith(l.languageCode.toLower())) return l;
  }
  return std::nullopt;
}

std::optional<SupportedLocale> loadSavedLocale(PreferenceStore* store) {
  PreferenceAccess access(store, QStringLiteral("the locale is not persisted: "));
  PreferenceStore* prefs = access.get();
  if (!prefs) return std::nullopt;
  // A missing entry becomes the empty text, which the parser answers with none.
  return parseSupportedLocale(prefs->getString(QString::fromLatin1(kAppLocaleKey)).value_or(QString()));
}

bool saveLocale(PreferenceStore* store, const SupportedLocale& locale) {
  PreferenceAccess access(store, QStringLiteral("the locale is not persisted: "));
  PreferenceStore* prefs = access.get();
  return prefs && prefs->setString(QString::fromLatin1(kAppLocaleKey), locale.tag());
}

}  // namespace nolu
