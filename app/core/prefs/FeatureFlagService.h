#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/http/HttpClient.h"
#include "core/prefs/PreferenceAccess.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Maybe.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace nolu {

class Clock;
class PreferenceStore;

struct FeatureFlagServiceDeps {
  // Where the last answer is kept; without one the flags live in memory.
  Maybe<PreferenceStore> store;
  // The signed-in state.
  Callback<bool()> isLoggedIn;
  // Gives the client the API base URL and the auth interceptors
  // (AuthService::attachHttpClient); called once by init().
  Callback<void(HttpClient& client)> attachClient;
  QNetworkAccessManager* network = nullptr;
  // Runs the first fetch of init(). The program hands it to the time after
  // the first route's first frame, so that the network stack loads after the
  // window shows.
  Callback<void(std::function<void()> fetch)> scheduleFirstFetch;
};

// The features the server enables for this client. The last successful
// answer is cached in the preference store, so a start without network
// serves the cached set; the flags are fetched again on every change of the
// signed-in state ("/users/features" signed in, "/features" signed out).
class FeatureFlagService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(QStringList flags READ flags NOTIFY flagsChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

 public:
  static constexpr const char* kCacheKey = "feature_flags_cache";
  static constexpr int kMaxRetries = 3;  // after the first attempt: 2 s, 4 s, 8 s

  // clock: the client's time-outs and the retry delays.
  FeatureFlagService(Clock& clock, FeatureFlagServiceDeps setup, QObject* parent = nullptr);
  ~FeatureFlagService() override;

  // Start-up: attach the client, load the cache, start the first fetch.
  // Runs once (also from the container's init hook).
  void init();
  void onInit() override { init(); }

  QStringList flags() const { return flags_; }
  bool ready() const { return ready_; }
  Q_INVOKABLE bool isEnabled(const QString& name) const { return flags_.contains(name); }

  // Starts a fetch from the path that fits the signed-in state; does not wait.
  Q_INVOKABLE void fetch();
  // The same, as a task that completes when the fetch (with its retries) ends.
  QCoro::Task<> fetchNow();

  HttpClient* httpClient() const { return client_.get(); }
  // Fetch attempts that failed (a cancelled one is not a failure); the
  // last of a fetch's retries gives up instead of scheduling another.
  int failedAttempts() const { return failedAttempts_; }

 Q_SIGNALS:
  void flagsChanged();
  void readyChanged();

 public Q_SLOTS:
  // Connected to the signed-in state's change signal.
  void onLoggedInChanged() { fetch(); }

 private:
  void loadCache();
  QCoro::Task<> runFetch(QString path, int attempt);
  void setFlags(const QStringList& flags);
  void setReady(bool ready);

  Clock& clock_;
  FeatureFlagServiceDeps setup_;
  PreferenceAccess prefs_;
  std::unique_ptr<HttpClient> client_;
  QStringList flags_;
  bool ready_ = false;
  bool initialised_ = false;
  int failedAttempts_ = 0;
  AliveFlag alive_;
};

}  // namespace nolu
