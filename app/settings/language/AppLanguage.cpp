/*
 * Turns locale tags into canonical language and country codes, matches them to the app's languages
 * and switches the running app between these. A switch takes effect and is stored first and then
 * goes to the server, whose refusal reverses both steps. A language coming from the server takes
 * the same path through applyAppLocale, provided it differs from the one shown and none is saved
 * on this device.
 */
#include "settings/language/AppLanguage.h"

#include "auth/LocaleSubtags.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/platform/PreferenceStore.h"

#include <QPointer>

namespace nolu {

LocaleCode LocaleCode::fromTag(const QString& tag) {
  QString text = tag.trimmed();
  text.replace(u'-', u'_');
  const qsizetype cut = text.indexOf(u'_');
  LocaleCode out;
  out.language = canonicalLanguageSubtag((cut < 0 ? text : text.left(cut)).toLower());
  if (cut >= 0) {
    // A script subtag (zh_Hant_TW) is no country: the region is the last
    // part of two letters or three digits.
    const QStringList rest = text.mid(cut + 1).split(u'_', Qt::SkipEmptyParts);
    for (const QString& part : rest) {
      const bool region = (part.size() == 2 && part.at(0).isLetter()) || (part.size() == 3 && part.at(0).isDigit());
      // For es-419 the country is 419, three characters starting with a digit; in zh-Hant-TW the
      // four letters of Hant are passed over and TW is taken.
      if (region) out.country = canonicalRegionSubtag(part.toUpper());
    }
  }
  return out;
}

QString localeToStoredCode(const LocaleCode& locale) {
  return locale.country.isEmpty() ? locale.language : locale.language + u'_' + locale.country;
}

QString localeToTag(const LocaleCode& locale) {
  return locale.country.isEmpty() ? locale.language : locale.language + u'-' + locale.country;
}

std::optional<SupportedLocale> matchAppLanguage(const LocaleCode& locale) {
  for (const SupportedLocale& row : supportedLocales()) {
    if (row.languageCode != locale.language) continue;
    // A row without a country accepts every region, so a plain ar row matches ar_EG. The first hit
    // wins, so such a row hides later ones of the same language.
    if (row.countryCode.isEmpty() || row.countryCode == locale.country) return row;
  }
  return std::nullopt;
}

QString languageDisplayName(const std::optional<LocaleCode>& locale) {
  const std::optional<SupportedLocale> row = locale ? matchAppLanguage(*locale) : std::nullopt;
  return row ? row->nativeLabel : QStringLiteral("English");
}

std::optional<QString> normalizeLanguageCode(const QString& text) {
  static const char* const kCodes[] = {"zh", "en", "ja", "ko", "de", "fr", "es", "pt", "ru", "ar", "hi"};
  QString value = text.trimmed().toLower();
  value.replace(u'-', u'_');
  if (value.isEmpty()) return std::nullopt;
  for (const char* code : kCodes) {
    const QString c = QString::fromLatin1(code);
    // The underscore keeps longer codes apart: en_us gives en, but eng gives none.
    if (value == c || value.startsWith(c + u'_')) return c;
  }
  return std::nullopt;
}

AppLocaleSwitcher::AppLocaleSwitcher(Translations& translations, AppLocaleDeps deps, QObject* parent)
    : QObject(parent), translations_(translations), deps_(std::move(deps)) {}

void AppLocaleSwitcher::saveAppLocale(const SupportedLocale& locale) {
  PreferenceStore* store = deps_.prefs();
  if (store) saveLocale(store, locale);
}

QCoro::Task<bool> AppLocaleSwitcher::applyAppLocale(SupportedLocale locale) {
  const std::optional<SupportedLocale> before = translations_.locale();
  translations_.setLocale(locale);
  saveAppLocale(locale);
  const bool sync = deps_.canSyncPreferredLanguage();
  if (!sync) co_return true;
  const QString tag = localeToTag(LocaleCode::of(locale));
  QPointer<AppLocaleSwitcher> alive(this);
  const bool accepted = co_await deps_.updatePreferredLanguage(tag);
  // After the wait this object may be gone, so the way back, which uses members, is skipped then.
  if (accepted || !alive) co_return accepted;
  const SupportedLocale back = before.value_or(fallbackLocale());
  diagnosticLog(QStringLiteral("[AppLocale] the server refused %1; back to %2").arg(tag, back.tag()));
  translations_.setLocale(back);
  // The refused choice was already stored above and has to be overwritten as well.
  saveAppLocale(back);
  co_return false;
}

void AppLocaleSwitcher::syncAppLocaleWithServer(const QString& languageCode) {
  const std::optional<QString> code = normalizeLanguageCode(languageCode);
  if (!code) return;
  std::optional<SupportedLocale> row;
  // The normalized code has lost its country, so the first row of the language is taken.
  for (const SupportedLocale& l : supportedLocales())
    if (l.languageCode == *code) {
      row = l;
      break;
    }
  if (!row) return;
  // With no locale set the app shows en_US, so "en" changes nothing.
  if (LocaleCode::of(translations_.effectiveLocale()).language == row->languageCode) return;
  PreferenceStore* store = deps_.prefs();
  // A language the user chose on this device is never overridden.
  if (loadSavedLocale(store)) return;
  // A QCoro task starts at once, so the switch and the save are done on return; the server's
  // answer comes later.
  applyAppLocale(*row);
}

}  // namespace nolu
