#pragma once

#include "core/Liveness.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "sessions/records/SessionModel.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace nolu {

// The outcome of one tool call, as the agent reads it.
struct AppToolResult {
  bool isError = false;
  QString text;
  static AppToolResult ok(const QString& text) { return {false, text}; }
  static AppToolResult error(const QString& text) { return {true, text}; }
};

// A page the open-page tool can show: a home tab (its index) or a route.
struct AppToolPage {
  QString key;
  int homeTab = -1;
  QString route;
};
const QList<AppToolPage>& appToolPages();
// Every page's key and its title in the interface language, for the agent:
// "messages(Messages) ai(AI) ...".
QString appToolPageSummary();
// A page's title as the app shows it, in the interface language.
QString appToolPageTitle(const QString& key);

class AppToolServer;

// A tool as tools/list gives it. Its texts are in the interface language at
// the time of the list, as everything the app says.
struct AppToolDescriptor {
  QString name;
  QString (*description)();
  Json (*inputSchema)();
  QCoro::Task<AppToolResult> (AppToolServer::*handler)(Json arguments);
  Json toJson() const;
};
const QList<AppToolDescriptor>& appToolDescriptors();

// What the tools act with: the program's navigation and home tabs, its chat
// opener and session list, and the user's answer. The composition gives the
// program's own.
class AppToolHost {
 public:
  virtual ~AppToolHost() = default;
  // Pushes a route with arguments unless it is the current one.
  virtual void navigateToRoute(const QString& route, const QVariantMap& arguments) = 0;
  // Whether the home shell runs; then a tab opens by popping back to it and
  // selecting the tab.
  virtual bool homeShellRunning() const = 0;
  virtual void popToHomeRoute() = 0;
  virtual void selectHomeTab(int index) = 0;
  virtual void openChatPage(const QString& sessionId, const QString& title, const QString& type) = 0;
  virtual std::optional<SessionModel> findSession(const QString& sessionId) const = 0;
  virtual QString sessionTitle(const QString& sessionId) const = 0;
  // A tool session may act only while the user looks at its chat with that
  // agent (the chat is the page on top).
  virtual bool acceptsToolSession(const QString& chatSessionId, const QString& agentId) const = 0;
  // Whether a page of this route is anywhere on the navigation stack.
  virtual bool routeIsOpen(const QString& route) const = 0;
  // Asks the user (title, message, confirm label) before a tool changes what
  // they see; true when they agree.
  virtual QCoro::Task<bool> askUser(QString title, QString message, QString confirmLabel) = 0;
};

// The app's own tool server for the agents, JSON-RPC 2.0 in the manner of
// the Model Context Protocol (2024-11-05), carried over the IM link in
// `mcp_frame` packets. Each request is answered by itself, notifications are
// not answered. A tool that would change what the user sees (a page, another
// chat, the search page) asks the user first and acts only on a yes, one
// question at a time; a page already open anywhere is not opened again; and
// once the user has left the agent's chat its frames are refused, so an
// agent keeps no control of the screen. A call waiting for the user holds
// up no other packet: its answer goes out when the user has answered.
class AppToolServer : public QObject, public ImFeature {
  Q_OBJECT
 public:
  static constexpr const char* kProtocolVersion = "2024-11-05";
  static constexpr int kMethodNotFound = -32601;

  AppToolServer(ImService& im, AppToolHost& host, QObject* parent = nullptr);
  ~AppToolServer() override;

  // One inbound packet's payload: the frame's answer goes back in an
  // `mcp_frame` of the same tool session, on an authenticated link only.
  QCoro::Task<> handleMcpFrame(Json payload);
  // The answer to one JSON-RPC message; none for a notification, and none
  // (with `malformed` set) for a message of the wrong shape.
  QCoro::Task<std::optional<Json>> handleMcpRequest(Json frame, QString* malformed = nullptr);
  QCoro::Task<AppToolResult> callTool(QString name, Json arguments);
  static const AppToolDescriptor* findTool(const QString& name);

  QCoro::Task<AppToolResult> localSearchTool(Json arguments);
  QCoro::Task<AppToolResult> openChatTool(Json arguments);
  QCoro::Task<AppToolResult> openPageTool(Json arguments);

  // Who asks for the call being handled: the tool session's chat and agent
  // (empty for a call made here directly).
  struct Caller {
    QString chatSessionId;
    QString agentId;
  };

  // The page's label after opening it; none for an unknown key.
  std::optional<QString> openAppPage(const QString& key);
  void openHomeTab(int index);
  bool openChatSession(const QString& sessionId);

 private:
  // Asks the user whether `caller` may do what `message` says; false while
  // another question is open, or when they are no longer in the caller's chat.
  QCoro::Task<bool> userAgrees(Caller caller, QString message);
  QString callerName(const Caller& caller) const;
  bool stillInChat(const Caller& caller) const;

  ImService& im_;
  AppToolHost& host_;
  // The frame being handled; a handler reads it before it first awaits.
  Caller current_;
  bool asking_ = false;
  AliveFlag alive_;
};

Json jsonRpcResult(const Json& id, Json result);
Json jsonRpcError(const Json& id, int code, const QString& message);

}  // namespace nolu
