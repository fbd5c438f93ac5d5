#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/HttpClient.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "settings/user/UserSettingsValues.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace nolu {

class Clock;

// What the service needs outside itself.
struct UserSettingsDeps {
  // The signed-in user's id; empty when nobody is signed in.
  Callback<QString()> currentUserId;
  // Handed the preferred language of every applied reply that names one
  // (the app language follows it on a device where nobody chose one).
  Callback<void(const QString& languageCode)> syncAppLocaleWithServer;
};

// The signed-in user's server-side settings ("/users/settings") as
// observable values. Values change only from an accepted reply of the
// server, never before it. Until a load for the signed-in user succeeded the
// values are not the user's (`isLoaded` false): the pages show them as not
// loaded with a retry, and every update loads first and sends nothing while
// that still fails.
class UserSettingsService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(QString autoDelegateAgentId READ autoDelegateAgentId NOTIFY valuesChanged)
  Q_PROPERTY(QString voiceAutoDelegateAgentId READ voiceAutoDelegateAgentId NOTIFY valuesChanged)
  Q_PROPERTY(QString voiceBrainAgentId READ voiceBrainAgentId NOTIFY valuesChanged)
  Q_PROPERTY(bool voiceBrainRealtime READ voiceBrainRealtime NOTIFY valuesChanged)
  Q_PROPERTY(QString preferredLanguage READ preferredLanguage NOTIFY valuesChanged)
  Q_PROPERTY(int friendAddSetting READ friendAddSetting NOTIFY valuesChanged)
  Q_PROPERTY(bool allowGroupInvite READ allowGroupInvite NOTIFY valuesChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY busyChanged)
  Q_PROPERTY(bool isSaving READ isSaving NOTIFY busyChanged)
  Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loadStateChanged)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadStateChanged)

 public:
  UserSettingsService(Clock& clock, UserSettingsDeps deps, QObject* parent = nullptr);
  ~UserSettingsService() override;

  HttpClient* httpClient() const { return client_.get(); }
  UserSettingsDeps& deps() { return deps_; }

  const UserSettingsValues& values() const { return values_; }
  QString autoDelegateAgentId() const { return values_.autoDelegateAgentId; }
  QString voiceAutoDelegateAgentId() const { return values_.voiceAutoDelegateAgentId; }
  QString voiceBrainAgentId() const { return values_.voiceBrainAgentId; }
  bool voiceBrainRealtime() const { return values_.voiceBrainRealtime; }
  QString preferredLanguage() const { return values_.preferredLanguage; }
  int friendAddSetting() const { return values_.friendAddSetting; }
  bool allowGroupInvite() const { return values_.allowGroupInvite; }
  bool isLoading() const { return loading_; }
  bool isSaving() const { return saving_ > 0; }
  // The values are the signed-in user's, from the server.
  bool isLoaded() const { return loaded_; }
  // The last load for the user failed; the values are the defaults.
  bool loadFailed() const { return loadFailed_; }
  const QString& loadedUserId() const { return loadedUserId_; }

  // One GET; never fails outward.
  QCoro::Task<> load();
  // Makes sure the values are the signed-in user's. Without force, a
  // successful load of the same user is kept and a running one awaited;
  // a failed one is tried again.
  QCoro::Task<> ensureLoaded(bool force = false);
  Q_INVOKABLE void retryLoad() { ensureLoaded(true); }
  // Sets the values from a whole reply body, then hands the preferred
  // language (when there is one) to the app language.
  void apply(const Json& body);
  void resetToDefaults();
  // The sign-out reset: defaults, nobody loaded, nothing pending, not busy.
  void clearForSignOut();

  // Each answers true only when the server accepted the change (and its
  // reply was applied).
  QCoro::Task<bool> updatePreferredLanguage(QString languageTag);
  QCoro::Task<bool> updateAllowGroupInvite(bool allow);
  QCoro::Task<bool> updateFriendAddSetting(int value);
  QCoro::Task<bool> updateVoiceBrainRealtime(bool realtime);
  QCoro::Task<bool> updateVoiceBrainAgentId(QString agentId);
  QCoro::Task<bool> updateVoiceAutoDelegateAgentId(QString agentId);
  QCoro::Task<bool> updateAutoDelegateAgentId(QString agentId);

 Q_SIGNALS:
  void valuesChanged();
  void busyChanged();
  void loadStateChanged();

 private:
  struct PendingLoad {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Waiting {
    std::shared_ptr<PendingLoad> load;
    bool await_ready() const noexcept { return load->done; }
    void await_suspend(std::coroutine_handle<> h) { load->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  QString signedInUserId() const;
  void setValues(UserSettingsValues values);
  void setLoadState(bool loaded, bool failed);
  void setLoading(bool loading);
  void addSaving(int delta);
  QCoro::Task<> runLoad(std::shared_ptr<PendingLoad> pending);
  QCoro::Task<bool> update(Json body, QString tag);

  UserSettingsDeps deps_;
  std::unique_ptr<HttpClient> client_;
  UserSettingsValues values_;
  bool loading_ = false;
  int saving_ = 0;
  bool loaded_ = false;
  bool loadFailed_ = false;
  QString loadedUserId_;
  std::shared_ptr<PendingLoad> pending_;
  AliveFlag alive_;
};

}  // namespace nolu
