#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace nolu::dev {

class DevMessaging;
class ImSocketServer;
struct ImRequest;

// The tool sessions between an agent and the app's own tool server: frames
// of JSON-RPC travel to the user's client in `mcp_frame` packets naming the
// tool session, the chat and the agent, and the client's answers come back
// the same way. The demo agent uses it when asked to "use a tool" (it lists
// the tools, searches the user's local history and says what the app
// answered); tests relay a protocol client's frames through it.
class DevAgentTools : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  DevAgentTools(ImSocketServer& im, DevMessaging& messaging, QObject* parent = nullptr);
  ~DevAgentTools() override;

  // A new tool session of the demo agent with the user, for the chat.
  QString openToolSession(const QString& userId, const QString& chatSessionId);
  // One JSON-RPC message to the user's client; false when the session is
  // unknown or the user has no connection.
  bool sendFrame(const QString& toolSessionId, const Json& frame);
  // The demo agent answers a "use a tool" message in the chat.
  void useTool(const QString& userId, const QString& chatSessionId);

 Q_SIGNALS:
  // An answer of the user's client in a tool session.
  void frameReceived(const QString& toolSessionId, const nlohmann::ordered_json& frame);

 private:
  struct Session {
    QString userId;
    QString chatSessionId;
  };
  std::optional<Json> onFrame(const ImRequest& request);

  ImSocketServer& im_;
  DevMessaging& messaging_;
  QHash<QString, Session> sessions_;
  // The demo agent's own calls, by tool session and request id.
  QHash<QString, std::function<void(const Json& frame)>> waiting_;
  int next_ = 1;
};

}  // namespace nolu::dev
