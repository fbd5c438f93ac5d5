#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/ApiResult.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace nolu {

class Clock;

// One device the user is signed in on (a login session of the server).
struct DeviceSession {
  QString session_id;
  QString device_id;
  QString platform;
  bool online = false;
  bool current = false;  // the device running this client; the server says so
  std::optional<QDateTime> last_seen_at;
  std::optional<QDateTime> created_at;

  static DeviceSession fromJson(const Json& object);
};

// An ISO 8601 date-time of a reply, in local time; none for an empty or
// unreadable text.
std::optional<QDateTime> readIsoDateTime(const Json& value);
// "yyyy-MM-dd HH:mm" in local time; the fallback for none.
QString formatLocalTime(const std::optional<QDateTime>& time, const QString& fallback);

// The platform's label (a text key, or the platform as received) and its
// icon group ("phone", "android", "desktop", "web", "device").
struct DevicePlatform {
  QString label;
  bool labelIsKey = true;
  QString icon;
};
DevicePlatform devicePlatform(const QString& platform);

// The device sessions' REST calls on the page's own client (10 s / 10 s).
class DeviceSessionsClient {
 public:
  explicit DeviceSessionsClient(std::unique_ptr<HttpClient> client);
  HttpClient* httpClient() const { return client_.get(); }

  // The list, or the failure's text. Success needs HTTP 200, an object body
  // and a `code` that is 0: a reply without a code is no success.
  QCoro::Task<std::variant<std::vector<DeviceSession>, QString>> list();
  // DELETE "/devices/sessions/<id>", the id trimmed and percent-encoded.
  QCoro::Task<ApiResult<>> remove(QString sessionId);

 private:
  std::unique_ptr<HttpClient> client_;
};

struct DeviceManagementDeps {
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirm)> confirm;
  Callback<void()> confirmLogout;  // the me tab's sign-out with its confirmation
  Callback<void(const QString& text, bool error)> toast;
};

// "/settings/devices": the signed-in devices, this one marked, the others
// removable one at a time each.
class DeviceManagementController : public QAbstractListModel, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)

 public:
  enum Role {
    SessionIdRole = Qt::UserRole + 1,  // text
    DeviceIdRole,                      // text
    PlatformLabelRole,                 // text: a key or the platform as received
    PlatformLabelIsKeyRole,            // bool
    PlatformIconRole,                  // icon group
    OnlineRole,                        // bool
    CurrentRole,                       // bool: this device
    LastSeenRole,                      // text "yyyy-MM-dd HH:mm" or "--"
    CreatedRole,                       // text
    RemovingRole,                      // bool: its removal runs
  };

  DeviceManagementController(std::unique_ptr<DeviceSessionsClient> client, DeviceManagementDeps deps,
                             QObject* parent = nullptr);
  ~DeviceManagementController() override;

  void onInit() override { reload(); }
  DeviceSessionsClient& client() { return *client_; }

  bool loading() const { return loading_; }
  bool isEmpty() const { return devices_.empty(); }
  const std::vector<DeviceSession>& devices() const { return devices_; }

  QCoro::Task<> reload();
  Q_INVOKABLE void refresh() { reload(); }
  Q_INVOKABLE void removeDevice(const QString& sessionId) { runRemove(sessionId); }
  Q_INVOKABLE void logoutThisDevice();
  QCoro::Task<bool> runRemove(QString sessionId);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();

 private:
  void setDevices(std::vector<DeviceSession> devices);
  void markRemoving(const QString& id, bool on);

  std::unique_ptr<DeviceSessionsClient> client_;
  DeviceManagementDeps deps_;
  std::vector<DeviceSession> devices_;
  QSet<QString> removing_;
  bool loading_ = true;
  AliveFlag alive_;
};

}  // namespace nolu
