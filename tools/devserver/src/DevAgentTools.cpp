/*
 * Relays JSON-RPC frames between tool sessions and the clients of the users they were opened for.
 * sendFrame() wraps a frame with its session, chat and agent ids; onFrame() takes the client's
 * frames and hands each accepted one either to a callback stored in waiting_ or to the
 * frameReceived signal. useTool() runs a whole exchange on top of this as a chain of callbacks,
 * where each answer triggers the next request. A callback has to be stored under the id its
 * request will carry.
 */
#include "DevAgentTools.h"

#include "DevJsonText.h"
#include "DevMessaging.h"
#include "ImSocketServer.h"

namespace nolu::dev {
namespace {

// Uses the id's JSON text, so the number 1 gives mcp-1#1 while the string "1" keeps its quotes and
// gives a different key. The session part keeps equal ids of two tool sessions apart.
QString toolsWaitKey(const QString& toolSessionId, const DevAgentTools::Json& id) {
  return toolSessionId + QStringLiteral("#") + QString::fromStdString(id.dump());
}

}  // namespace

DevAgentTools::DevAgentTools(ImSocketServer& im, DevMessaging& messaging, QObject* parent)
    : QObject(parent), im_(im), messaging_(messaging) {
  im_.setRequestHandler(QStringLiteral("mcp_frame"), [this](const ImRequest& r) { return onFrame(r); });
}

DevAgentTools::~DevAgentTools() { im_.setRequestHandler(QStringLiteral("mcp_frame"), {}); }

QString DevAgentTools::openToolSession(const QString& userId, const QString& chatSessionId) {
  const QString id = QStringLiteral("mcp-%1").arg(next_++);
  sessions_.insert(id, Session{userId, chatSessionId});
  return id;
}

bool DevAgentTools::sendFrame(const QString& toolSessionId, const Json& frame) {
  const auto it = sessions_.constFind(toolSessionId);
  if (it == sessions_.constEnd()) return false;
  const Json payload = {{"mcp_session_id", toolSessionId.toStdString()},
                        {"session_id", it->chatSessionId.toStdString()},
                        {"agent_id", messaging_.agentUserId().toStdString()},
                        {"frame", frame}};
  // pushTo() yielding 0 counts as a failure, the same result as for an unknown tool session.
  return im_.pushTo(it->userId, ImSocketServer::frame(QStringLiteral("mcp_frame"), messaging_.now(), payload)) > 0;
}

std::optional<DevAgentTools::Json> DevAgentTools::onFrame(const ImRequest& request) {
  const QString toolSession = textOf(request.payload, "mcp_session_id");
  const auto it = sessions_.constFind(toolSession);
  // Only the user the session was opened with answers in it.
  if (it == sessions_.constEnd() || it->userId != request.userId) return std::nullopt;
  const Json frame = request.payload.value("frame", Json());
  if (!frame.is_object()) return std::nullopt;
  // take() removes the callback before it runs, so it can add the next one to waiting_, and a
  // second answer with the same id goes to frameReceived instead. A frame without an id is looked
  // up as null and matches none of the ids 1 to 3 that useTool() waits for.
  if (auto waiter = waiting_.take(toolsWaitKey(toolSession, frame.value("id", Json())))) {
    waiter(frame);
    return std::nullopt;
  }
  Q_EMIT frameReceived(toolSession, frame);
  return std::nullopt;
}

void DevAgentTools::useTool(const QString& userId, const QString& chatSessionId) {
  const QString toolSession = openToolSession(userId, chatSessionId);
  const QString agent = messaging_.agentUserId();
  // Captures by value because the callbacks call it after useTool() has returned.
  const auto say = [this, chatSessionId, agent](const QString& text) {
    messaging_.postMessage(chatSessionId, agent, 2, text);
  };
  // initialize, then the list of tools, then a search in the user's history.
  waiting_.insert(toolsWaitKey(toolSession, 1), [this, toolSession, say](const Json& init) {
    const QString server = textOf(init.value("result", Json()).value("serverInfo", Json()), "name");
    waiting_.insert(toolsWaitKey(toolSession, 2), [this, toolSession, say, server](const Json& list) {
      QStringList names;
      for (const Json& tool : list.value("result", Json()).value("tools", Json::array())) names << textOf(tool, "name");
      waiting_.insert(toolsWaitKey(toolSession, 3), [say, server, names](const Json& call) {
        const Json& content = call.value("result", Json()).value("content", Json::array());
        const QString answer = content.is_array() && !content.empty() ? textOf(content[0], "text") : QString();
        // The three-argument arg() fills the places in one pass, so a "%1" inside a tool name or
        // the answer stays as text.
        say(QStringLiteral("I used the app's tools (%1: %2). The app answered: %3")
                .arg(server, names.join(QStringLiteral(", ")), answer));
      });
      sendFrame(toolSession,
                Json{{"jsonrpc", "2.0"},
                     {"id", 3},
                     {"method", "tools/call"},
                     {"params", {{"name", "nolu_local_search"}, {"arguments", {{"keywords", {"demo", "agent"}}}}}}});
    });
    // A notification has no id and gets no answer, so tools/list follows at once without a
    // callback in between.
    sendFrame(toolSession, Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    sendFrame(toolSession, Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}});
  });
  if (!sendFrame(toolSession, Json{{"jsonrpc", "2.0"},
                                   {"id", 1},
                                   {"method", "initialize"},
                                   {"params",
                                    {{"protocolVersion", "2024-11-05"},
                                     {"capabilities", Json::object()},
                                     {"clientInfo", {{"name", "demo-agent"}, {"version", "1.0"}}}}}})) {
    say(QStringLiteral("I could not reach the app's tools."));
  }
}

}  // namespace nolu::dev
