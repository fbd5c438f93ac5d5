#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/HttpClient.h"
#include "settings/notifications/NotificationPref.h"

#include <QCoroTask>
#include <QObject>
#include <memory>
#include <vector>

namespace nolu {

class Clock;
class NativeChannels;

// The user's notification preferences for agent events
// ("/notification-prefs"). The list changes only after the server accepted
// a change; `approval_requested` is always sent enabled.
class NotificationPrefsService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY busyChanged)
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY busyChanged)

 public:
  NotificationPrefsService(Clock& clock, QObject* parent = nullptr);
  ~NotificationPrefsService() override;

  HttpClient* httpClient() const { return client_.get(); }
  const std::vector<NotificationPref>& prefs() const { return prefs_; }
  bool isLoading() const { return loading_; }
  bool isSaving() const { return saving_ > 0; }
  // The first entry of the kind; null when the server sent none.
  const NotificationPref* find(const QString& eventKey) const;

  // Tells the native side where notification actions are reported; no
  // handler answers on desktops, which is logged and otherwise ignored.
  QCoro::Task<> cacheCallbackConfig(NativeChannels* channels, QString apiBaseUrl);

  QCoro::Task<> load();
  QCoro::Task<bool> updatePref(QString eventKey, bool enabled);
  void reset();

 Q_SIGNALS:
  void prefsChanged();
  void busyChanged();

 private:
  void setLoading(bool loading);
  void addSaving(int delta);

  std::unique_ptr<HttpClient> client_;
  std::vector<NotificationPref> prefs_;
  bool loading_ = false;
  int saving_ = 0;
  AliveFlag alive_;
};

// "<base without trailing slashes>/notify-callback".
QString notificationCallbackUrl(const QString& apiBaseUrl);

}  // namespace nolu
