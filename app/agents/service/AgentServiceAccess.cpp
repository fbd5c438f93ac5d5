// The endpoint families of AgentService beside the agent record: scopes,
// context, IP rules, connection history, catalogues, ordering and shares.
// None of them changes the agent lists.
#include "agents/service/AgentFailures.h"
#include "agents/service/AgentPaths.h"
#include "agents/service/AgentRequests.h"
#include "agents/service/AgentService.h"
#include "core/http/HttpClient.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QPointer>

namespace nolu {
namespace {

// Builds the result for a reply that arrived but was refused: business code and text both come
// from the body. Callers reach it only after ruling out ok() and thrown(), so out.error is not
// read here. T cannot be deduced from the arguments and has to be named at each call.
template <class T>
ApiResult<T> accessFailureReply(const Translations& texts, const AgentOutcome& out) {
  return ApiResult<T>::failure(agentReadResponseCode(out.body), out.status, agentErrorTextFromBody(texts, out.body));
}

// Folds "no path can be made" into an empty string, so callers need a single isEmpty() test, and
// they return on it before a request is built.
QString accessSegmentPath(const QString& agentId, const QString& tail) {
  return agentPath(agentId, tail).value_or(QString());
}

}  // namespace

// ---- scopes ----

QCoro::Task<ApiResult<AgentScopes>> AgentService::getAgentScopes(QString agentId) {
  using Result = ApiResult<AgentScopes>;
  // The path is checked before anything is sent, so a bad id costs no request and comes back as
  // invalidArgument, apart from the failures a reply can cause.
  const QString path = accessSegmentPath(agentId.trimmed(), QStringLiteral("/scopes"));
  if (path.isEmpty()) co_return Result::invalidArgument(texts_.text(QStringLiteral("ai_agent_scope_target_invalid")));
  // The service may be destroyed while the request is in flight. Taking the QPointer before the
  // co_await lets the code after it find out; texts_ and logError belong to this object and may be
  // used only once self has been tested.
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  // With the service gone its translations are gone too, hence the empty text.
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  if (out.ok()) co_return Result::success(AgentScopes::fromJson(out.data), out.status);
  // A refused reply goes back with its own code and status and is not logged. What remains below
  // is the thrown case, the only one in which out.error is dereferenced.
  if (!out.thrown()) co_return accessFailureReply<AgentScopes>(texts_, out);
  const QString text = textOfError(*out.error);
  logError(QStringLiteral("getAgentScopes"), text, out.status, out.body);
  // The caller gets status 0 for a thrown error; out.status goes to the log only.
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

// Sends the complete list in one PUT and returns the scopes parsed from the reply, not the ones
// passed in, so a caller should show the returned value.
QCoro::Task<ApiResult<AgentScopes>> AgentService::replaceAgentScopes(QString agentId, QStringList scopes) {
  using Result = ApiResult<AgentScopes>;
  const QString path = accessSegmentPath(agentId.trimmed(), QStringLiteral("/scopes"));
  if (path.isEmpty()) co_return Result::invalidArgument(texts_.text(QStringLiteral("ai_agent_scope_target_invalid")));
  // Starting from an explicit array keeps an empty scope list in the body as [] instead of leaving
  // the field null.
  Json list = Json::array();
  for (const QString& s : scopes) list.push_back(s.toStdString());
  QPointer<AgentService> self(this);
  Json body = Json::object();
  body["scopes"] = std::move(list);
  HttpRequest request = HttpRequest::put(path, std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  if (out.ok()) co_return Result::success(AgentScopes::fromJson(out.data), out.status);
  if (!out.thrown()) co_return accessFailureReply<AgentScopes>(texts_, out);
  const QString text = textOfError(*out.error);
  logError(QStringLiteral("replaceAgentScopes"), text, out.status, out.body);
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

// ---- context ----

QCoro::Task<bool> AgentService::updateContext(QString agentId, QString text) {
  // The trimmed copy serves only the test for a blank id; the id itself goes into the path as it
  // was given.
  const QString path = agentId.trimmed().isEmpty() ? QString() : accessSegmentPath(agentId, QStringLiteral("/context"));
  if (path.isEmpty()) co_return false;
  QPointer<AgentService> self(this);
  Json body = Json::object();
  // The text is sent unchanged, and an empty one is not refused: it goes out as an empty string.
  body["context_file"] = text.toStdString();
  HttpRequest request = HttpRequest::put(path, std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return false;
  if (out.ok()) co_return true;
  // The bool result carries no reason, so refused and thrown requests are both logged here. The
  // text comes from the error when there is one, otherwise from the reply's body.
  logError(QStringLiteral("updateContext"),
           out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
  co_return false;
}

// ---- IP rules and connection history ----

QCoro::Task<ApiResult<QList<AgentIpRule>>> AgentService::getAgentIPRules(QString agentId) {
  using Result = ApiResult<QList<AgentIpRule>>;
  const QString path = accessSegmentPath(agentId.trimmed(), QStringLiteral("/ip-rules"));
  if (path.isEmpty()) co_return Result::invalidArgument(texts_.text(QStringLiteral("ai_agent_conn_target_invalid")));
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  if (out.ok()) {
    // An accepted reply without a usable list is a failure, not an empty success. Callers can
    // therefore read an empty list as "no rules".
    if (const auto items = agentListItems(out.data, "items", false)) {
      QList<AgentIpRule> rules;
      for (const Json& item : *items) rules.append(AgentIpRule::fromJson(item));
      co_return Result::success(std::move(rules), out.status);
    }
    const QString text = texts_.text(QStringLiteral("common_unknown_error"));
    // On this path the log receives an empty Json in place of the reply's body.
    logError(QStringLiteral("getAgentIPRules"), text, out.status, Json());
    co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
  }
  if (!out.thrown()) co_return accessFailureReply<QList<AgentIpRule>>(texts_, out);
  const QString text = textOfError(*out.error);
  logError(QStringLiteral("getAgentIPRules"), text, out.status, out.body);
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

// Adds a rule of type "ban" with an empty remark; neither can be chosen by the caller.
QCoro::Task<ApiResult<std::optional<AgentIpRule>>> AgentService::createAgentIPRule(QString agentId, QString ip) {
  using Result = ApiResult<std::optional<AgentIpRule>>;
  const QString address = ip.trimmed();
  const QString path = accessSegmentPath(agentId.trimmed(), QStringLiteral("/ip-rules"));
  // Only blankness is tested, and after trimming: three spaces are refused, while any other text
  // is sent without a check of its form.
  if (path.isEmpty() || address.isEmpty())
    co_return Result::invalidArgument(texts_.text(QStringLiteral("ai_agent_conn_target_invalid")));
  Json body = Json::object();
  body["rule_type"] = "ban";
  body["ip_cidr"] = address.toStdString();
  body["remark"] = "";
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::post(path, std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  if (out.ok()) {
    std::optional<AgentIpRule> rule;
    // An accepted reply whose data is no object still counts as success, with an empty optional.
    // Callers must not take the missing rule for a failure; it only means the new record is
    // unknown.
    if (out.data.is_object()) rule = AgentIpRule::fromJson(out.data);
    co_return Result::success(std::move(rule), out.status);
  }
  if (!out.thrown()) co_return accessFailureReply<std::optional<AgentIpRule>>(texts_, out);
  const QString text = textOfError(*out.error);
  logError(QStringLiteral("createAgentIPRule"), text, out.status, out.body);
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

QCoro::Task<ApiResult<>> AgentService::deleteAgentIPRule(QString agentId, QString ruleId) {
  using Result = ApiResult<>;
  // The rule id becomes part of the path, so it passes through agentPathSegment before being
  // joined to the tail. If that yields nothing, path stays empty and the next test refuses the
  // call just as for a bad agent id.
  const std::optional<QString> rule = agentPathSegment(ruleId.trimmed());
  const QString path = rule ? accessSegmentPath(agentId.trimmed(), QStringLiteral("/ip-rules/") + *rule) : QString();
  if (path.isEmpty()) co_return Result::invalidArgument(texts_.text(QStringLiteral("ai_agent_conn_target_invalid")));
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::del(path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  // A deletion has no payload to hand back, so success is told by the result itself and not by its
  // data.
  if (out.ok()) co_return Result::success(std::nullopt, out.status);
  if (!out.thrown()) co_return accessFailureReply<NoData>(texts_, out);
  const QString text = textOfError(*out.error);
  logError(QStringLiteral("deleteAgentIPRule"), text, out.status, out.body);
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

// Reads one page of the history and never asks for another. With 75 entries on the server, the
// ones past the first 30 would need further requests that this method does not make.
QCoro::Task<ApiResult<QList<AgentConnectionLog>>> AgentService::getAgentConnectionLogs(QString agentId) {
  using Result = ApiResult<QList<AgentConnectionLog>>;
  const QString path = accessSegmentPath(agentId.trimmed(), QStringLiteral("/connection-logs"));
  if (path.isEmpty()) co_return Result::invalidArgument(texts_.text(QStringLiteral("ai_agent_conn_target_invalid")));
  HttpRequest request = HttpRequest::get(path);
  // The query is set on the request before it is moved into the send call; afterwards the request
  // must not be touched.
  request.query = {{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("page_size"), QStringLiteral("30")}};
  QPointer<AgentService> self(this);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  if (out.ok()) {
    if (const auto items = agentListItems(out.data, "items", false)) {
      QList<AgentConnectionLog> logs;
      for (const Json& item : *items) logs.append(AgentConnectionLog::fromJson(item));
      co_return Result::success(std::move(logs), out.status);
    }
    // As with the IP rules, an accepted reply without a list becomes an error, so that an empty
    // history stays distinguishable from an unreadable one.
    const QString text = texts_.text(QStringLiteral("common_unknown_error"));
    logError(QStringLiteral("getAgentConnectionLogs"), text, out.status, Json());
    co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
  }
  if (!out.thrown()) co_return accessFailureReply<QList<AgentConnectionLog>>(texts_, out);
  const QString text = textOfError(*out.error);
  logError(QStringLiteral("getAgentConnectionLogs"), text, out.status, out.body);
  co_return Result::failure(kApiCodeNoBusinessCode, 0, text);
}

// ---- catalogues ----

QCoro::Task<std::optional<AgentInstallGuides>> AgentService::getAgentApiInstallGuides() {
  // The path is fixed, so there is no argument to refuse, and an empty optional always means that
  // the request, the reply or the service itself failed.
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(QStringLiteral("/agents/agent-api/install-guides"));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.ok()) {
    // The list is looked up only to prove that it is there. The whole object is then parsed,
    // because the catalogue also holds a default type beside the list.
    if (out.data.is_object() && agentListItems(out.data, "list", false))
      co_return AgentInstallGuides::fromJson(out.data);
    logError(QStringLiteral("getAgentApiInstallGuides"), texts_.text(QStringLiteral("common_unknown_error")),
             out.status, Json());
    co_return std::nullopt;
  }
  logError(QStringLiteral("getAgentApiInstallGuides"),
           out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
  co_return std::nullopt;
}

// Each failure ends in an empty list, the same value as a catalogue without models. A caller
// cannot tell them apart; only the log shows the difference.
QCoro::Task<QList<VoiceModel>> AgentService::getVoiceModels() {
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(QStringLiteral("/agents/voice-models"));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return {};
  if (out.ok()) {
    if (const auto items = agentListItems(out.data, "list", false)) {
      QList<VoiceModel> models;
      for (const Json& item : *items) models.append(VoiceModel::fromJson(item));
      co_return models;
    }
    // This branch covers a request that succeeded but whose data had no list under "list".
    logError(QStringLiteral("getVoiceModels"), texts_.text(QStringLiteral("common_unknown_error")), out.status, Json());
    co_return {};
  }
  logError(QStringLiteral("getVoiceModels"),
           out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
  co_return {};
}

// ---- ordering ----

QCoro::Task<bool> AgentService::batchSortAgents(Json items) {
  // The items are wrapped under "items" and sent without a look at their shape or number, so the
  // caller must build them in the form the endpoint expects.
  QPointer<AgentService> self(this);
  Json body = Json::object();
  body["items"] = std::move(items);
  HttpRequest request = HttpRequest::put(QStringLiteral("/agents/batch-sort"), std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return false;
  if (out.ok()) co_return true;
  // A false result gives no cause, so the log entry is the only record of why the order was not
  // saved.
  logError(QStringLiteral("batchSortAgents"),
           out.thrown() ? textOfError(*out.error) : agentErrorTextFromBody(texts_, out.body), out.status, out.body);
  co_return false;
}

// ---- shares ----

QCoro::Task<std::optional<QStringList>> AgentService::listAgentShares(QString agentId) {
  // The result has two kinds of nothing: nullopt means the shares could not be learned, an empty
  // list means there are none. Keep them apart when changing the branches below.
  const QString path = agentId.trimmed().isEmpty() ? QString() : accessSegmentPath(agentId, QStringLiteral("/shares"));
  if (path.isEmpty()) co_return std::nullopt;
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::get(path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return std::nullopt;
  if (out.thrown()) {
    logError(QStringLiteral("listAgentShares"), textOfError(*out.error), out.status, out.body);
    co_return std::nullopt;
  }
  // A refused reply gives nullopt without a log entry, unlike the thrown and malformed cases.
  if (!out.ok()) co_return std::nullopt;
  // Accepted data that is no object is read as "no shares", not as an error.
  if (!out.data.is_object()) co_return QStringList();
  const Json& list = jsonField(out.data, "list");
  QStringList ids;
  // A null list also means no shares. Testing it before is_array() matters, since null would
  // otherwise be counted as malformed.
  if (list.is_null()) co_return ids;
  bool malformed = !list.is_array();
  if (!malformed) {
    for (const Json& item : list) {
      // One entry that is no object spoils the whole reply: [{"shared_to": "7"}, 5] collects "7",
      // then stops at 5 and returns nullopt, not a partial list.
      if (!item.is_object()) {
        malformed = true;
        break;
      }
      const QString id = jsonTextOrEmpty(jsonField(item, "shared_to"));
      // An entry with an empty shared_to is skipped without an error, so the result can be shorter
      // than the server's list.
      if (!id.isEmpty()) ids.append(id);
    }
  }
  if (malformed) {
    logError(QStringLiteral("listAgentShares"), texts_.text(QStringLiteral("common_unknown_error")), out.status,
             Json());
    co_return std::nullopt;
  }
  co_return ids;
}

QCoro::Task<bool> AgentService::shareAgentTo(QString agentId, QString userId) {
  // A blank agent id or user id leaves path empty, so one test below refuses both.
  const QString path = agentId.trimmed().isEmpty() || userId.trimmed().isEmpty()
                           ? QString()
                           : accessSegmentPath(agentId, QStringLiteral("/shares"));
  if (path.isEmpty()) co_return false;
  QPointer<AgentService> self(this);
  Json body = Json::object();
  body["shared_to"] = userId.toStdString();
  HttpRequest request = HttpRequest::post(path, std::move(body));
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return false;
  // Only a thrown error is logged; a refusal by the server shows up as false and nothing more.
  if (out.thrown()) logError(QStringLiteral("shareAgentTo"), textOfError(*out.error), out.status, out.body);
  co_return out.ok();
}

QCoro::Task<bool> AgentService::revokeAgentShare(QString agentId, QString userId) {
  // Here the user id is part of the path instead of the body, so it must become a path segment
  // first. A blank id and one without a valid segment both end as nullopt.
  const std::optional<QString> user = userId.trimmed().isEmpty() ? std::nullopt : agentPathSegment(userId);
  const QString path =
      agentId.trimmed().isEmpty() || !user ? QString() : accessSegmentPath(agentId, QStringLiteral("/shares/") + *user);
  // The || above tests user before *user is read, so an empty optional is never dereferenced and
  // arrives here as an empty path.
  if (path.isEmpty()) co_return false;
  QPointer<AgentService> self(this);
  HttpRequest request = HttpRequest::del(path);
  const AgentOutcome out = co_await sendAgentRequest(client_.get(), std::move(request));
  if (!self) co_return false;
  if (out.thrown()) logError(QStringLiteral("revokeAgentShare"), textOfError(*out.error), out.status, out.body);
  // True only for an accepted reply; when the request threw, ok() is false and the log entry above
  // holds the cause.
  co_return out.ok();
}

}  // namespace nolu
