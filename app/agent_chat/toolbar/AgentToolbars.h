#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class AgentOutputStates;
class SessionList;

struct AgentToolbarsDeps {
  ImService& im;
  SessionList& sessions;
  AgentOutputStates& outputs;
  // An error toast.
  Callback<void(const QString& text)> toast;
  // A new random version-4 UUID in lower case (tests fix it); QUuid when none.
  std::function<QString()> newActionId{};
};

// The toolbars the server defines for agent sessions: the latest snapshot of
// each session, the item whose action waits for an answer (it spins until
// then), and the agent whose toolbar a group session shows. Taps go back as
// `agent_toolbar_action`; the answer is an acknowledgement and, as a rule, a
// fresh snapshot.
class AgentToolbars : public QObject, public ImFeature {
  Q_OBJECT
  // Raised by every change of a snapshot, a pending mark or a target.
  Q_PROPERTY(int version READ version NOTIFY changed)

 public:
  explicit AgentToolbars(AgentToolbarsDeps deps, QObject* parent = nullptr);
  ~AgentToolbars() override;

  // ---- inbound ----
  // false when the packet was refused (a malformed item list).
  bool applyAgentToolbarSnapshot(const Json& payload);
  void applyAgentToolbarActionAck(const Json& payload);

  // ---- operations ----
  // Sends the tap and marks the item pending. A send the link refuses leaves
  // nothing pending and says so (the item would spin for good otherwise);
  // returns whether the packet left.
  bool sendAgentToolbarAction(const QString& event, const AgentToolbarItem& item, const QString& sessionId,
                              const AgentToolbarSnapshot& snapshot, const QString& optionId = QString());
  void clearAgentToolbarPending(const QString& sessionId);
  // `agent_toolbar_get` for a session that can have a toolbar (with its
  // target agent when one is set); false when nothing was sent.
  bool requestAgentToolbar(const QString& sessionId);
  bool sessionHasAgentToolbar(const QString& sessionId, const QString& targetAgentId) const;
  QString toolbarTargetAgentId(const QString& sessionId) const;
  // A group session's target agent: a new one is stored and its toolbar
  // asked for; an empty one drops the target, the snapshot and the pending
  // mark. The same target again does nothing.
  void setToolbarTargetAgent(const QString& sessionId, const QString& agentId);

  // The stored snapshot, as stored.
  std::optional<AgentToolbarSnapshot> snapshotOf(const QString& sessionId) const;
  // The snapshot the chat may show: a group's only for its target agent, a
  // private session's only with an agent peer or a visitor; one of a session
  // the list does not know as stored.
  std::optional<AgentToolbarSnapshot> agentToolbarFor(const QString& sessionId) const;
  QString pendingItemOf(const QString& sessionId) const { return pending_.value(sessionId.trimmed()); }
  int version() const { return version_; }

  // The server asked for a fresh toolbar after a refused action.
  static bool ackNeedsToolbarRefresh(const QString& code, const QString& msg);

  void resetForSignOut() override;

 Q_SIGNALS:
  void changed(const QString& sessionId);

 private:
  void bump(const QString& sessionId);
  void toast(const QString& text) const;

  AgentToolbarsDeps d_;
  QHash<QString, AgentToolbarSnapshot> snapshots_;
  QHash<QString, QString> pending_;
  QHash<QString, QString> targets_;
  int version_ = 0;
};

}  // namespace nolu
