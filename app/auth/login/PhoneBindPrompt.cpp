/*
 * Decides whether to offer binding a phone number and records a refusal. maybePromptPhoneBind()
 * runs the local checks first (user, phone, earlier refusal) and asks the server about sign-in
 * methods only when they pass. The question and the navigation go through PhoneBindAsk, so the
 * flow itself does not depend on dialogs or routes.
 */
#include "auth/login/PhoneBindPrompt.h"

#include "auth/AuthService.h"
#include "auth/ProfileKeyValueStore.h"
#include "auth/Regions.h"
#include "core/DiagnosticLog.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/nav/RootRouteNavigator.h"
#include "core/platform/PreferenceStore.h"

#include <QPointer>

namespace nolu {

QString phoneBindPromptDismissedKey(const QString& userId) {
  return QStringLiteral("auth.bind_phone_prompt_dismissed.") + userId;
}

namespace {

class DialogPhoneBindAsk final : public PhoneBindAsk {
 public:
  QCoro::Task<bool> ask() override {
    const QString message = i18n("phone_bind_prompt_body");
    const QString title = i18n("phone_bind_prompt_title");
    const QString later = i18n("phone_bind_prompt_later");
    const QString confirm = i18n("phone_bind_prompt_now");
    co_return co_await showConfirmDialog(message, title, later, confirm);
  }
  QCoro::Task<> openBind() override {
    std::optional<QCoro::Task<QVariant>> opened =
        navigateToRoute(QStringLiteral("/phone-login"), QVariantMap{{QStringLiteral("mode"), QStringLiteral("bind")}});
    // Without a started navigation there is nothing to wait for. The task is moved because it
    // cannot be copied.
    if (opened) co_await std::move(*opened);
  }
};

}  // namespace

PhoneBindAsk& appPhoneBindAsk() {
  static DialogPhoneBindAsk asks;
  return asks;
}

QCoro::Task<> maybePromptPhoneBind(AuthService* authService, PhoneBindPromptDeps links) {
  QPointer<AuthService> auth = authService;
  try {
    if (!auth || !auth->currentUser() || auth->currentUser()->hasPhone()) co_return;
    const QString userId = auth->currentUser()->id.trimmed();
    // An empty id would give a key that names no user, so one refusal would be shared.
    if (userId.isEmpty()) co_return;
    PreferenceStore* prefs = links.prefs.get();
    const QString key = phoneBindPromptDismissedKey(userId);
    if (prefs) {
      const std::optional<PreferenceValue> dismissed = prefs->value(key);
      // Only a stored boolean true silences the prompt; a value of another type counts as no
      // refusal, and testing the type first keeps std::get from throwing.
      if (dismissed && std::holds_alternative<bool>(*dismissed) && std::get<bool>(*dismissed)) co_return;
    }
    const AppRegion region = auth->storage() ? loadStoredRegion(auth->storage()->keyValueStore())
                                             : loadStoredRegion(ProfileKeyValueStore::create(prefs));
    const ApiResult<AuthMethods> methods = co_await auth->loadAuthMethods(regionName(region));
    // A failed request ends quietly and stores nothing, so a later run can still ask.
    if (!methods.ok || !methods.data || !methods.data->phoneLoginEnabled) co_return;
    PhoneBindAsk& asks = links.asks;
    const bool now = co_await asks.ask();
    if (now) {
      co_await asks.openBind();
    } else if (prefs) {
      // Only a refusal is stored. A user who chose "now" but left without binding can be asked
      // again.
      prefs->setValue(key, true);
    }
  } catch (const std::exception& e) {
    diagnosticLog(QStringLiteral("bind phone prompt error: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace nolu
