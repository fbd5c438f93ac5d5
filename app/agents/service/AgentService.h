#pragma once

#include "agents/records/AgentCatalogue.h"
#include "core/Lifecycle.h"
#include "core/http/ApiResult.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "sessions/records/AgentModel.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class Clock;
class HttpClient;
struct HttpError;
class Translations;

// Agent id -> name, both trimmed and not empty.
using AgentNames = QHash<QString, QString>;

struct AgentServiceDeps {
  // Follows renamed agents into the titles and nicknames of their private
  // sessions (new names, previous names); none: there is no session list.
  Callback<QCoro::Task<>(AgentNames newNames, AgentNames previousNames)> renameAgentSessions;
};

// The signed-in user's agents and the /agents REST family. It holds the own
// agents and the agents others shared with the user, a flag that a list load
// succeeded, and the reason of the last failed create or update. No operation
// throws: failures come back as none, false, an empty list or a failed
// ApiResult, and are logged as "[AgentService][op] ...". Ids go into paths as
// one percent-encoded segment; an id that cannot be one (empty, blank, "." or
// "..") is refused before anything is sent.
class AgentService : public QObject, public Lifecycle {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

 public:
  AgentService(Clock& clock, const Translations& texts, AgentServiceDeps deps, QObject* parent = nullptr);
  ~AgentService() override;

  HttpClient* httpClient() const { return client_.get(); }
  const AgentServiceDeps& deps() const { return deps_; }

  const QList<AgentModel>& agents() const { return agents_; }
  const QList<AgentModel>& sharedWithMe() const { return shared_; }
  bool loaded() const { return loaded_; }
  QString lastError() const { return lastError_; }
  int loadGeneration() const { return generation_; }
  bool isLoading() const { return flight_ != nullptr; }

  // ---- the agent records ----
  // Loads both lists; a load already running is shared (its callers complete
  // together). Never fails to its callers.
  QCoro::Task<> loadAgents();
  QCoro::Task<std::optional<AgentModel>> getAgent(QString id);
  // The payloads are sent as the pages built them.
  QCoro::Task<std::optional<AgentModel>> createAgent(Json payload);
  QCoro::Task<std::optional<AgentModel>> updateAgent(QString id, Json payload);
  QCoro::Task<bool> deleteAgent(QString id);
  QCoro::Task<std::optional<AgentModel>> rotateAgentApiKey(QString id);
  QCoro::Task<ApiResult<AgentModel>> uploadAgentAvatar(QString id, QByteArray bytes, QString fileName);
  // Replaces the first agent of the same id in place, else appends; the
  // replaced one, or none.
  std::optional<AgentModel> upsertAgent(const AgentModel& agent);
  void setLastError(const QString& text, qint64 code = 0);
  void clearLastError() { lastError_.clear(); }
  // Sign-out: both lists empty, not loaded, a running load's result dropped.
  void reset();

  // ---- access, scopes and catalogues (they change neither list) ----
  QCoro::Task<ApiResult<AgentScopes>> getAgentScopes(QString agentId);
  QCoro::Task<ApiResult<AgentScopes>> replaceAgentScopes(QString agentId, QStringList scopes);
  QCoro::Task<bool> updateContext(QString agentId, QString text);
  QCoro::Task<ApiResult<QList<AgentIpRule>>> getAgentIPRules(QString agentId);
  // Success carries the stored rule, or none when the reply's data is no object.
  QCoro::Task<ApiResult<std::optional<AgentIpRule>>> createAgentIPRule(QString agentId, QString ip);
  QCoro::Task<ApiResult<>> deleteAgentIPRule(QString agentId, QString ruleId);
  QCoro::Task<ApiResult<QList<AgentConnectionLog>>> getAgentConnectionLogs(QString agentId);
  QCoro::Task<std::optional<AgentInstallGuides>> getAgentApiInstallGuides();
  QCoro::Task<QList<VoiceModel>> getVoiceModels();
  // items: [{agent_id, category_id, sort_order}], sent unchanged.
  QCoro::Task<bool> batchSortAgents(Json items);
  // The user ids the agent is shared with; none when the list could not be
  // read (a failure is told apart from an empty list, so the dialog can
  // offer a retry instead of showing "nobody").
  QCoro::Task<std::optional<QStringList>> listAgentShares(QString agentId);
  QCoro::Task<bool> shareAgentTo(QString agentId, QString userId);
  QCoro::Task<bool> revokeAgentShare(QString agentId, QString userId);

  // The names of the current list that the new list's agents had before
  // (trimmed id -> trimmed name; only ids present in both with a name).
  AgentNames previousNamesById(const QList<AgentModel>& newAgents) const;

  // The line written for a failure: "[AgentService][op] " and the text, or
  // "[AgentService][op] Suppressed unauthorized error: " and the text.
  static QString logLine(const QString& op, const QString& text, bool unauthorized);

 Q_SIGNALS:
  void agentsChanged();
  void sharedWithMeChanged();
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

  QCoro::Task<> loadAgentsOnce(int generation);
  QCoro::Task<> runLoad(std::shared_ptr<Flight> flight, int generation);
  QCoro::Task<> listSharedWithMe(int generation);
  QCoro::Task<> syncAgentSessions(AgentNames newNames, AgentNames previousNames);
  void setAgents(QList<AgentModel> list);
  void setLoaded(bool loaded);

  // Failure texts and log lines.
  QString textOfError(const HttpError& error) const;
  void logError(const QString& op, const QString& text, int status, const Json& body);
  QString blankIdText() const;

  std::unique_ptr<HttpClient> client_;
  const Translations& texts_;
  AgentServiceDeps deps_;
  QString lastError_;
  std::shared_ptr<Flight> flight_;
  int generation_ = 0;
  QList<AgentModel> agents_;
  QList<AgentModel> shared_;
  bool loaded_ = false;
};

// The agents a picker may offer: the own agents in order, then each shared
// agent whose trimmed id is not empty and not yet listed.
QList<AgentModel> allAgentsDeduped(const AgentService& service);
QList<AgentModel> allAgentsDeduped(const QList<AgentModel>& own, const QList<AgentModel>& shared);

}  // namespace nolu
