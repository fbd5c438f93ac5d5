#pragma once

#include "im/send/SessionActivities.h"

#include <QString>
#include <optional>
#include <vector>

namespace nolu {

class ChatCtrl;

// The session's agent delegate (its auto-reply limit) and the activity line
// under the newest message: the working agent's name while a run or a
// streamed reply is in flight, otherwise who else is composing.
class ChatDelegateCtrl {
 public:
  static constexpr int kDefaultLimit = 10;

  explicit ChatDelegateCtrl(ChatCtrl& chat) : c_(chat) {}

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

 private:
  std::optional<Json> entry() const;
  ChatCtrl& c_;
};

}  // namespace nolu
