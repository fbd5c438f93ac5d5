/*
 * Decides where the splash route leads: home for a signed-in user, login for anyone else. State is
 * read and actions are taken through the hooks in c_. On both paths the API base URL is set first
 * and navigation comes last, since nothing here may be used after it.
 */
#include "shell/bootstrap/SplashController.h"

#include "core/DiagnosticLog.h"

namespace nolu {
namespace {

// Calling an empty std::function throws, so an unset hook gives the fallback instead.
template <class R, class F>
R call(const F& f, R fallback) {
  return f ? f() : fallback;
}

}  // namespace

SplashController::SplashController(SplashControllerDeps deps, Clock& clock, QObject* parent)
    : PageController(clock, parent), c_(std::move(deps)) {}

void SplashController::bootstrap() {
  if (isClosed()) return;
  const bool loggedIn = call(c_.isLoggedIn, false);
  const QString userId = call(c_.currentUserId, QString());
  const bool imConnected = call(c_.isImConnected, false);
  diagnosticLog(QStringLiteral("🔐 Splash bootstrap: route=") + call(c_.currentRoute, QString()) +
                QStringLiteral(" logged_in=") + (loggedIn ? QStringLiteral("true") : QStringLiteral("false")) +
                QStringLiteral(" user_id=") + (userId.isEmpty() ? QStringLiteral("-") : userId) +
                QStringLiteral(" im_connected=") + (imConnected ? QStringLiteral("true") : QStringLiteral("false")));

  const QString region = call(c_.storedRegionName, QString());
  // Empty when the hook is unset, and an empty URL leaves the current base URL as it is.
  auto regionUrl = [&] { return c_.apiBaseUrlForRegion ? c_.apiBaseUrlForRegion(region) : QString(); };

  if (loggedIn) {
    // A stored endpoint wins over the region's URL.
    QString endpoint = call(c_.storedApiEndpoint, QString()).trimmed();
    // A stored endpoint of spaces only, such as "  ", is trimmed to empty and so takes the
    // region's URL.
    if (endpoint.isEmpty()) endpoint = regionUrl();
    if (c_.setApiBaseUrl && !endpoint.isEmpty()) c_.setApiBaseUrl(endpoint);
    if (!imConnected) {
      diagnosticLog(QStringLiteral("🔌 Splash bootstrap triggering IM connect"));
      // The reconnect reports nothing back, so navigation goes ahead whether or not it succeeds.
      if (c_.reconnectIm) c_.reconnectIm();
    }
    diagnosticLog(QStringLiteral("🧭 Splash bootstrap navigating to home"));
    // The reset closes this route and with it this controller: call a copy.
    if (auto navigate = c_.navigateToHome) navigate();
    return;
  }
  const QString url = regionUrl();
  if (c_.setApiBaseUrl && !url.isEmpty()) c_.setApiBaseUrl(url);
  diagnosticLog(QStringLiteral("🧭 Splash bootstrap navigating to login (region: ") + region + QStringLiteral(")"));
  if (auto navigate = c_.navigateToLogin) navigate();
}

}  // namespace nolu
