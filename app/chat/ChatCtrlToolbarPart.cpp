/*
 * Makes the chat's toolbar controller on first use and connects it to changes of the group members
 * and of own and shared agents, so that its target agent is updated after each.
 */
#include "chat/ChatCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/toolbar/ChatToolbarCtrl.h"
#include "im/sessionlist/SessionList.h"

namespace nolu {

ChatToolbarCtrl& ChatCtrl::toolbar() {
  if (toolbar_) return *toolbar_;
  // The peer's agent id and the membership test are functions, so each call reads the session and
  // members of that moment.
  ChatToolbarDeps d{
      .messaging = messaging(),
      .services = services_,
      .page = *this,
      .peerAgentId = [this]() -> QString {
        const std::optional<SessionModel> record = sessionRecord();
        return record && record->peer_type == 2 ? record->peer_id.trimmed() : QString();
      },
      .isAgentMember = [this](const QString& agentId) { return agentMemberIds_.contains(agentId); },
      .refreshSessionDetail = [this] { group().refreshSessionDetail(false); },
  };
  toolbar_ = new ChatToolbarCtrl(std::move(d), this);
  connect(this, &ChatCtrl::groupMembersChanged, toolbar_, &ChatToolbarCtrl::updateTargetAgent);
  ChatAgentDirectory* agents = &services_.agents.get();
  connect(agents, &ChatAgentDirectory::ownAgentsChanged, toolbar_, &ChatToolbarCtrl::updateTargetAgent);
  connect(agents, &ChatAgentDirectory::sharedAgentsChanged, toolbar_, &ChatToolbarCtrl::updateTargetAgent);
  return *toolbar_;
}

}  // namespace nolu
