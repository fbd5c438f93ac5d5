#pragma once

#include <QtQml/qqmlregistration.h>
#include "auth/AuthService.h"
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/i18n/SupportedLocale.h"
#include "core/prefs/ThemePreferenceService.h"
#include "settings/account/ChatSettingsSection.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

namespace nolu {

class Translations;

struct AccountSettingsDeps {
  Ref<AuthService> auth;
  Ref<ThemePreferenceService> theme;
  Ref<UserSettingsService> settings;
  Ref<ChatBackgroundService> background;
  Ref<SettingsAgentSource> agents;
  Callback<QCoro::Task<bool>(SupportedLocale locale)> applyAppLocale;
  Callback<void(const QString& route, const QVariantMap& arguments)> navigateToRoute;
  // Opens the account's skill library; none until the library is written
  // (its row says it is not available yet).
  std::optional<Callback<void()>> openSkillLibrary;
  Callback<void(const QString& text, bool error)> toast;
};

// The settings page ("/settings"): appearance (dark theme, language), general
// (phone binding, devices), external integrations and the chat settings.
// Opening it makes sure the server-side settings are the user's and asks for
// the agents again.
class AccountSettingsController : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool darkMode READ darkMode NOTIFY themeChanged)
  Q_PROPERTY(QString languageName READ languageName NOTIFY languageChanged)
  Q_PROPERTY(QString currentLanguageTag READ currentLanguageTag NOTIFY languageChanged)
  Q_PROPERTY(bool phoneBound READ phoneBound NOTIFY profileChanged)
  Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY profileChanged)
  Q_PROPERTY(bool hasSkillLibrary READ hasSkillLibrary CONSTANT)
  Q_PROPERTY(nolu::ChatSettingsSection* chatSection READ chatSection CONSTANT)

 public:
  AccountSettingsController(const Translations& translations, AccountSettingsDeps deps,
                            std::unique_ptr<ChatSettingsSection> section, QObject* parent = nullptr);
  ~AccountSettingsController() override;

  void onInit() override;
  // refreshSettingsData: the settings of the signed-in user, then the agents.
  QCoro::Task<> refresh();

  bool darkMode() const;
  QString languageName() const;
  QString currentLanguageTag() const;
  bool phoneBound() const { return !phoneNumber().isEmpty(); }
  QString phoneNumber() const;
  bool hasSkillLibrary() const { return bool(deps_.openSkillLibrary); }
  ChatSettingsSection* chatSection() const { return section_.get(); }

  Q_INVOKABLE void setDarkMode(bool dark);
  Q_INVOKABLE void toggleDarkMode() { setDarkMode(!darkMode()); }
  // [{tag, nativeName, label, checked}] of the 11 languages.
  Q_INVOKABLE QVariantList languages() const;
  Q_INVOKABLE void chooseLanguage(const QString& tag) { runChooseLanguage(tag); }
  QCoro::Task<bool> runChooseLanguage(QString tag);
  // "phone", "devices", "widgetSites", "webhooks", "skillLibrary".
  Q_INVOKABLE void openEntry(const QString& entry);

 Q_SIGNALS:
  void themeChanged();
  void languageChanged();
  void profileChanged();

 private:
  const Translations& translations_;
  AccountSettingsDeps deps_;
  std::unique_ptr<ChatSettingsSection> section_;
  AliveFlag alive_;
};

// What opening the settings page loads: the user's settings (one request per
// user, however often the page opens) and then the agent list.
QCoro::Task<> refreshSettingsData(QPointer<UserSettingsService> settings, QPointer<SettingsAgentSource> agents);

}  // namespace nolu
