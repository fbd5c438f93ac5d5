/*
 * Finds or makes the services behind the settings pages and registers them in the container, so
 * later calls get the same object. Accessors build on demand; two step factories do it during the
 * start with the same make functions. The services reach each other through the container when a
 * callback runs, which lets the user settings and the locale switcher call one another without
 * needing each other to be constructed.
 */
#include "shell/settings/SettingsServices.h"

#include "agents/service/AgentService.h"
#include "auth/AuthService.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "core/bootstrap/EnsureRegistered.h"
#include "core/http/ApiClientDefaults.h"
#include "core/i18n/Translations.h"
#include "core/platform/NativeChannels.h"
#include "core/platform/Platform.h"
#include "core/platform/PreferenceStore.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"
#include "settings/language/AppLanguage.h"
#include "settings/notifications/NotificationGate.h"
#include "settings/notifications/NotificationPrefsService.h"
#include "settings/user/UserSettingsService.h"
#include "shell/im/ImServiceSetup.h"

#include <QPointer>

namespace nolu {
namespace {

std::unique_ptr<UserSettingsService> makeUserSettings(Container& c) {
  // The user is read at each call, empty when nobody is signed in. The locale callback creates the
  // switcher if it is not there yet.
  UserSettingsDeps deps{
      .currentUserId =
          [&c] {
            AuthService* auth = c.find<AuthService>();
            return auth ? auth->currentUserId().value_or(QString()) : QString();
          },
      .syncAppLocaleWithServer = [&c](const QString& code) { appLocaleSwitcher(c).syncAppLocaleWithServer(code); },
  };
  auto service = std::make_unique<UserSettingsService>(Clock::app(), std::move(deps));
  if (AuthService* auth = c.find<AuthService>()) auth->attachHttpClient(service->httpClient());
  return service;
}

// Telling the native side about the callback config is left to both callers, because the step can
// await it and the accessor cannot.
std::unique_ptr<NotificationPrefsService> makeNotificationPrefs(Container& c) {
  auto service = std::make_unique<NotificationPrefsService>(Clock::app());
  if (AuthService* auth = c.find<AuthService>()) auth->attachHttpClient(service->httpClient());
  return service;
}

}  // namespace

UserSettingsService& userSettingsService(Container& c) {
  if (UserSettingsService* found = c.find<UserSettingsService>()) return *found;
  return *c.put(makeUserSettings(c));
}

NotificationPrefsService& notificationPrefsService(Container& c) {
  if (NotificationPrefsService* found = c.find<NotificationPrefsService>()) return *found;
  NotificationPrefsService* service = c.put(makeNotificationPrefs(c));
  // The task is not awaited, as this function is synchronous: the caller may get the service
  // before the native side has been told.
  service->cacheCallbackConfig(Platform::app().get<NativeChannels>(), defaultApiBaseUrl());
  return *service;
}

AppLocaleSwitcher& appLocaleSwitcher(Container& c) {
  if (AppLocaleSwitcher* found = c.find<AppLocaleSwitcher>()) return *found;
  AppLocaleDeps deps{
      .prefs = [] { return Platform::app().get<PreferenceStore>(); },
      .canSyncPreferredLanguage =
          [&c] {
            AuthService* auth = c.find<AuthService>();
            // Asks isRegistered instead of calling userSettingsService(), so that the question
            // alone does not create the service. A blank user id means there is no account to sync
            // with.
            return auth && c.isRegistered<UserSettingsService>() &&
                   !auth->currentUserId().value_or(QString()).trimmed().isEmpty();
          },
      .updatePreferredLanguage = [&c](QString tag) -> QCoro::Task<bool> {
        QPointer<UserSettingsService> settings(c.find<UserSettingsService>());
        if (!settings) co_return false;
        co_return co_await settings->updatePreferredLanguage(std::move(tag));
      },
  };
  return *c.put(std::make_unique<AppLocaleSwitcher>(Translations::app(), std::move(deps)), {QString(), true});
}

NotificationGate& notificationGate(Container& c) {
  if (NotificationGate* found = c.find<NotificationGate>()) return *found;
  NotificationGate::Deps deps{
      .isSessionMuted =
          [&c](const QString& sessionId) {
            // Without messaging, or for a session that is not in the list, the answer is false:
            // the session counts as not muted.
            Messaging* m = messagingOf(c.find<ImService>());
            const std::optional<SessionModel> session = m ? m->sessions.findSession(sessionId) : std::nullopt;
            return session && session->is_muted;
          },
      .prefs = notificationPrefsService(c),
  };
  return *c.put(std::make_unique<NotificationGate>(std::move(deps)), {QString(), true});
}

StepFactory userSettingsStep(Container& c) {
  // The second callback is empty because the service needs no work after it was made.
  return [&c]() { return ensureRegistered<UserSettingsService>(c, {[&c] { return makeUserSettings(c); }, {}}); };
}

StepFactory notificationPrefsStep(Container& c) {
  return [&c]() {
    return ensureRegistered<NotificationPrefsService>(
        c, {[&c] { return makeNotificationPrefs(c); },
            [&c](NotificationPrefsService& service) -> QCoro::Task<StepOutcome> {
              // Counts as ready once the native side was told (or had no handler).
              co_await service.cacheCallbackConfig(Platform::app().get<NativeChannels>(), defaultApiBaseUrl());
              // Made after the config was handed over, so a gate exists by the time the step
              // reports success.
              notificationGate(c);
              co_return StepOutcome::success();
            }});
  };
}

namespace {

// The settings' view of the agent service.
class AgentServiceSettingsSource final : public SettingsAgentSource {
 public:
  explicit AgentServiceSettingsSource(AgentService& service) : service_(&service) {
    // A change in either agent list is passed on as the one signal the settings know, so a page
    // refreshes for both.
    connect(&service, &AgentService::agentsChanged, this, &SettingsAgentSource::agentsChanged);
    connect(&service, &AgentService::sharedWithMeChanged, this, &SettingsAgentSource::agentsChanged);
  }
  std::vector<AgentModel> allAgentsDeduped() const override {
    if (!service_) return {};
    // Qualified with the namespace, because the plain name would find this member function and not
    // the free one.
    const QList<AgentModel> all = nolu::allAgentsDeduped(*service_);
    return {all.cbegin(), all.cend()};
  }
  QCoro::Task<> loadAgents() override {
    // A local copy, so the coroutine does not depend on this object once it is suspended.
    QPointer<AgentService> service = service_;
    if (service) co_await service->loadAgents();
  }

 private:
  QPointer<AgentService> service_;
};

}  // namespace

SettingsAgentSource& settingsAgentSource(Container& c) {
  if (SettingsAgentSource* found = c.find<SettingsAgentSource>()) return *found;
  // Registered under the interface, the type the find above asks for; under the concrete class a
  // later call would not find it.
  return *c.put<SettingsAgentSource>(std::make_unique<AgentServiceSettingsSource>(c.need<AgentService>()),
                                     {QString(), true});
}

}  // namespace nolu
