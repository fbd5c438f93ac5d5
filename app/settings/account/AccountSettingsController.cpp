/*
 * Backs the settings page by passing reads and writes to shared services and holding no preference
 * values of its own. Theme, sign-in and translation changes arrive as service signals, are
 * re-emitted as this object's notify signals, and make QML read the getters again. Opening the
 * page refreshes the background for the current user, then loads settings and agents in that
 * order. A language choice goes through an awaited callback, while page entries become routes. The
 * chat card is a separate section object owned here and exposed to QML.
 */
#include "settings/account/AccountSettingsController.h"

#include "auth/AuthService.h"
#include "core/i18n/Translations.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ThemePreferenceService.h"
#include "settings/language/AppLanguage.h"
#include "settings/user/UserSettingsService.h"

namespace nolu {

// Loads one after the other: the agent request starts only once the settings await has finished.
// The pointers are QPointers held in the coroutine frame, so the second test sees whether the
// agent source was destroyed during the first await.
QCoro::Task<> refreshSettingsData(QPointer<UserSettingsService> settings, QPointer<SettingsAgentSource> agents) {
  if (settings) co_await settings->ensureLoaded(false);
  if (agents) co_await agents->loadAgents();
}

// The translations are kept by reference and must outlive this object. The connections use deps_,
// because the deps parameter has already been moved from.
AccountSettingsController::AccountSettingsController(const Translations& translations, AccountSettingsDeps deps,
                                                     std::unique_ptr<ChatSettingsSection> section, QObject* parent)
    : QObject(parent), translations_(translations), deps_(std::move(deps)), section_(std::move(section)) {
  connect(&deps_.theme.get(), &ThemePreferenceService::themeModeChanged, this,
          &AccountSettingsController::themeChanged);
  connect(&deps_.auth.get(), &AuthService::currentUserChanged, this, &AccountSettingsController::profileChanged);
  connect(&translations_, &Translations::changed, this, &AccountSettingsController::languageChanged);
}

AccountSettingsController::~AccountSettingsController() = default;

// The refresh task is not awaited, so initialisation returns while the loads are still running.
void AccountSettingsController::onInit() {
  deps_.background->refreshForCurrentUser();
  refresh();
}

QCoro::Task<> AccountSettingsController::refresh() {
  co_await refreshSettingsData(&deps_.settings.get(), &deps_.agents.get());
}

bool AccountSettingsController::darkMode() const { return deps_.theme->isDark(); }

// No signal is emitted here; QML hears of the change through the relayed themeModeChanged.
void AccountSettingsController::setDarkMode(bool dark) { deps_.theme->setDarkMode(dark); }

// Passes nullopt while no locale has been chosen, unlike currentLanguageTag, which then resolves
// the effective locale.
QString AccountSettingsController::languageName() const {
  const std::optional<SupportedLocale>& locale = translations_.locale();
  return languageDisplayName(locale ? std::optional<LocaleCode>(LocaleCode::of(*locale)) : std::nullopt);
}

QString AccountSettingsController::currentLanguageTag() const {
  // No locale chosen yet: the app runs in the fallback's, and that row is the current one.
  const std::optional<SupportedLocale> row = matchAppLanguage(LocaleCode::of(translations_.effectiveLocale()));
  // An effective locale that matches no app language gives an empty tag.
  return row ? row->tag() : QString();
}

// Empty when nobody is signed in or the stored number is blank; phoneBound is derived from this,
// so both cases read as not bound.
QString AccountSettingsController::phoneNumber() const {
  const std::optional<UserProfile> profile = deps_.auth->currentUser();
  return profile ? profile->phoneE164.trimmed() : QString();
}

QVariantList AccountSettingsController::languages() const {
  const QString current = currentLanguageTag();
  QVariantList out;
  for (const SupportedLocale& l : supportedLocales()) {
    out << QVariantMap{{QStringLiteral("tag"), l.tag()},
                       {QStringLiteral("nativeName"), l.nativeLabel},
                       {QStringLiteral("label"), l.label},
                       {QStringLiteral("checked"), l.tag() == current}};
  }
  return out;
}

// Returns false without a toast for a tag that does not parse; a locale that parses but is not
// applied gives false with an error toast.
QCoro::Task<bool> AccountSettingsController::runChooseLanguage(QString tag) {
  const std::optional<SupportedLocale> locale = parseSupportedLocale(tag);
  if (!locale) co_return false;
  auto alive = alive_.guard();
  // Copied before the await, so reporting a failure does not go through deps_ after the
  // suspension.
  const auto toast = deps_.toast;
  const bool ok = co_await deps_.applyAppLocale(*locale);
  if (!ok) toast(i18n("common_error"), true);
  co_return ok;
}

// Maps the entry names used by QML to routes; a name that matches none of them does nothing.
void AccountSettingsController::openEntry(const QString& entry) {
  auto go = [this](const char* route, QVariantMap arguments = {}) {
    deps_.navigateToRoute(QString::fromLatin1(route), arguments);
  };
  // The only entry that passes arguments: mode "bind" goes along to the phone login route.
  if (entry == QLatin1String("phone")) return go("/phone-login", {{QStringLiteral("mode"), QStringLiteral("bind")}});
  if (entry == QLatin1String("devices")) return go("/settings/devices");
  if (entry == QLatin1String("widgetSites")) return go("/settings/widget-sites");
  if (entry == QLatin1String("webhooks")) return go("/settings/webhook-integrations");
  if (entry == QLatin1String("skillLibrary")) {
    // The callback is optional, so it is tested before being dereferenced; without it the user
    // gets an error toast instead of a page.
    if (deps_.openSkillLibrary) return (*deps_.openSkillLibrary)();
    deps_.toast(i18n("common_unknown_error"), true);
  }
}

}  // namespace nolu
