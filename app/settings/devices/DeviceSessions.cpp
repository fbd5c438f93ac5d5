/*
 * Reads the signed-in device sessions from the server, ends one on request and offers the list to
 * QML as a list model. The client turns a reply into sessions or an error text, and the controller
 * swaps the whole list inside a model reset. A removal asks first, marks the session busy by its
 * id, calls the client and then reloads, so rows come from the server and are not edited locally.
 * The coroutines of the controller take a guard before they wait and test it afterwards, because
 * the page can go away while a dialog or request is pending.
 */
#include "settings/devices/DeviceSessions.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/text/PercentCodec.h"
#include "settings/rest/SettingsReply.h"

namespace nolu {

std::optional<QDateTime> readIsoDateTime(const Json& value) {
  const QString text = trimmedText(value);
  if (text.isEmpty()) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  // The second format is tried when the first gives no valid time. Text that neither can read
  // counts as no time, just like an empty one.
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
  if (!parsed.isValid()) return std::nullopt;
  // A time with an offset is shifted: 2024-05-01T10:00:00Z becomes 12:00 on a machine at UTC+2.
  // Text without an offset is read as local time and keeps its hour.
  return parsed.toLocalTime();
}

QString formatLocalTime(const std::optional<QDateTime>& time, const QString& fallback) {
  return time ? time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : fallback;
}

DeviceSession DeviceSession::fromJson(const Json& o) {
  DeviceSession d;
  d.session_id = trimmedText(jsonField(o, "session_id"));
  d.device_id = trimmedText(jsonField(o, "device_id"));
  d.platform = trimmedText(jsonField(o, "platform"));
  d.online = parseBoolLoose(jsonField(o, "online"));
  d.current = parseBoolLoose(jsonField(o, "current"));
  d.last_seen_at = readIsoDateTime(jsonField(o, "last_seen_at"));
  d.created_at = readIsoDateTime(jsonField(o, "created_at"));
  return d;
}

DevicePlatform devicePlatform(const QString& platform) {
  const QString p = platform.trimmed().toLower();
  if (p == QLatin1String("ios"))
    return {QStringLiteral("device_management_platform_ios"), true, QStringLiteral("phone")};
  if (p == QLatin1String("android") || p == QLatin1String("android_fcm") || p == QLatin1String("android_jpush"))
    return {QStringLiteral("device_management_platform_android"), true, QStringLiteral("android")};
  if (p == QLatin1String("macos"))
    return {QStringLiteral("device_management_platform_macos"), true, QStringLiteral("desktop")};
  if (p == QLatin1String("windows"))
    return {QStringLiteral("device_management_platform_windows"), true, QStringLiteral("desktop")};
  if (p == QLatin1String("linux"))
    return {QStringLiteral("device_management_platform_linux"), true, QStringLiteral("desktop")};
  if (p == QLatin1String("web")) return {QStringLiteral("device_management_platform_web"), true, QStringLiteral("web")};
  // Must come before the last return, which would give an empty label. The label here is a text
  // key, so labelIsKey stays true.
  if (p.isEmpty()) return {QString::fromLatin1(textKey("common_unknown_error")), true, QStringLiteral("device")};
  // An unknown platform is shown as received, with its own capitals, since the lower-case copy
  // serves the comparisons alone; labelIsKey is false so that it is not looked up as a text key.
  return {platform.trimmed(), false, QStringLiteral("device")};
}

namespace {
// HTTP 200, an object body and a `code` that reads as 0 (a number or a text
// holding one); a reply without any code is no success.
bool deviceReplyAccepted(const HttpResult& reply) {
  if (!reply.ok()) return false;
  const HttpResponse& r = reply.response();
  // The lookup below relies on these checks: it indexes a const value, which cannot add a missing
  // key.
  if (r.statusCode != 200 || !r.data.is_object() || !r.data.contains("code")) return false;
  const Json& code = r.data["code"];
  // An empty string is refused by its own test, so it cannot pass for a zero: 0 and "0" are
  // accepted, "" is not.
  return (code.is_number() || code.is_string()) && readJsonIntNoTrim(code) == 0 &&
         !(code.is_string() && code.get<std::string>().empty());
}
}  // namespace

DeviceSessionsClient::DeviceSessionsClient(std::unique_ptr<HttpClient> client) : client_(std::move(client)) {}

QCoro::Task<std::variant<std::vector<DeviceSession>, QString>> DeviceSessionsClient::list() {
  using Out = std::variant<std::vector<DeviceSession>, QString>;
  HttpRequest request = HttpRequest::get(QStringLiteral("/devices/sessions"));
  const HttpResult reply = co_await client_->send(std::move(request));
  // Two failures are kept apart: without a usable reply the text comes from replyFailureMessage,
  // while a reply that arrived but was not accepted is explained by its own `msg`. Either falls
  // back to the same translated text when empty.
  if (!reply.ok()) {
    const QString text = replyFailureMessage(reply);
    co_return Out(text.isEmpty() ? i18n("device_management_load_failed") : text);
  }
  if (!deviceReplyAccepted(reply)) {
    const QString msg = trimmedText(jsonField(reply.response().data, "msg"));
    co_return Out(msg.isEmpty() ? i18n("device_management_load_failed") : msg);
  }
  std::vector<DeviceSession> out;
  const Json& items = jsonField(jsonField(reply.response().data, "data"), "items");
  // An accepted reply whose items are no array gives an empty list, not an error.
  if (items.is_array()) {
    for (const Json& item : items) {
      // One entry that is no object fails the whole list, even if earlier entries were read.
      if (!item.is_object()) co_return Out(i18n("device_management_load_failed"));
      DeviceSession d = DeviceSession::fromJson(item);
      // A session without an id is left out, since removal and the busy mark both find a session
      // by its id.
      if (!d.session_id.isEmpty()) out.push_back(std::move(d));
    }
  }
  co_return Out(std::move(out));
}

QCoro::Task<ApiResult<>> DeviceSessionsClient::remove(QString sessionId) {
  const QString id = sessionId.trimmed();
  const QString fallback = i18n("device_management_remove_failed");
  // A blank id is answered here without a request; the path would otherwise end at the slash and
  // name no session.
  if (id.isEmpty()) co_return ApiResult<>::failure(10003, 400, fallback);
  HttpRequest request = HttpRequest::del(QStringLiteral("/devices/sessions/") + encodeUriComponent(id));
  const HttpResult reply = co_await client_->send(std::move(request));
  if (deviceReplyAccepted(reply)) co_return ApiResult<>::success(std::nullopt, reply.response().statusCode);
  // This point is also reached when the reply is not ok, so the body is taken through replyBody
  // and not through response().
  const Json& body = replyBody(reply);
  const QString msg = trimmedText(jsonField(body, "msg"));
  co_return ApiResult<>::failure(readJsonIntNoTrim(jsonField(body, "code")), reply.statusCode(),
                                 msg.isEmpty() ? fallback : msg);
}

DeviceManagementController::DeviceManagementController(std::unique_ptr<DeviceSessionsClient> client,
                                                       DeviceManagementDeps deps, QObject* parent)
    : QAbstractListModel(parent), client_(std::move(client)), deps_(std::move(deps)) {}

DeviceManagementController::~DeviceManagementController() = default;

// The swap has to stay between the two reset calls, which tell views to drop their old indexes.
// isEmpty is announced by stateChanged, which the caller must emit afterwards, as reload() does.
void DeviceManagementController::setDevices(std::vector<DeviceSession> devices) {
  beginResetModel();
  devices_ = std::move(devices);
  endResetModel();
}

// Marks are kept by session id and not by row, so they outlast a reload that moves or replaces
// rows. The set changes before the signal because views answer it by reading RemovingRole again.
void DeviceManagementController::markRemoving(const QString& id, bool on) {
  if (on) {
    removing_.insert(id);
  } else {
    removing_.remove(id);
  }
  for (std::size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].session_id == id) Q_EMIT dataChanged(index(int(i)), index(int(i)), {RemovingRole});
}

