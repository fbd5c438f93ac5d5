#pragma once

#include "core/wiring/Callback.h"
#include "im/sessionargs/ChatSessionArguments.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nolu {

struct Messaging;
class SessionListPanel;

// Whether a session is at work now: the agent is producing output in it, or
// someone other than the user is composing there (agents count).
bool hasLiveActivity(const Messaging& messaging, const QString& sessionId, const QString& currentUserId);

// Makes the session list panels of agents for the screens that host one:
// each panel lists the agent's work sessions over the IM link, opens chats
// through `openChat`, and shows a session's activity dot while it is at
// work (following the agents' output and the others' activities).
class SessionListPanels : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the composition")

 public:
  SessionListPanels(Messaging& messaging, Callback<QString()> currentUserId,
                    Callback<void(const ChatSessionArguments&)> openChat, QObject* parent = nullptr);

  // A started panel for the agent, owned by the caller (QML: by the engine);
  // none for a blank agent id.
  Q_INVOKABLE nolu::SessionListPanel* open(const QString& agentId, const QString& clientType,
                                           const QString& chatSessionId);

 private:
  Messaging& messaging_;
  Callback<QString()> currentUserId_;
  Callback<void(const ChatSessionArguments&)> openChat_;
};

}  // namespace nolu
