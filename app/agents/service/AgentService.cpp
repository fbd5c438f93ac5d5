/*
 * Keeps the user's own and shared agent lists in step with the server and reports failures as
 * return values and log lines. Each operation builds a path, sends the request, checks that the
 * service still exists, and only then touches members. Changed records go through the upsert or
 * list setters, which signal the pages. List loads share one flight, and a generation number,
 * raised by every new load and by a reset, makes late answers recognisable. Renames found by a
 * load or an update are passed on to the session list.
 */
#include "agents/service/AgentService.h"

#include "agents/service/AgentFailures.h"
#include "agents/service/AgentPaths.h"
#include "agents/service/AgentRequests.h"
#include "core/DiagnosticLog.h"
#include "core/http/ApiClientDefaults.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QPointer>
#include <QSet>

namespace nolu {
namespace {

// A record from a reply's data: the data must be an object that reads as an
// agent; anything else fails like a thrown error.
std::optional<AgentModel> agentFromData(const Json& data) {
  if (!data.is_object()) return std::nullopt;
  Parsed<AgentModel> parsed = AgentModel::fromJson(data);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// Every item must be an object that reads as an agent; none otherwise.
std::optional<QList<AgentModel>> agentsFromItems(const std::vector<Json>& items) {
  QList<AgentModel> out;
  out.reserve(qsizetype(items.size()));
  for (const Json& item : items) {
    std::optional<AgentModel> agent = agentFromData(item);
    // One unreadable record refuses the whole list, so a load never replaces the agents with a
    // partial set.
    if (!agent) return std::nullopt;
    out.append(std::move(*agent));
  }
  return out;
}

}  // namespace

// The translations are held by reference and must outlive the service; the dependencies are moved
// in and owned.
AgentService::AgentService(Clock& clock, const Translations& texts, AgentServiceDeps deps, QObject* parent)
    : QObject(parent), client_(createApiHttpClient(clock, this)), texts_(texts), deps_(std::move(deps)) {}

AgentService::~AgentService() = default;

QString AgentService::logLine(const QString& op, const QString& text, bool unauthorized) {
  return QStringLiteral("[AgentService][") + op + QStringLiteral("] ") +
         (unauthorized ? QStringLiteral("Suppressed unauthorized error: ") : QString()) + text;
}

void AgentService::logError(const QString& op, const QString& text, int status, const Json& body) {
  const QString shown = text.isEmpty() ? texts_.text(QStringLiteral("common_unknown_error")) : text;
  // Status and body decide only the "Suppressed unauthorized error" wording; the line is written
  // either way. Callers reporting a malformed success pass an empty body, leaving just the status
  // to be judged.
  diagnosticLog(logLine(op, shown, agentFailureIsUnauthorized(status, body)));
}

QString AgentService::textOfError(const HttpError& error) const {
  return agentDescribeError(texts_, error, client_->baseUrl());
}

QString AgentService::blankIdText() const { return texts_.text(QStringLiteral("common_unknown_error")); }

void AgentService::setLastError(const QString& text, qint64 /*code*/) {
  // A blank text becomes the common one, so a msg of "  " from the server does not reach the pages
  // as an empty reason.
  lastError_ = text.trimmed().isEmpty() ? texts_.text(QStringLiteral("common_unknown_error")) : text.trimmed();
}

void AgentService::setAgents(QList<AgentModel> list) {
  agents_ = std::move(list);
  // Signals without comparing, so a caller that wants silence for an unchanged list must compare
  // first, as loadAgentsOnce does.
  Q_EMIT agentsChanged();
}

void AgentService::setLoaded(bool loaded) {
  if (loaded_ == loaded) return;
  loaded_ = loaded;
  Q_EMIT loadedChanged();
}

// ---- the list load ----

QCoro::Task<> AgentService::loadAgents() {
  // A second caller waits on the running flight instead of sending again. The awaiter holds its
  // own reference, so the flight outlives a reset or the service.
  if (flight_) {
    FlightAwaiter waiting{flight_};
    co_await waiting;
    co_return;
  }
  const int generation = ++generation_;
  auto flight = std::make_shared<Flight>();
  // Stored before the load starts, so any call made while it runs finds the flight and joins it.
  flight_ = flight;
  co_await runLoad(flight, generation);
}

QCoro::Task<> AgentService::runLoad(std::shared_ptr<Flight> flight, int generation) {
  // The service may go (a test, the end of the process) while the load runs.
  QPointer<AgentService> self(this);
  co_await loadAgentsOnce(generation);
  // A reset may have dropped this flight and a later load put its own in place; that newer one
  // must stay. Clearing comes before the waiters resume, so one that calls loadAgents again starts
  // a fresh load rather than joining a finished one.
  if (self && flight_ == flight) flight_.reset();
  flight->done = true;
  // The waiters are taken out of the flight first, so the loop runs over a list that resumed code
  // cannot change. This also runs when the service is gone, as otherwise its callers would never
  // complete.
  for (std::coroutine_handle<> h : std::exchange(flight->waiters, {})) h.resume();
}

QCoro::Task<> AgentService::loadAgentsOnce(int generation) {
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(QStringLiteral("/agents/list"));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  // Members may be gone after the wait, so this test precedes any use of them.
  if (!self) co_return;
  // The failure branches only log: the lists and the loaded flag keep what an earlier load gave
  // them.
  if (out.thrown()) {
    logError(QStringLiteral("loadAgents"), textOfError(*out.error), out.status, out.body);
    co_return;
  }
  if (!out.ok()) {
    logError(QStringLiteral("loadAgents"), agentErrorTextFromBody(texts_, out.body), out.status, out.body);
    co_return;
  }
  const std::optional<std::vector<Json>> items = agentListItems(out.data, "list", true);
  const std::optional<QList<AgentModel>> agents = items ? agentsFromItems(*items) : std::nullopt;
  if (!agents) {
    logError(QStringLiteral("loadAgents"), QStringLiteral("malformed agent list"), out.status, Json());
    co_return;
  }
  // A newer load or a sign-out came meanwhile: this answer is out of date.
  if (generation != generation_) co_return;
  // Must run before setAgents, because it reads the old names from agents_. If "a1" was "Ann" and
  // now arrives as "Bea", previous holds a1 -> Ann and the names collected below hold a1 -> Bea.
  const AgentNames previous = previousNamesById(*agents);
  // The same list again (every chat asks as it opens) changes nothing: no
  // page lays its agents out anew and the records kept are the old ones.
  if (*agents != agents_) setAgents(*agents);
  // Set before the shared list is fetched, so the own list alone counts as loaded, whatever
  // becomes of the second request.
  setLoaded(true);
  co_await listSharedWithMe(generation);
  // Checked again because a reset can also come during the shared fetch; the old user's names must
  // not go on to the sessions.
  if (!self || generation != generation_) co_return;
  AgentNames names;
  // Reads agents_ rather than the answer, so agents created or updated during the shared fetch are
  // included with their current names.
  for (const AgentModel& a : agents_) {
    const QString id = a.id.trimmed();
    const QString name = a.agent_name.trimmed();
    if (!id.isEmpty() && !name.isEmpty()) names.insert(id, name);
  }
  co_await syncAgentSessions(std::move(names), previous);
}

QCoro::Task<> AgentService::listSharedWithMe(int generation) {
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(QStringLiteral("/agents/shared-with-me"));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  // A failed fetch keeps the list as it is and says nothing.
  if (!self || !out.ok() || generation != generation_) co_return;
  const std::optional<std::vector<Json>> items = agentListItems(out.data, "list", true);
  const std::optional<QList<AgentModel>> agents = items ? agentsFromItems(*items) : std::nullopt;
  // An equal list returns before the signal, so pages are not told of a change that did not
  // happen.
  if (!agents || *agents == shared_) co_return;
  shared_ = *agents;
  Q_EMIT sharedWithMeChanged();
}

AgentNames AgentService::previousNamesById(const QList<AgentModel>& newAgents) const {
  AgentNames out;
  for (const AgentModel& a : newAgents) {
    const QString id = a.id.trimmed();
    if (id.isEmpty()) continue;
    for (const AgentModel& old : agents_) {
      if (old.id != id) continue;
      const QString name = old.agent_name.trimmed();
      if (!name.isEmpty()) out.insert(id, name);
      // The first old record with the id decides: if its name is blank, the id gets no entry, even
      // if a later duplicate has one.
      break;
    }
  }
  return out;
}

QCoro::Task<> AgentService::syncAgentSessions(AgentNames newNames, AgentNames previousNames) {
  // Without a new name there is nothing to follow, so the session list is not asked.
  if (newNames.isEmpty()) co_return;
  co_await deps_.renameAgentSessions(std::move(newNames), std::move(previousNames));
}

void AgentService::reset() {
  // Raising the number makes a running load discard its answer. Dropping the flight as well lets
  // the next loadAgents send its own request instead of joining the old one; callers already
  // waiting are still resumed, since runLoad holds the flight itself.
  ++generation_;
  flight_.reset();
  // Noted before clearing, so that lists already empty send no signal. Both lists are cleared
  // before the first signal, so a slot never sees one emptied and the other not.
  const bool hadAgents = !agents_.isEmpty();
  const bool hadShared = !shared_.isEmpty();
  agents_.clear();
  shared_.clear();
  if (hadAgents) Q_EMIT agentsChanged();
  if (hadShared) Q_EMIT sharedWithMeChanged();
  setLoaded(false);
}

std::optional<AgentModel> AgentService::upsertAgent(const AgentModel& agent) {
  for (qsizetype i = 0; i < agents_.size(); ++i) {
    if (agents_[i].id != agent.id) continue;
    // Copied before the overwrite; updateAgent needs the old name from it to follow a rename.
    AgentModel replaced = agents_[i];
    agents_[i] = agent;
    Q_EMIT agentsChanged();
    return replaced;
  }
  agents_.append(agent);
  Q_EMIT agentsChanged();
  return std::nullopt;
}

// ---- one agent ----

QCoro::Task<std::optional<AgentModel>> AgentService::getAgent(QString id) {
  // The blank test is needed on top of agentPath, which refuses only "", "." and "..": an id of "
  // " would otherwise be encoded and sent. Other ids go out untrimmed.
  const std::optional<QString> path = id.trimmed().isEmpty() ? std::nullopt : agentPath(id);
  if (!path) co_return std::nullopt;
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(*path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    if (std::optional<AgentModel> agent = agentFromData(out.data)) co_return agent;
    logError(QStringLiteral("getAgent"), QStringLiteral("malformed agent"), out.status, Json());
  } else {
    logError(QStringLiteral("getAgent"),
             out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<AgentModel>> AgentService::createAgent(Json payload) {
  // Cleared at the start, so after a success the reason is empty and after a failure it belongs to
  // this attempt.
  clearLastError();
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::post(QStringLiteral("/agents/create"), std::move(payload));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    if (std::optional<AgentModel> agent = agentFromData(out.data)) {
      // Puts the new agent into the list at once, without another list load.
      upsertAgent(*agent);
      co_return agent;
    }
    // Set before logging, because the log line takes its text from lastError_.
    setLastError(texts_.text(QStringLiteral("common_unknown_error")));
    logError(QStringLiteral("createAgent"), lastError_, out.status, Json());
  } else if (out.thrown()) {
    setLastError(textOfError(*out.error));
    logError(QStringLiteral("createAgent"), lastError_, out.status, out.body);
  } else {
    setLastError(agentErrorTextFromBody(texts_, out.body), agentReadResponseCode(out.body));
    logError(QStringLiteral("createAgent"), lastError_, out.status, out.body);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<AgentModel>> AgentService::updateAgent(QString id, Json payload) {
  clearLastError();
  const std::optional<QString> path = id.trimmed().isEmpty() ? std::nullopt : agentPath(id);
  if (!path) {
    // A refused id leaves a reason for the page but no log line, as no request was made.
    setLastError(blankIdText());
    co_return std::nullopt;
  }
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::put(*path, std::move(payload));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    if (std::optional<AgentModel> agent = agentFromData(out.data)) {
      // Gives back the record that was listed until now. If the agent was not listed there is
      // none, and the previous names stay empty.
      const std::optional<AgentModel> replaced = upsertAgent(*agent);
      AgentNames names;
      AgentNames previous;
      const QString agentId = agent->id.trimmed();
      if (!agentId.isEmpty() && !agent->agent_name.trimmed().isEmpty())
        names.insert(agentId, agent->agent_name.trimmed());
      if (replaced && !replaced->agent_name.trimmed().isEmpty())
        previous.insert(agentId, replaced->agent_name.trimmed());
      const AgentModel result = *agent;
      // After this wait only the local copy is used, so no further test of the service is needed.
      co_await syncAgentSessions(std::move(names), std::move(previous));
      co_return result;
    }
    setLastError(texts_.text(QStringLiteral("common_unknown_error")));
    logError(QStringLiteral("updateAgent"), lastError_, out.status, Json());
  } else if (out.thrown()) {
    setLastError(textOfError(*out.error));
    logError(QStringLiteral("updateAgent"), lastError_, out.status, out.body);
  } else {
    setLastError(agentErrorTextFromBody(texts_, out.body), agentReadResponseCode(out.body));
    logError(QStringLiteral("updateAgent"), lastError_, out.status, out.body);
  }
  co_return std::nullopt;
}

QCoro::Task<bool> AgentService::deleteAgent(QString id) {
  const std::optional<QString> path = id.trimmed().isEmpty() ? std::nullopt : agentPath(id);
  if (!path) co_return false;
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::del(*path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return false;
  if (!out.ok()) {
    logError(QStringLiteral("deleteAgent"),
             out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
    co_return false;
  }
  const qsizetype before = agents_.size();
  // The id is the coroutine's own copy and so still valid after the wait. Only the own list is
  // searched, by exact id; an agent not in it still returns true, just without a signal.
  agents_.removeIf([&](const AgentModel& a) { return a.id == id; });
  if (agents_.size() != before) Q_EMIT agentsChanged();
  co_return true;
}

QCoro::Task<std::optional<AgentModel>> AgentService::rotateAgentApiKey(QString id) {
  const std::optional<QString> path =
      id.trimmed().isEmpty() ? std::nullopt : agentPath(id, QStringLiteral("/api/key/rotate"));
  if (!path) co_return std::nullopt;
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::withMethod("POST", *path, HttpBody());
  // Sent with an empty body. The reply must carry the whole agent record, which then replaces the
  // listed one.
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    if (std::optional<AgentModel> agent = agentFromData(out.data)) {
      upsertAgent(*agent);
      co_return agent;
    }
    logError(QStringLiteral("rotateAgentApiKey"), QStringLiteral("malformed agent"), out.status, Json());
  } else {
    logError(QStringLiteral("rotateAgentApiKey"),
             out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
  }
  co_return std::nullopt;
}

QCoro::Task<ApiResult<AgentModel>> AgentService::uploadAgentAvatar(QString id, QByteArray bytes, QString fileName) {
  using Result = ApiResult<AgentModel>;
  // Fetched before the wait, because the translations are reached through a member and the text is
  // still needed if the service is gone by then.
  const QString failedText = texts_.text(QStringLiteral("ai_agent_avatar_upload_failed"));
  // Trims the id, so " a1 " goes to "/agents/a1/avatar"; a blank id becomes empty and has no path.
  const std::optional<QString> path = agentPath(id.trimmed(), QStringLiteral("/avatar"));
  if (bytes.isEmpty() || id.trimmed().isEmpty() || !path) co_return Result::invalidArgument(failedText);
  const QString name = fileName.trimmed().isEmpty() ? QStringLiteral("agent_avatar.jpg") : fileName.trimmed();
  MultipartForm form;
  form.file(QStringLiteral("file"), name, bytes);
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::withMethod("POST", *path, HttpBody::multipart(std::move(form)));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, failedText);
  if (out.ok()) {
    if (std::optional<AgentModel> agent = agentFromData(out.data)) {
      upsertAgent(*agent);
      co_return Result::success(std::move(*agent), out.status);
    }
    logError(QStringLiteral("uploadAgentAvatar"), failedText, out.status, Json());
    co_return Result::failure(kApiCodeNoBusinessCode, 0, failedText);
  }
  // Only this branch hands the server's code and status to the caller. The other failures after
  // sending carry kApiCodeNoBusinessCode and status 0, even when a reply came.
  if (!out.thrown())
    co_return Result::failure(agentReadResponseCode(out.body), out.status, agentErrorTextFromBody(texts_, out.body));
  QString text = textOfError(*out.error);
  // The text can be empty when the reply's msg is, and the page should still have something to
  // show.
  if (text.isEmpty()) text = failedText;
  logError(QStringLiteral("uploadAgentAvatar"), text, out.status, out.body);
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

// ---- the picker's list ----

QList<AgentModel> allAgentsDeduped(const QList<AgentModel>& own, const QList<AgentModel>& shared) {
  if (shared.isEmpty()) return own;
  QList<AgentModel> out = own;
  QSet<QString> seen;
  // Own records stay untouched, even with empty or repeated ids; only shared ones are filtered.
  // Own [a1] with shared [" a1", "", b2, b2] gives [a1, b2].
  for (const AgentModel& a : own) seen.insert(a.id.trimmed());
  for (const AgentModel& a : shared) {
    const QString id = a.id.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    out.append(a);
  }
  return out;
}

QList<AgentModel> allAgentsDeduped(const AgentService& service) {
  return allAgentsDeduped(service.agents(), service.sharedWithMe());
}

}  // namespace nolu