QCoro::Task<> DeviceManagementController::reload() {
  auto alive = alive_.guard();
  loading_ = true;
  Q_EMIT stateChanged();
  const auto toast = deps_.toast;
  auto result = co_await client_->list();
  if (!alive) co_return;
  // On failure the old rows stay, and the error text follows as a toast once loading has ended.
  if (auto* list = std::get_if<std::vector<DeviceSession>>(&result)) setDevices(std::move(*list));
  // Lowered after the rows are in place, so a view reacting to stateChanged already finds the new
  // list and the right isEmpty.
  loading_ = false;
  Q_EMIT stateChanged();
  if (auto* failure = std::get_if<QString>(&result); failure) toast(*failure, true);
}

QCoro::Task<bool> DeviceManagementController::runRemove(QString sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty() || removing_.contains(id)) co_return false;
  auto alive = alive_.guard();
  {
    const QString title = i18n("device_management_remove_title");
    const QString message = i18n("device_management_remove_confirm");
    const QString action = i18n("device_management_remove_action");
    const bool yes = co_await deps_.confirm(title, message, action);
    // The id is checked again because another call for it may have been confirmed while this
    // dialog was open. The guard is tested first, as removing_ is a member.
    if (!alive || !yes || removing_.contains(id)) co_return false;
  }
  markRemoving(id, true);
  const auto toast = deps_.toast;
  const ApiResult<> result = co_await client_->remove(id);
  // With the controller gone the caller still gets the server's answer, which lives in the
  // coroutine, and no member is touched.
  if (!alive) co_return result.ok;
  markRemoving(id, false);
  if (!result.ok) {
    toast(result.message, true);
    co_return false;
  }
  toast(i18n("device_management_remove_success"), false);
  // The removed row disappears through this reload. If the reload fails it shows its own toast,
  // and the answer stays true because the removal itself succeeded.
  co_await reload();
  co_return true;
}

