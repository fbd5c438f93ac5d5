/*
 * Keeps the user's notification preferences in memory and exchanges them with the server through
 * its own HTTP client. Loading replaces the whole list; an update sends one changed entry and
 * adopts it locally only after an accepted reply. Both wait inside coroutines, so they take a
 * liveness guard first and test it before touching members again. One signal announces the list,
 * another the busy flags.
 */
#include "settings/notifications/NotificationPrefsService.h"

#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/platform/NativeChannels.h"
#include "settings/rest/SettingsReply.h"

#include <QVariantMap>

namespace nolu {
namespace {
const QString kNotificationPrefsPath = QStringLiteral("/notification-prefs");

QString bodyText(const HttpResult& reply) {
  const Json& body = replyBody(reply);
  return body.is_null() ? QStringLiteral("null") : QString::fromStdString(body.dump());
}
}  // namespace

NotificationPrefsService::NotificationPrefsService(Clock& clock, QObject* parent)
    : QObject(parent), client_(createApiHttpClient(clock)) {}

NotificationPrefsService::~NotificationPrefsService() = default;

QString notificationCallbackUrl(const QString& apiBaseUrl) {
  // Stripping in a loop avoids a double slash: "base//" becomes "base/notify-callback".
  QString base = apiBaseUrl;
  while (base.endsWith(u'/')) base.chop(1);
  return base + QStringLiteral("/notify-callback");
}

QCoro::Task<> NotificationPrefsService::cacheCallbackConfig(NativeChannels* channels, QString apiBaseUrl) {
  if (!channels) co_return;
  const QVariantMap arguments{{QStringLiteral("url"), notificationCallbackUrl(apiBaseUrl)}};
  const PlatformResult<QVariant> result = co_await channels->invoke(QString::fromLatin1(NativeChannels::kNotifyAction),
                                                                    QStringLiteral("setCallbackUrl"), arguments);
  if (!result.ok())
    diagnosticLog(QStringLiteral("[NotificationPrefsService][cacheCallbackConfig] ") + result.error().message);
}

// The result points into prefs_, so it must not be held across a wait or a reload, which replaces
// the list and leaves it dangling.
const NotificationPref* NotificationPrefsService::find(const QString& eventKey) const {
  for (const NotificationPref& p : prefs_)
    if (p.eventKey == eventKey) return &p;
  return nullptr;
}

void NotificationPrefsService::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  Q_EMIT busyChanged();
}

// Counts overlapping saves, so the busy signal fires on the steps 0 to 1 and 1 to 0 but not 1 to
// 2. The floor of zero absorbs the -1 of a save that was still running when reset cleared the
// count.
void NotificationPrefsService::addSaving(int delta) {
  const bool before = isSaving();
  saving_ = std::max(0, saving_ + delta);
  if (before != isSaving()) Q_EMIT busyChanged();
}

QCoro::Task<> NotificationPrefsService::load() {
  auto alive = alive_.guard();
  setLoading(true);
  const HttpResult reply = co_await client_->send(HttpRequest::get(kNotificationPrefsPath));
  if (!alive) co_return;
  if (isAcceptedReply(reply)) {
    // Built aside and swapped in whole. Items that are not objects are skipped, and data that is
    // not an array gives an empty list; a failed load keeps the old one.
    std::vector<NotificationPref> next;
    const Json& data = reply.response().data["data"];
    if (data.is_array())
      for (const Json& item : data)
        if (item.is_object()) next.push_back(NotificationPref::fromJson(item));
    prefs_ = std::move(next);
    Q_EMIT prefsChanged();
  } else if (reply.ok()) {
    diagnosticLog(QStringLiteral("[NotificationPrefsService][load] unexpected: ") + bodyText(reply));
  } else {
    diagnosticLog(QStringLiteral("[NotificationPrefsService][load] ") + replyFailureMessage(reply));
  }
  setLoading(false);
}

QCoro::Task<bool> NotificationPrefsService::updatePref(QString eventKey, bool enabled) {
  auto alive = alive_.guard();
  const NotificationPref* found = find(eventKey);
  if (!found) co_return false;
  // A copy, because the list may be replaced during the wait. It also carries the stored channels
  // along unchanged.
  NotificationPref next = *found;
  next.enabled = eventKey == QLatin1String(kApprovalRequestedEvent) ? true : enabled;
  // The entry travels in a one-element list: {"prefs": [{event_key, enabled, channels}]}.
  Json body = Json::object();
  body["prefs"] = Json::array({next.toMap()});
  addSaving(1);
  const HttpResult reply = co_await client_->send(HttpRequest::put(kNotificationPrefsPath, std::move(body)));
  if (!alive) co_return false;
  addSaving(-1);
  if (!isAcceptedReply(reply)) {
    if (reply.ok())
      diagnosticLog(QStringLiteral("[NotificationPrefsService][updatePref] unexpected: ") + bodyText(reply));
    else
      diagnosticLog(QStringLiteral("[NotificationPrefsService][updatePref] ") + replyFailureMessage(reply));
    co_return false;
  }
  // In place of the entry it replaces (the list may have been reloaded).
  for (NotificationPref& p : prefs_)
    if (p.eventKey == eventKey) {
      p = next;
      break;
    }
  Q_EMIT prefsChanged();
  co_return true;
}

void NotificationPrefsService::reset() {
  // Noted before the clear, so that resetting an already empty list does not announce a change.
  const bool had = !prefs_.empty();
  prefs_.clear();
  setLoading(false);
  if (saving_ != 0) {
    saving_ = 0;
    Q_EMIT busyChanged();
  }
  if (had) Q_EMIT prefsChanged();
}

}  // namespace nolu
