#pragma once

#include "agents/records/AgentCategory.h"
#include "core/Lifecycle.h"
#include "core/prefs/PreferenceAccess.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Maybe.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class Clock;
class HttpClient;
class PreferenceStore;
class Translations;
struct HttpError;

struct AgentCategoryServiceDeps {
  // The signed-in user's id; empty when nobody is signed in.
  Callback<QString()> currentUserId;
  // Where the category cache lives; null or unavailable: no cache.
  Maybe<PreferenceStore> prefs;
};

// The user's agent categories over /agents/categories, with a cache per user
// in the preference store (read once per sign-in, written after every change
// the server accepted; a server load always wins). Create, update and delete
// keep the reason of a failure in lastError(). Unauthorized failures are not
// logged.
class AgentCategoryService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

 public:
  AgentCategoryService(Clock& clock, const Translations& texts, AgentCategoryServiceDeps deps,
                       QObject* parent = nullptr);
  ~AgentCategoryService() override;

  HttpClient* httpClient() const { return client_.get(); }
  const QList<AgentCategory>& categories() const { return categories_; }
  bool loaded() const { return loaded_; }
  QString lastError() const { return lastError_; }
  // "agent_categories_" and the signed-in user's trimmed id.
  QString cacheKey() const;

  QCoro::Task<> loadCategories();
  QCoro::Task<std::optional<AgentCategory>> createCategory(QString name, QString parentId);
  QCoro::Task<std::optional<AgentCategory>> updateCategory(QString id, QString name, QString parentId,
                                                           std::optional<qint64> sortOrder = std::nullopt);
  QCoro::Task<bool> deleteCategory(QString id);
  // A server load, shared with one already running.
  QCoro::Task<> refreshCategories();
  // Reads the cache once per sign-in (concurrent callers share the read).
  QCoro::Task<> ensureCacheLoaded();
  // Sign-out: the list empty, not loaded, both running loads forgotten, the
  // cache unread again (the next user reads their own).
  void reset();

 Q_SIGNALS:
  void categoriesChanged();
  void loadedChanged();

 private:
  struct Flight {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct FlightAwaiter {
    std::shared_ptr<Flight> flight;
    bool await_ready() const noexcept { return flight->done; }
    void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  static void land(const std::shared_ptr<Flight>& flight);

  void setCategories(QList<AgentCategory> list);
  void setLoaded(bool loaded);
  void setLastError(const QString& text);
  void writeCache();
  void readCache();
  void logFailure(const QString& op, const QString& text, int status, const Json& body);

  std::unique_ptr<HttpClient> client_;
  const Translations& texts_;
  AgentCategoryServiceDeps deps_;
  PreferenceAccess prefs_;
  QList<AgentCategory> categories_;
  bool loaded_ = false;
  std::shared_ptr<Flight> cacheFlight_;
  std::shared_ptr<Flight> loadFlight_;
  bool cacheRead_ = false;
  QString lastError_;
  int generation_ = 0;
};

}  // namespace nolu