void DeviceManagementController::logoutThisDevice() { deps_.confirmLogout(); }

int DeviceManagementController::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows of a flat list have no children.
  return parent.isValid() ? 0 : int(devices_.size());
}

QVariant DeviceManagementController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(devices_.size())) return {};
  const DeviceSession& d = devices_[std::size_t(index.row())];
  switch (role) {
    case SessionIdRole:
      return d.session_id;
    case DeviceIdRole:
      return d.device_id;
    case PlatformLabelRole:
      return devicePlatform(d.platform).label;
    case PlatformLabelIsKeyRole:
      return devicePlatform(d.platform).labelIsKey;
    case PlatformIconRole:
      return devicePlatform(d.platform).icon;
    case OnlineRole:
      return d.online;
    case CurrentRole:
      return d.current;
    case LastSeenRole:
      return formatLocalTime(d.last_seen_at, QStringLiteral("--"));
    case CreatedRole:
      return formatLocalTime(d.created_at, QStringLiteral("--"));
    case RemovingRole:
      return removing_.contains(d.session_id);
    default:
      return {};
  }
}

QHash<int, QByteArray> DeviceManagementController::roleNames() const {
  return {{SessionIdRole, "sessionId"},
          {DeviceIdRole, "deviceId"},
          {PlatformLabelRole, "platformLabel"},
          {PlatformLabelIsKeyRole, "platformLabelIsKey"},
          {PlatformIconRole, "platformIcon"},
          {OnlineRole, "online"},
          {CurrentRole, "current"},
          {LastSeenRole, "lastSeen"},
          {CreatedRole, "created"},
          {RemovingRole, "removing"}};
}

}  // namespace nolu
