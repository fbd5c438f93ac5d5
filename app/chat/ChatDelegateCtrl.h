#pragma once

#include "chat/ChatPage.h"
#include "core/json/Json.h"
#include "im/records/MessageModel.h"
#include "im/send/SessionActivities.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace nolu {

class AgentOutputStates;
class ChatFriendDirectory;
class ChatNamesCtrl;
class Clock;
class InboundStreams;

// The delegate fields the chat page shows.
struct ChatDelegateState {
  int limit = 10;
  bool dirty = false;
  bool panelOpen = false;
};

// What the delegate and activity line of one chat read: the agent runs, the
// streams and activities of the messaging features, the chat's names and
// the controller's current fields.
struct ChatDelegateDeps {
  Clock& clock;
  AgentOutputStates& outputs;
  InboundStreams& streams;
  SessionActivities& activity;
  ChatNamesCtrl& names;
  ChatFriendDirectory& friends;
  // The sessions' delegate entries (none: no delegate, also when empty).
  const InboundAgentReplies& replies;
  ChatPage& page;
  // The limit, dirty flag and panel state the page shows now.
  Callback<ChatDelegateState()> state;
};

// The session's agent delegate (its auto-reply limit) and the activity line
// under the newest message: the working agent's name while a run or a
// streamed reply is in flight, otherwise who else is composing.
class ChatDelegateCtrl : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultLimit = 10;
  // The replies in a row the panel offers.
  static constexpr int kMinLimit = 1;
  static constexpr int kMaxLimit = 50;

  explicit ChatDelegateCtrl(ChatDelegateDeps deps) : d_(std::move(deps)) {}

  QString agentId() const;
  int maxConsecutiveReplies() const;
  void syncLimit();
  QString delegateAgentName() const;
  QString runAgentId() const;
  QString agentName(const QString& agentId) const;
  QString activeAgentName() const;
  std::vector<SessionActivity> composingActivities() const;
  bool isAnyoneComposing() const { return !composingActivities().empty(); }
  QString composingText() const;
  QString composerName(const SessionActivity& activity) const;
  QString humanName(const QString& userId) const;
  // The id of the agent whose reply is still streaming in the window.
  QString streamingAgent() const;
  std::optional<QString> activityText() const;

 Q_SIGNALS:
  // The page's delegate fields after a sync with the delegate entry.
  void stateSynced(nolu::ChatDelegateState state);

 private:
  std::optional<Json> entry() const;
  ChatDelegateDeps d_;
};

}  // namespace nolu
