#pragma once

#include <QtQml/qqmlregistration.h>
#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"
#include "settings/notifications/NotificationPrefsService.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

namespace nolu {

class Permissions;

// The notification permission as the system reports it.
enum class NotificationPermissionStatus { granted, denied, permanentlyDenied, restricted, limited, provisional };

// The status as text key and tone (0 granted: green, 1 refused: red,
// 2 partial: amber).
const char* notificationStatusTextKey(NotificationPermissionStatus status);
int notificationStatusTone(NotificationPermissionStatus status);

struct NotificationSettingsDeps {
  Ref<Permissions> permissions;
  // Opens the system's notification settings of the app; false when it could not.
  Callback<QCoro::Task<bool>()> openSystemSettings;
  Callback<void(const QString& route)> navigateToRoute;
  Callback<void(const QString& text, bool error)> toast;
};

// "/settings/notifications": whether the system lets the app notify, the
// request and system-settings actions, and the way on to the agent
// preferences and the privacy page. The status is read again whenever the
// app comes back to the front.
class NotificationPermissionWatcher : public QObject, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool granted READ granted NOTIFY stateChanged)
  Q_PROPERTY(QString statusTextKey READ statusTextKey NOTIFY stateChanged)
  Q_PROPERTY(int statusTone READ statusTone NOTIFY stateChanged)
  // The system has a notification settings page to open (not every
  // desktop does: the entry is left out there rather than failing).
  Q_PROPERTY(bool canOpenSystemSettings READ canOpenSystemSettings CONSTANT)

 public:
  explicit NotificationPermissionWatcher(NotificationSettingsDeps deps, QObject* parent = nullptr);

  void onInit() override { recheck(); }

  bool loading() const { return loading_; }
  NotificationPermissionStatus status() const { return status_; }
  bool granted() const { return status_ == NotificationPermissionStatus::granted; }
  QString statusTextKey() const { return QString::fromLatin1(notificationStatusTextKey(status_)); }
  int statusTone() const { return notificationStatusTone(status_); }
  bool canOpenSystemSettings() const;

  Q_INVOKABLE void recheck();
  Q_INVOKABLE void requestPermission() { runRequest(); }
  Q_INVOKABLE void openSystemSettings() { runOpenSystemSettings(); }
  Q_INVOKABLE void openAgentNotifications();
  Q_INVOKABLE void openPrivacy();
  // The app came back to the front.
  Q_SLOT void onApplicationResumed() { recheck(); }

  QCoro::Task<> runRequest();
  QCoro::Task<> runOpenSystemSettings();

 Q_SIGNALS:
  void stateChanged();

 private:
  NotificationSettingsDeps deps_;
  NotificationPermissionStatus status_ = NotificationPermissionStatus::denied;
  bool loading_ = true;
  AliveFlag alive_;
};

// "/settings/agent-notifications": one switch per known event kind the
// server sent, in the client's order. A switch shows the stored value: it
// moves only after the server took the change.
class AgentNotificationSettingsController : public QAbstractListModel, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY stateChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)

 public:
  enum Role {
    EventKeyRole = Qt::UserRole + 1,  // text: the event kind
    TitleKeyRole,                     // text key of the title
    DescriptionKeyRole,               // text key of the description
    EnabledRole,                      // bool: the stored preference (approval: always on)
    LockedRole,                       // bool: the switch cannot be changed (approval)
  };

  struct Deps {
    Ref<NotificationPrefsService> prefs;
    Callback<bool()> isSignedIn;
    Callback<void(const QString& text, bool error)> toast;
  };

  explicit AgentNotificationSettingsController(Deps deps, QObject* parent = nullptr);

  // After the page's first frame: the signed-in user's preferences, or none.
  void onReady() override;

  bool showSpinner() const;
  bool isEmpty() const { return rows_.empty(); }
  bool saving() const;

  Q_INVOKABLE void setEnabled(const QString& eventKey, bool enabled) { runSetEnabled(eventKey, enabled); }
  QCoro::Task<bool> runSetEnabled(QString eventKey, bool enabled);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();

 private:
  struct Row {
    QString eventKey;
    QString titleKey;
    QString descriptionKey;
    bool enabled = false;
    bool locked = false;
  };
  void rebuild();

  Deps deps_;
  std::vector<Row> rows_;
  AliveFlag alive_;
};

}  // namespace nolu
