/*
 * Answers JSON-RPC tool calls that agents send in mcp_frame packets, and lets them open a search,
 * a chat or a page in the app. handleMcpFrame checks that the frame belongs to the chat open with
 * that agent, handleMcpRequest picks the method, and callTool finds the descriptor and runs its
 * handler. A handler validates its arguments, asks the user through userAgrees, and then acts
 * through the host. These are coroutines that can outlive the server while a question is open, so
 * they take a guard from alive_ before waiting and test it before touching members again. The
 * calling chat and agent travel in current_, which is set just while a call starts.
 */
#include "agent_chat/toolserver/AppToolServer.h"

#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/text/OutsideText.h"
#include "im/packets/ImFrame.h"

#include <QHash>

namespace nolu {
namespace {

std::string toolUtf8(const QString& text) { return text.toStdString(); }

// Indexed by home tab number, so the order must match the homeTab values in appToolPages: tab 3 is
// "/home/contacts".
const char* const kToolHomeTabRoutes[] = {"/home",          "/home/agents",   "/home/eggs-pond",
                                          "/home/contacts", "/home/settings", "/home/system"};

QString toolKeywordsText() { return i18n("app_tool_keywords_desc"); }

QString localSearchDescription() { return i18n("app_tool_local_search_desc"); }

// Built from the table openPageTool searches, so the keys offered in the schema and the keys
// accepted stay the same.
Json toolPageKeys() {
  Json keys = Json::array();
  for (const AppToolPage& page : appToolPages()) keys.push_back(toolUtf8(page.key));
  return keys;
}

// A text argument; another JSON type is a failure of the call.
struct ToolTextArgument {
  QString value;
  // Kept apart from an empty value so that a number sent as an id and a missing id get different
  // error texts.
  bool wrongType = false;
};
// A missing or null argument gives an empty value, which the tools report as required. Text is
// trimmed, so an argument of spaces counts as missing too.
ToolTextArgument toolTextArgument(const Json& arguments, const char* key) {
  const Json& value = jsonField(arguments, key);
  if (value.is_null()) return {};
  if (!value.is_string()) return {QString(), true};
  return {QString::fromStdString(value.get<std::string>()).trimmed(), false};
}

}  // namespace

// ---------------------------------------------------------------- tables

const QList<AppToolPage>& appToolPages() {
  // A page is either a home tab (homeTab 0 or more, no route) or a route of its own (homeTab -1).
  // openAppPage branches on homeTab, and openPageTool checks for an already open page just when
  // there is a route. A new key also needs an entry in appToolPageTitle, or its bare key is shown
  // to the user.
  static const QList<AppToolPage> pages = {
      {QStringLiteral("messages"), 0, {}},
      {QStringLiteral("ai"), 1, {}},
      {QStringLiteral("eggs_pond"), 2, {}},
      {QStringLiteral("contacts"), 3, {}},
      {QStringLiteral("me"), 4, {}},
      {QStringLiteral("ai_create"), -1, QStringLiteral("/agent/create")},
      {QStringLiteral("ai_categories"), -1, QStringLiteral("/agent/categories")},
      {QStringLiteral("friend_requests"), -1, QStringLiteral("/friend-requests")},
      {QStringLiteral("settings"), -1, QStringLiteral("/settings")},
      {QStringLiteral("notifications"), -1, QStringLiteral("/settings/notifications")},
      {QStringLiteral("agent_notifications"), -1, QStringLiteral("/settings/agent-notifications")},
      {QStringLiteral("privacy"), -1, QStringLiteral("/settings/privacy")},
      {QStringLiteral("storage"), -1, QStringLiteral("/settings/storage")},
      {QStringLiteral("devices"), -1, QStringLiteral("/settings/devices")},
      {QStringLiteral("account"), -1, QStringLiteral("/account-info")},
      {QStringLiteral("change_password"), -1, QStringLiteral("/change-password")},
      {QStringLiteral("widget_sites"), -1, QStringLiteral("/settings/widget-sites")},
      {QStringLiteral("webhook"), -1, QStringLiteral("/settings/webhook-integrations")},
      {QStringLiteral("help"), -1, QStringLiteral("/settings/help")},
      {QStringLiteral("about"), -1, QStringLiteral("/settings/about")},
  };
  return pages;
}

QString appToolPageTitle(const QString& key) {
  // Holds translation keys and not translated texts, because the table is built once while i18n
  // runs at each call.
  static const QHash<QString, const char*> titles = {
      {QStringLiteral("messages"), "nav_messages"},
      {QStringLiteral("ai"), "nav_ai"},
      {QStringLiteral("eggs_pond"), "nav_pond"},
      {QStringLiteral("contacts"), "nav_contacts"},
      {QStringLiteral("me"), "nav_settings"},
      {QStringLiteral("ai_create"), "ai_agent_create"},
      {QStringLiteral("ai_categories"), "ai_agent_category_manage"},
      {QStringLiteral("friend_requests"), "friend_requests"},
      {QStringLiteral("settings"), "me_account_settings"},
      {QStringLiteral("notifications"), "me_notification"},
      {QStringLiteral("agent_notifications"), "agent_notif_title"},
      {QStringLiteral("privacy"), "me_privacy"},
      {QStringLiteral("storage"), "me_storage"},
      {QStringLiteral("devices"), "device_management_title"},
      {QStringLiteral("account"), "account_info_title"},
      {QStringLiteral("change_password"), "me_change_password_title"},
      {QStringLiteral("widget_sites"), "settings_widget_sites"},
      {QStringLiteral("webhook"), "settings_webhook_integrations"},
      {QStringLiteral("help"), "me_help"},
      {QStringLiteral("about"), "me_about"},
  };
  const char* title = titles.value(key, nullptr);
  // A key without an entry is returned unchanged.
  return title ? i18n(title) : key;
}

QString appToolPageSummary() {
  QStringList parts;
  for (const AppToolPage& page : appToolPages())
    parts << page.key + QStringLiteral("(") + appToolPageTitle(page.key) + QStringLiteral(")");
  // Gives "messages(<title>) ai(<title>) ..." for the description of the page tool.
  return parts.join(QLatin1Char(' '));
}

Json AppToolDescriptor::toJson() const {
  return Json{{"name", toolUtf8(name)}, {"description", toolUtf8(description())}, {"inputSchema", inputSchema()}};
}

// The wire name, texts, schema and handler of a tool stand together here; tools/list and findTool
// both read this list, so an entry added here is listed and callable at once. Descriptions and
// schemas are functions, run on each toJson, so their translated texts are not frozen in the
// static list. The list lives until the program ends, which keeps the pointers findTool returns
// valid.
const QList<AppToolDescriptor>& appToolDescriptors() {
  static const QList<AppToolDescriptor> tools = {
      {QStringLiteral("nolu_local_search"), &localSearchDescription,
       [] {
         return Json{{"type", "object"},
                     {"properties",
                      {{"keywords",
                        {{"type", "array"},
                         {"items", {{"type", "string"}}},
                         {"minItems", 1},
                         {"description", toolUtf8(toolKeywordsText())}}}}},
                     {"required", Json::array({"keywords"})}};
       },
       &AppToolServer::localSearchTool},
      {QStringLiteral("nolu_open_chat"), [] { return i18n("app_tool_open_chat_desc"); },
       [] {
         return Json{{"type", "object"},
                     {"properties",
                      {{"session_id",
                        {{"type", "string"}, {"description", toolUtf8(i18n("app_tool_open_chat_session_desc"))}}}}},
                     {"required", Json::array({"session_id"})}};
       },
       &AppToolServer::openChatTool},
      {QStringLiteral("nolu_open_page"), [] { return i18n("app_tool_open_page_desc").arg(appToolPageSummary()); },
       [] {
         return Json{{"type", "object"},
                     {"properties",
                      {{"page",
                        {{"type", "string"},
                         {"enum", toolPageKeys()},
                         {"description", toolUtf8(i18n("app_tool_open_page_page_desc"))}}}}},
                     {"required", Json::array({"page"})}};
       },
       &AppToolServer::openPageTool},
  };
  return tools;
}

// The id is the caller's, echoed with its JSON type, since that is how the caller matches answer
// to request.
Json jsonRpcResult(const Json& id, Json result) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// For failures of the protocol, such as an unknown method. A tool that fails is answered through
// jsonRpcResult with isError set.
Json jsonRpcError(const Json& id, int code, const QString& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", toolUtf8(message)}}}};
}

// ---------------------------------------------------------------- server

AppToolServer::AppToolServer(ImService& im, AppToolHost& host, QObject* parent)
    : QObject(parent), im_(im), host_(host) {
  // A frame is handled at once, in arrival order; one whose tool waits for
  // the user's answer finishes later without holding up the packets behind it.
  im_.router().setHandler(QStringLiteral("mcp_frame"), [this](const InboundPacket& p) -> QCoro::Task<> {
    // The task is not awaited, and the payload is copied into the coroutine, so the call can go on
    // after this handler and its packet are gone.
    if (p.payload.is_object()) handleMcpFrame(p.payload);
    co_return;
  });
}

// Tells calls still waiting for the user that the server is gone: their guards turn false and they
// end without touching members.
AppToolServer::~AppToolServer() { alive_.invalidate(); }

// Takes the payload by value because references into it, such as sessionValue, are used again
// after the wait.
QCoro::Task<> AppToolServer::handleMcpFrame(Json payload) {
  const Json& sessionValue = jsonField(payload, "mcp_session_id");
  if (!sessionValue.is_null() && !sessionValue.is_string()) {
    diagnosticLog(QStringLiteral("❌ Parse error: mcp_frame with an mcp_session_id that is no text"));
    co_return;
  }
  const QString mcpSession =
      sessionValue.is_string() ? QString::fromStdString(sessionValue.get<std::string>()) : QString();
  const Json frame = jsonField(payload, "frame");
  // Without a tool session id there is nowhere to send an answer, so the frame is dropped without
  // one.
  if (mcpSession.isEmpty() || !frame.is_object()) co_return;
  // A tool session acts for the chat the user has open with its agent, and
  // for nothing else: a frame from anywhere must not move the user's screen.
  const QString chat = trimmedText(jsonField(payload, "session_id"));
  const QString agent = trimmedText(jsonField(payload, "agent_id"));
  if (chat.isEmpty() || agent.isEmpty() || !host_.acceptsToolSession(chat, agent)) {
    diagnosticLog(QStringLiteral("🧰 mcp_frame refused: no open chat of session=%1 with agent=%2").arg(chat, agent));
    co_return;
  }
  const LivenessGuard alive = alive_.guard();
  QString malformed;
  // The handling task starts running at this call and comes back at its first real wait. By then
  // the tool has copied current_ into a local, so it can be cleared at once. Left set, it would
  // lend this chat's identity to a later call; a tool that read it after a wait would find it
  // empty or holding another caller.
  current_ = Caller{chat, agent};
  auto handling = handleMcpRequest(frame, &malformed);
  current_ = Caller{};
  const std::optional<Json> answer = co_await std::move(handling);
  // Comes before the use of im_ below: the server may have been destroyed while the user was
  // thinking.
  if (!alive) co_return;
  // malformed lives in this coroutine's frame, which stays alive until the request has finished,
  // so the pointer handed over holds across the wait.
  if (!malformed.isEmpty()) {
    diagnosticLog(QStringLiteral("❌ Parse error: mcp_frame ") + malformed);
    co_return;
  }
  if (!answer) co_return;
  Json out = Json::object();
  // The session id goes back as it came, so the other side can assign the answer to its tool
  // session.
  out["mcp_session_id"] = sessionValue;
  out["frame"] = *answer;
  im_.sendPacket(makeImFrame(QStringLiteral("mcp_frame"), im_.linkClock().nowMs(), std::move(out)), true);
}

// Returns the answer to send, or nothing for a notification or a malformed frame; the latter also
// fills malformed, which the caller logs. Wrong JSON types are refused this way instead of being
// answered with an error.
QCoro::Task<std::optional<Json>> AppToolServer::handleMcpRequest(Json frame, QString* malformed) {
  const auto refuse = [malformed](const char* why) {
    if (malformed) *malformed = QString::fromLatin1(why);
  };
  const Json& methodValue = jsonField(frame, "method");
  if (!methodValue.is_null() && !methodValue.is_string()) {
    refuse("with a method that is no text");
    co_return std::nullopt;
  }
  const QString method = methodValue.is_string() ? QString::fromStdString(methodValue.get<std::string>()) : QString();
  // A message without an id is a notification: it is never answered.
  if (!frame.contains("id") || method.startsWith(QLatin1String("notifications/"))) co_return std::nullopt;
  // An id that is present but null passes the test above and is answered with null.
  const Json id = frame["id"];
  if (method == QLatin1String("initialize")) {
    co_return jsonRpcResult(id, Json{{"protocolVersion", kProtocolVersion},
                                     {"capabilities", {{"tools", Json::object()}}},
                                     {"serverInfo", {{"name", "nolu-app-mcp"}, {"version", "1.0.0"}}}});
  }
  if (method == QLatin1String("tools/list")) {
    Json tools = Json::array();
    for (const AppToolDescriptor& d : appToolDescriptors()) tools.push_back(d.toJson());
    co_return jsonRpcResult(id, Json{{"tools", std::move(tools)}});
  }
  if (method == QLatin1String("tools/call")) {
    const Json& paramsValue = jsonField(frame, "params");
    if (!paramsValue.is_null() && !paramsValue.is_object()) {
      refuse("with params that are no object");
      co_return std::nullopt;
    }
    // Missing params, name or arguments are read as empty. A call without a name thus ends as the
    // tool error "unknown tool: " and not as a malformed frame.
    const Json params = paramsValue.is_object() ? paramsValue : Json::object();
    const Json& nameValue = jsonField(params, "name");
    const Json& argumentsValue = jsonField(params, "arguments");
    if ((!nameValue.is_null() && !nameValue.is_string()) ||
        (!argumentsValue.is_null() && !argumentsValue.is_object())) {
      refuse("with a tool name or arguments of the wrong type");
      co_return std::nullopt;
    }
    const QString name = nameValue.is_string() ? QString::fromStdString(nameValue.get<std::string>()) : QString();
    const Json arguments = argumentsValue.is_object() ? argumentsValue : Json::object();
    auto calling = callTool(name, arguments);
    const AppToolResult result = co_await std::move(calling);
    Json body = Json{{"content", Json::array({Json{{"type", "text"}, {"text", toolUtf8(result.text)}}})}};
    // The key is added just for failures; a successful result leaves it out.
    if (result.isError) body["isError"] = true;
    co_return jsonRpcResult(id, std::move(body));
  }
  // A frame with an id but no method ends here too, with an empty name in the message.
  co_return jsonRpcError(id, kMethodNotFound, QStringLiteral("Method not found: ") + method);
}

const AppToolDescriptor* AppToolServer::findTool(const QString& name) {
  // Surrounding spaces are ignored, but case counts.
  const QString wanted = name.trimmed();
  for (const AppToolDescriptor& d : appToolDescriptors()) {
    if (d.name == wanted) return &d;
  }
  return nullptr;
}

QCoro::Task<AppToolResult> AppToolServer::callTool(QString name, Json arguments) {
  const AppToolDescriptor* tool = findTool(name);
  if (!tool) co_return AppToolResult::error(QStringLiteral("unknown tool: ") + name);
  // The handler is a member function pointer from the descriptor. It starts within this call,
  // while current_ still names the caller.
  auto running = (this->*(tool->handler))(std::move(arguments));
  co_return co_await std::move(running);
}

QCoro::Task<AppToolResult> AppToolServer::localSearchTool(Json arguments) {
  QStringList keywords;
  if (const Json& list = jsonField(arguments, "keywords"); list.is_array()) {
    for (const Json& element : list) {
      // Elements that are not strings are taken in their text form rather than refused, and blank
      // ones are dropped. An argument that is no array leaves the list empty and gets the same
      // error as a missing one.
      const QString text = jsonTextForm(element);
      if (!text.trimmed().isEmpty()) keywords << text;
    }
  }
  if (keywords.isEmpty()) co_return AppToolResult::error(QStringLiteral("keywords required"));
  // Copied before the first wait; after it current_ no longer belongs to this call.
  const Caller caller = current_;
  const QString route = QStringLiteral("/local-search");
  // Checked before the question, so the user is not asked about something that would be refused
  // anyway.
  if (host_.routeIsOpen(route)) co_return AppToolResult::error(QStringLiteral("already open: ") + route);
  QStringList shown;
  for (const QString& k : keywords) shown << isolatedName(k.trimmed());
  const LivenessGuard alive = alive_.guard();
  // The two-argument form of arg fills both places in one pass, so a "%2" inside a chat title is
  // not taken for a placeholder.
  auto asking =
      userAgrees(caller, i18n("app_tool_ask_search").arg(callerName(caller), shown.join(QStringLiteral(", "))));
  const bool agreed = co_await std::move(asking);
  // Tested before the answer, because userAgrees also returns false when the server is gone, and
  // that should read as cancelled and not as declined.
  if (!alive) co_return AppToolResult::error(i18n("app_tool_error_cancelled"));
  if (!agreed) co_return AppToolResult::error(i18n("app_tool_error_declined"));
  host_.navigateToRoute(route, QVariantMap{{"keywords", keywords}});
  co_return AppToolResult::ok(i18n("app_tool_result_search").arg(keywords.join(QLatin1Char(' '))));
}

// Looks the session up twice: here to refuse an unknown id before asking, and in openChatSession
// after the wait, since the session may have gone while the question was open.
QCoro::Task<AppToolResult> AppToolServer::openChatTool(Json arguments) {
  const ToolTextArgument sid = toolTextArgument(arguments, "session_id");
  if (sid.wrongType) co_return AppToolResult::error(QStringLiteral("execution_failed: session_id must be a string"));
  if (sid.value.isEmpty()) co_return AppToolResult::error(QStringLiteral("session_id required"));
  const Caller caller = current_;
  // Only a session the user has, opened under its own type and title; the
  // agent's own chat is open already, another one only on the user's yes.
  if (!host_.findSession(sid.value)) co_return AppToolResult::error(QStringLiteral("unknown session: ") + sid.value);
  if (sid.value == caller.chatSessionId) co_return AppToolResult::ok(i18n("app_tool_result_chat"));
  const QString title = host_.sessionTitle(sid.value);
  const LivenessGuard alive = alive_.guard();
  auto asking = userAgrees(caller, i18n("app_tool_ask_chat").arg(callerName(caller), isolatedName(title)));
  const bool agreed = co_await std::move(asking);
  if (!alive) co_return AppToolResult::error(i18n("app_tool_error_cancelled"));
  if (!agreed) co_return AppToolResult::error(i18n("app_tool_error_declined"));
  if (!openChatSession(sid.value)) co_return AppToolResult::error(QStringLiteral("unknown session: ") + sid.value);
  co_return AppToolResult::ok(i18n("app_tool_result_chat"));
}

// Takes type and title from the user's own session list and returns false when the session is not
// there. A type other than "group", in any case, opens as "private".
bool AppToolServer::openChatSession(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return false;
  const std::optional<SessionModel> session = host_.findSession(sid);
  if (!session) return false;
  const QString type =
      session->type.trimmed().toLower() == QLatin1String("group") ? QStringLiteral("group") : QStringLiteral("private");
  const QString title = host_.sessionTitle(sid);
  host_.openChatPage(sid, title, type);
  return true;
}

QCoro::Task<AppToolResult> AppToolServer::openPageTool(Json arguments) {
  const ToolTextArgument page = toolTextArgument(arguments, "page");
  if (page.wrongType) co_return AppToolResult::error(QStringLiteral("execution_failed: page must be a string"));
  if (page.value.isEmpty()) co_return AppToolResult::error(QStringLiteral("page required"));
  const Caller caller = current_;
  // Points into the static page table, so it would stay valid across the wait. Keys must match in
  // full, including case.
  const AppToolPage* entry = nullptr;
  for (const AppToolPage& p : appToolPages()) {
    if (p.key == page.value) entry = &p;
  }
  if (!entry) co_return AppToolResult::error(QStringLiteral("unknown page: ") + page.value);
  // One page of a kind: a page already on the stack is not stacked again.
  if (!entry->route.isEmpty() && host_.routeIsOpen(entry->route))
    co_return AppToolResult::error(QStringLiteral("already open: ") + entry->key);
  // Home tabs have no route and skip the check above, so asking for a tab that is already shown
  // still leads to a question.
  const QString key = entry->key;
  const LivenessGuard alive = alive_.guard();
  auto asking = userAgrees(caller, i18n("app_tool_ask_page").arg(callerName(caller), appToolPageTitle(key)));
  const bool agreed = co_await std::move(asking);
  if (!alive) co_return AppToolResult::error(i18n("app_tool_error_cancelled"));
  if (!agreed) co_return AppToolResult::error(i18n("app_tool_error_declined"));
  const std::optional<QString> label = openAppPage(key);
  if (!label) co_return AppToolResult::error(QStringLiteral("unknown page: ") + key);
  co_return AppToolResult::ok(i18n("app_tool_result_page").arg(*label));
}

QString AppToolServer::callerName(const Caller& caller) const {
  const QString title = !caller.chatSessionId.isEmpty() ? host_.sessionTitle(caller.chatSessionId) : QString();
  // A chat without a title, or a call without a chat, is named by a general translated phrase, so
  // the question is never missing its subject.
  return title.trimmed().isEmpty() ? i18n("app_tool_an_agent") : isolatedName(title.trimmed());
}

bool AppToolServer::stillInChat(const Caller& caller) const {
  // A call made here directly (no tool session) has no chat to leave.
  if (caller.chatSessionId.isEmpty()) return true;
  // Asks the host afresh each time, because the open chat can change between the request and the
  // user's answer.
  return host_.acceptsToolSession(caller.chatSessionId, caller.agentId);
}

// Shows the question and returns true just when the user agreed and the calling chat is still open
// at the end. While one question is open a second call gets false at once, which its tool reports
// as declined.
QCoro::Task<bool> AppToolServer::userAgrees(Caller caller, QString message) {
  // One question at a time: an agent cannot pile them up.
  if (asking_ || !stillInChat(caller)) co_return false;
  const LivenessGuard alive = alive_.guard();
  // Set before the host is asked, so a call arriving while the dialog is up finds it. It is
  // cleared after the liveness test, as it is a member.
  asking_ = true;
  auto asking = host_.askUser(i18n("app_tool_ask_title"), std::move(message), i18n("app_tool_ask_open"));
  const bool agreed = co_await std::move(asking);
  if (!alive) co_return false;
  asking_ = false;
  // The user may have left the chat meanwhile: the agent's say ended with it.
  co_return agreed&& stillInChat(caller);
}

// The one place that turns a page key into navigation. Returns the translated title for the tool's
// answer, or nothing for an unknown key.
std::optional<QString> AppToolServer::openAppPage(const QString& key) {
  for (const AppToolPage& page : appToolPages()) {
    if (page.key != key) continue;
    if (page.homeTab >= 0) {
      openHomeTab(page.homeTab);
    } else {
      host_.navigateToRoute(page.route, {});
    }
    return appToolPageTitle(page.key);
  }
  return std::nullopt;
}

void AppToolServer::openHomeTab(int index) {
  // With the shell running, pages above it are closed first; otherwise the tab would change behind
  // them.
  if (host_.homeShellRunning()) {
    host_.popToHomeRoute();
    host_.selectHomeTab(index);
    return;
  }
  // Without the shell the tab is reached by its route. An index outside the table falls back to 0,
  // so 7 opens "/home".
  if (index < 0 || index >= int(std::size(kToolHomeTabRoutes))) index = 0;
  host_.navigateToRoute(QString::fromLatin1(kToolHomeTabRoutes[index]), {});
}

}  // namespace nolu
