/*
 * Sends the two agent session requests through ImService, listing an agent's bindings and binding
 * a session, and wraps them as callbacks for a session list panel. Each coroutine builds a JSON
 * payload, waits for the outcome and turns it into an ApiResult, so failures reach the panel as
 * results with a text. The service may be destroyed during a wait, so whatever touches it or its
 * features later checks a QPointer first.
 */
#include "conversations/workdir/AgentSessionRequests.h"

#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/sessionlist/SessionList.h"

#include <QPointer>

namespace nolu {
namespace {

constexpr qint64 kBindingsListTimeoutMs = 15'000;
constexpr qint64 kBindTimeoutMs = 20'000;

}  // namespace

// The strings are taken by value so that the coroutine has its own copies across the wait.
// messaging is only a reference, which is why its service is guarded below.
QCoro::Task<ApiResult<QList<AgentSessionBinding>>> listAgentSessionBindings(Messaging& messaging, QString agentId,
                                                                            QString chatSessionId) {
  using Result = ApiResult<QList<AgentSessionBinding>>;
  ImService& im = messaging.im;
  QPointer<ImService> guard(&im);
  Json payload = Json::object();
  payload["agent_id"] = agentId.trimmed().toStdString();
  payload["session_id"] = chatSessionId.trimmed().toStdString();
  auto task = im.request(QStringLiteral("agent_session_bindings_list"), std::move(payload),
                         i18n("session_list_request_send_failed"), i18n("session_list_request_timeout"),
                         kBindingsListTimeoutMs);
  const RequestOutcome outcome = co_await std::move(task);
  if (!outcome.ok) co_return Result::failure(kApiCodeNoBusinessCode, 0, outcome.error);
  // Has to come before messaging.sessions is read, as the service may have gone while the request
  // ran. The error text is empty here, unlike the send and timeout failures.
  if (!guard) co_return Result::failure(kApiCodeNoBusinessCode, 0, QString());
  // The service owns its features: alive with it.
  const SessionList& list = messaging.sessions;
  QList<AgentSessionBinding> out;
  // A successful reply that is not an array gives an empty list, not a failure, and entries that
  // are not objects are skipped.
  if (outcome.value.is_array()) {
    for (const Json& item : outcome.value) {
      if (!item.is_object()) continue;
      AgentSessionBinding b = AgentSessionBinding::fromJson(item);
      // A binding without a chat is kept as the reply gave it. One with a chat must be in the
      // local session list, and its title is replaced by the local one, or by the display title
      // when the local one is blank.
      if (b.hasChat()) {
        const std::optional<SessionModel> session = list.findSession(b.pruviSessionId);
        if (!session) continue;  // a chat this device does not list
        const QString title = session->title.trimmed();
        b.title = title.isEmpty() ? list.sessionDisplayTitle(b.pruviSessionId, QString()) : title;
      }
      out.append(std::move(b));
    }
  }
  co_return Result::success(std::move(out));
}

QCoro::Task<ApiResult<WorkspaceBindResult>> bindAgentSession(ImService& im, QString agentId, QString chatSessionId,
                                                             QString cwd, QString agentSessionId, QString title) {
  using Result = ApiResult<WorkspaceBindResult>;
  Json payload = Json::object();
  payload["agent_id"] = agentId.trimmed().toStdString();
  payload["session_id"] = chatSessionId.trimmed().toStdString();
  payload["cwd"] = cwd.toStdString();
  // Blank optional values are left out of the payload instead of being sent as empty strings. The
  // ids and the title are trimmed, but cwd is sent exactly as given.
  if (!agentSessionId.trimmed().isEmpty()) payload["agent_session_id"] = agentSessionId.trimmed().toStdString();
  if (!title.trimmed().isEmpty()) payload["title"] = title.trimmed().toStdString();
  auto task = im.request(QStringLiteral("agent_session_bind"), std::move(payload),
                         i18n("session_list_bind_send_failed"), i18n("session_list_bind_timeout"), kBindTimeoutMs);
  const RequestOutcome outcome = co_await std::move(task);
  if (!outcome.ok) co_return Result::failure(kApiCodeNoBusinessCode, 0, outcome.error);
  // Nothing after the wait touches im, so this coroutine needs no guard of its own. Code added
  // here that uses im would need one.
  co_return Result::success(WorkspaceBindResult{jsonTextOrEmpty(jsonField(outcome.value, "session_id")).trimmed()});
}

SessionListPanelDeps sessionListPanelDepsFor(Messaging& messaging, const QString& agentId, const QString& clientType,
                                             const QString& chatSessionId,
                                             std::function<void(const ChatSessionArguments&)> openChat) {
  QPointer<ImService> service(&messaging.im);
  // A plain pointer with no check of its own: it may be used only after service is found non-null,
  // as listBindings does.
  Messaging* features = &messaging;
  SessionListPanelDeps deps;
  deps.agentId = agentId;
  deps.clientType = clientType;
  // The captures are all read before the first co_await. Reading one after it would depend on the
  // lambda object still being alive, so copy a value into a local first if it is needed later. The
  // agent comes from the caller here, while the chat session is fixed when the deps are made.
  deps.listBindings = [service, features,
                       chatSessionId](QString agent) -> QCoro::Task<ApiResult<QList<AgentSessionBinding>>> {
    if (!service) co_return ApiResult<QList<AgentSessionBinding>>::failure(kApiCodeNoBusinessCode, 0, QString());
    auto task = listAgentSessionBindings(*features, agent, chatSessionId);
    co_return co_await std::move(task);
  };
  // Both agent and chat session are fixed here, so the panel supplies only the folder, the agent's
  // session and the title. A service that is gone gives a failure without a text, and nothing is
  // sent.
  deps.bindSession = [service, agentId, chatSessionId](QString cwd, QString agentSession,
                                                       QString title) -> QCoro::Task<ApiResult<WorkspaceBindResult>> {
    if (!service) co_return ApiResult<WorkspaceBindResult>::failure(kApiCodeNoBusinessCode, 0, QString());
    auto task = bindAgentSession(*service, agentId, chatSessionId, cwd, agentSession, title);
    co_return co_await std::move(task);
  };
  deps.openChat = std::move(openChat);
  return deps;
}

}  // namespace nolu
