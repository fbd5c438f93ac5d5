#pragma once

#include "core/i18n/SupportedLocale.h"
#include "core/wiring/Callback.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class PreferenceStore;
class Translations;

// A locale as language and country codes in their canonical form: the
// deprecated subtags replaced (iw → he, DD → DE). Built from a tag such as
// "en_US", "en-us" or "ar".
struct LocaleCode {
  QString language;  // lower case
  QString country;   // upper case; empty when none

  static LocaleCode fromTag(const QString& tag);
  static LocaleCode of(const SupportedLocale& locale) { return fromTag(locale.tag()); }
  bool operator==(const LocaleCode&) const = default;
};

// "en_US", "ar": what is stored under "app_locale".
QString localeToStoredCode(const LocaleCode& locale);
// "en-US", "ar": what the server's preferred language is set from.
QString localeToTag(const LocaleCode& locale);

// The first of the app's languages the locale matches: equal language codes,
// and either the row has no country or both countries are equal.
std::optional<SupportedLocale> matchAppLanguage(const LocaleCode& locale);
// The native name of the matching language; "English" for none or no match.
QString languageDisplayName(const std::optional<LocaleCode>& locale);

// One of the 11 language codes ("zh", "en", ..., "hi") for a text: trimmed,
// lower-cased, "-" as "_", equal to a code or starting with it and "_". None
// for a missing, blank or unknown value: that is no preference at all.
std::optional<QString> normalizeLanguageCode(const QString& text);

// What switching the app's language needs besides the texts.
struct AppLocaleDeps {
  // The preference store now; null when there is none.
  Callback<PreferenceStore*()> prefs;
  // A user is signed in and the user settings service is there.
  Callback<bool()> canSyncPreferredLanguage;
  // UserSettingsService.updatePreferredLanguage with a tag ("en-US").
  Callback<QCoro::Task<bool>(QString tag)> updatePreferredLanguage;
};

// The one operation that switches, stores and syncs the app language, and
// the follow-up of the server's preferred language.
class AppLocaleSwitcher : public QObject {
  Q_OBJECT
 public:
  AppLocaleSwitcher(Translations& translations, AppLocaleDeps deps, QObject* parent = nullptr);

  // Switches the running app (every text follows at once), stores the
  // choice and, when signed in, tells the server; a refused update switches
  // back (to en_US when nothing ran before), stores that and answers false.
  QCoro::Task<bool> applyAppLocale(SupportedLocale locale);
  // The server's preferred language: followed only on a device where the
  // user never chose a language and when the app runs in another one.
  void syncAppLocaleWithServer(const QString& languageCode);
  void saveAppLocale(const SupportedLocale& locale);

  AppLocaleDeps& deps() { return deps_; }

 private:
  Translations& translations_;
  AppLocaleDeps deps_;
};

}  // namespace nolu
