/*
 * Keeps a list of work sessions per user in memory and answers two requests on it: listing them,
 * and binding a directory to a new private chat. Both go through bindingsOf(), which fills in the
 * sample entries the first time a user is seen, so later changes made by bind() show up in the
 * next list(). Requests naming an agent other than the demo agent are turned away before that, and
 * thus seed nothing.
 */
#include "DevAgentWorkSessions.h"

#include "DevJsonText.h"
#include "DevMessaging.h"
#include "ImSocketServer.h"

namespace nolu::dev {

using Json = nlohmann::ordered_json;

DevAgentWorkSessions::DevAgentWorkSessions(ImSocketServer& im, DevMessaging& messaging)
    : im_(im), messaging_(messaging) {
  // list() returns plain Json, so the lambda states its return type to wrap it in the optional.
  im_.setRequestHandler(QStringLiteral("agent_session_bindings_list"),
                        [this](const ImRequest& r) -> std::optional<Json> { return list(r); });
  im_.setRequestHandler(QStringLiteral("agent_session_bind"),
                        [this](const ImRequest& r) -> std::optional<Json> { return bind(r); });
}

// The handlers captured this, so they are replaced by empty ones before the object goes away.
DevAgentWorkSessions::~DevAgentWorkSessions() {
  im_.setRequestHandler(QStringLiteral("agent_session_bindings_list"), {});
  im_.setRequestHandler(QStringLiteral("agent_session_bind"), {});
}

// The reference points into byUser_, and adding another user may move the entries, so don't hold
// it across a call that can seed someone else.
QList<DevAgentWorkSessions::Binding>& DevAgentWorkSessions::bindingsOf(const QString& userId) {
  auto it = byUser_.find(userId);
  if (it != byUser_.end()) return *it;
  const qint64 now = messaging_.now();
  const QString agent = messaging_.agentUserId();
  QList<Binding> seeded;
  // The demo chat is bound to the project directory.
  const QString demoChat =
      messaging_.isMember(messaging_.demoSessionId(), userId) ? messaging_.demoSessionId() : QString();
  // Times are set back from the moment of seeding, in milliseconds: 60'000 is one minute,
  // 3'600'000 an hour, 86'400'000 a day. They stay fixed afterwards, as the list is built once per
  // user.
  seeded.append({demoChat, QStringLiteral("ws-1001"), QStringLiteral("/home/demo/projects/nolu"),
                 QStringLiteral("busy"), now - 60'000, QStringLiteral("Fix the build")});
  seeded.append({QString(), QStringLiteral("ws-1002"), QStringLiteral("/home/demo/projects/nolu"),
                 QStringLiteral("inactive"), now - 3'600'000, QStringLiteral("Refactor the parser")});
  seeded.append({QString(), QStringLiteral("ws-1003"), QStringLiteral("/home/demo/notes"), QStringLiteral("inactive"),
                 now - 86'400'000, QStringLiteral("Weekly notes")});
  seeded.append({QString(), QStringLiteral("ws-1004"), QStringLiteral("/srv/site"), QStringLiteral("deleted"),
                 now - 2 * 86'400'000, QStringLiteral("Old deploy")});
  seeded.append({QString(), QStringLiteral("ws-1005"), QString(), QStringLiteral("inactive"), now - 7'200'000,
                 QStringLiteral("Scratch")});
  Q_UNUSED(agent);
  return *byUser_.insert(userId, seeded);
}

Json DevAgentWorkSessions::list(const ImRequest& request) {
  const QString agentId = textOf(request.payload, "agent_id").trimmed();
  Json bindings = Json::array();
  // An empty or different agent id yields an empty bindings array, not an error.
  if (!agentId.isEmpty() && agentId == messaging_.agentUserId()) {
    for (const Binding& b : bindingsOf(request.userId)) {
      Json item = Json::object();
      item["pruviSessionId"] = b.chatSessionId.toStdString();
      item["agentSessionId"] = b.agentSessionId.toStdString();
      item["cwd"] = b.cwd.toStdString();
      item["workerStatus"] = b.status.toStdString();
      // A Binding holds a single time, so both keys carry it and both move when bind() renews it.
      item["createdAt"] = b.updatedAt;
      item["updatedAt"] = b.updatedAt;
      item["archived"] = false;
      item["title"] = b.title.toStdString();
      bindings.push_back(std::move(item));
    }
  }
  return Json{{"bindings", bindings}};
}

Json DevAgentWorkSessions::bind(const ImRequest& request) {
  const QString agentId = textOf(request.payload, "agent_id").trimmed();
  const QString cwd = textOf(request.payload, "cwd");
  if (agentId.isEmpty() || agentId != messaging_.agentUserId())
    return Json{{"code", "agent_not_found"}, {"error", "no such agent"}};
  // Trimming serves the emptiness test alone; the path is stored and returned as it was sent.
  if (cwd.trimmed().isEmpty()) return Json{{"code", "invalid_cwd"}, {"error", "a working directory is required"}};
  QString agentSession = textOf(request.payload, "agent_session_id").trimmed();
  QString title = textOf(request.payload, "title").trimmed();
  QList<Binding>& bindings = bindingsOf(request.userId);
  Binding* existing = nullptr;
  for (Binding& b : bindings) {
    // An empty id must not match, since it asks for a new work session.
    if (!agentSession.isEmpty() && b.agentSessionId == agentSession) existing = &b;
  }
  if (existing && existing->status == QLatin1String("deleted"))
    return Json{{"code", "session_deleted"}, {"error", "that work session was deleted"}};
  // Created after the checks above, so a refused request leaves no chat behind. Without a title
  // the chat is named after the directory.
  const QString chat =
      messaging_.createSession(QStringLiteral("private"), {request.userId, agentId}, title.isEmpty() ? cwd : title);
  if (chat.isEmpty()) return Json{{"code", "bind_failed"}, {"error", "could not create the chat"}};
  if (existing) {
    // The chat and the time are replaced; the entry keeps its own directory, status and title.
    existing->chatSessionId = chat;
    existing->updatedAt = messaging_.now();
  } else {
    // The counter is shared by the users, giving ws-new-1, ws-new-2 and so on. An id the client
    // sent that is not in the list is kept as it is.
    if (agentSession.isEmpty()) agentSession = QStringLiteral("ws-new-%1").arg(nextAgentSession_++);
    // Appending may move the list's elements, which is harmless here because existing is null in
    // this branch.
    bindings.append({chat, agentSession, cwd, QStringLiteral("inactive"), messaging_.now(), title});
  }
  return Json{
      {"session_id", chat.toStdString()}, {"agent_session_id", agentSession.toStdString()}, {"cwd", cwd.toStdString()}};
}

}  // namespace nolu::dev
