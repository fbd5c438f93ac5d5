/*
 * Turns page names into web addresses, opens them through the supplied callback and runs the
 * update check. Both coroutines report failure by toast and may outlast the controller, so they
 * copy the toast callback into their own frame before waiting.
 */
#include "settings/about/SettingsLinksController.h"

#include "core/i18n/Translations.h"
#include "settings/about/WebPages.h"

namespace nolu {

SettingsLinksController::SettingsLinksController(SettingsLinksDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

// An unknown page name gives an empty address, which openWebPage answers with the unavailable
// toast without trying to open anything.
QString SettingsLinksController::pageUrl(const QString& page) const {
  const char* path = page == QLatin1String("support")    ? kSupportPagePath
                     : page == QLatin1String("terms")    ? kTermsPagePath
                     : page == QLatin1String("privacy")  ? kPrivacyPolicyPagePath
                     : page == QLatin1String("deletion") ? kAccountDeletionPagePath
                                                         : nullptr;
  return path ? webPageUrl(deps_.apiBaseUrl, QString::fromLatin1(path)) : QString();
}

QCoro::Task<bool> SettingsLinksController::openWebPage(QString url) {
  const auto toast = deps_.toast;
  bool opened = false;
  if (!url.isEmpty()) opened = co_await deps_.openExternalLink(url);
  if (!opened) toast(i18n("settings_link_unavailable"), true);
  co_return opened;
}

void SettingsLinksController::setChecking(bool checking) {
  // Announces real changes only.
  if (checking == checking_) return;
  checking_ = checking;
  Q_EMIT checkingChanged();
}

QCoro::Task<> SettingsLinksController::runCheckForUpdates() {
  // A second call during a running check ends silently; the first one reports the outcome.
  if (checking_) co_return;
  if (!deps_.checkForUpdates) {
    deps_.toast(i18n("update_check_failed"), true);
    co_return;
  }
  auto alive = alive_.guard();
  const auto toast = deps_.toast;
  setChecking(true);
  const bool ok = co_await (*deps_.checkForUpdates)();
  if (!ok) toast(i18n("update_check_failed"), true);
  // The flag is a member, so it is touched only while the controller still exists.
  if (alive) setChecking(false);
}

void SettingsLinksController::openAccountDeletion() { deps_.openAccountDeletion(); }

}  // namespace nolu
