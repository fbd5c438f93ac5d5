#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace nolu::dev {

class DevMessaging;
class ImSocketServer;
struct ImRequest;

// The demo agent's work sessions on its host, per user: a few in three
// working directories (one not bound to a chat yet, one deleted) and one
// without a directory. Answers agent_session_bindings_list and binds a
// directory (and an agent session) to a new private chat on
// agent_session_bind.
class DevAgentWorkSessions {
 public:
  DevAgentWorkSessions(ImSocketServer& im, DevMessaging& messaging);
  ~DevAgentWorkSessions();
  DevAgentWorkSessions(const DevAgentWorkSessions&) = delete;
  DevAgentWorkSessions& operator=(const DevAgentWorkSessions&) = delete;

  struct Binding {
    QString chatSessionId;
    QString agentSessionId;
    QString cwd;
    QString status;
    qint64 updatedAt = 0;
    QString title;
  };
  // The user's bindings with the demo agent (seeded on first use).
  QList<Binding>& bindingsOf(const QString& userId);

 private:
  nlohmann::ordered_json list(const ImRequest& request);
  nlohmann::ordered_json bind(const ImRequest& request);

  ImSocketServer& im_;
  DevMessaging& messaging_;
  QHash<QString, QList<Binding>> byUser_;
  int nextAgentSession_ = 1;
};

}  // namespace nolu::dev
