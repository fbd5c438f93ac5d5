#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace nolu {

class PreferenceStore;

// One of the interface languages the client ships tables for.
struct SupportedLocale {
  QString label;         // "English", "中文", "Japanese", …
  QString languageCode;  // "en"
  QString countryCode;   // "US"; empty for Arabic
  QString nativeLabel;   // "English", "日本語", …

  // The stored form and table key: "zh_CN", or the language alone ("ar").
  QString tag() const { return countryCode.isEmpty() ? languageCode : languageCode + u'_' + countryCode; }
  bool operator==(const SupportedLocale& o) const { return tag() == o.tag(); }
};

// The 11 locales, in the order the language list shows them.
const QList<SupportedLocale>& supportedLocales();
// en_US: the start locale when none is saved and the fallback of every lookup.
const SupportedLocale& fallbackLocale();

// Matches stored or system text ("zh-CN", "ZH_cn", "zh_TW", "pt_PT", "ar_EG")
// to a supported locale: first the exact language_country or language, then
// the first locale whose language starts the text; none otherwise.
std::optional<SupportedLocale> parseSupportedLocale(const QString& text);

inline constexpr const char* kAppLocaleKey = "app_locale";

// The locale saved under "app_locale"; none when nothing usable is stored or
// the store is unavailable (one warning per process).
std::optional<SupportedLocale> loadSavedLocale(PreferenceStore* store);
// Stores the locale's tag under "app_locale"; false when it could not.
bool saveLocale(PreferenceStore* store, const SupportedLocale& locale);

}  // namespace nolu
