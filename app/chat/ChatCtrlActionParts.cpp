/*
 * Builds the chat page's action part and selection part and wires their signals back to the page.
 * Each accessor returns the stored part if there is one; otherwise it fills a dependency struct,
 * constructs the part with the page as parent and connects it. Selection edits travel from the
 * part to the page, which updates its mode and announces the change again.
 */
#include "chat/ChatCtrl.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/actions/ChatSelectionCtrl.h"

namespace nolu {

// Parts made on first use, owned through the object tree. They reach the
// other parts through the accessors, so any may be made first.
ChatActionsCtrl& ChatCtrl::actions() {
  if (actions_) return *actions_;
  const ChatServices& s = services_;
  // Designated initializers must stay in the order the struct declares its fields, or this does
  // not compile.
  ChatActionsDeps d{.messaging = messaging(),
                    .clock = clock(),
                    .prefs = s.prefs,
                    .clipboard = s.clipboard,
                    .sessions = s.sessions,
                    .friends = s.friends,
                    .agents = s.agents,
                    .navigation = s.navigation,
                    .remoteFiles = s.remoteFiles,
                    .showToast = s.showToast,
                    .isFeatureOn = s.isFeatureOn,
                    .page = *this,
                    .submittedApprovalIds = submittedApprovalIds_,
                    .agentMemberIds = agentMemberIds_};
  actions_ = new ChatActionsCtrl(std::move(d), this);
  // Reached only on the creating call, so each request is handled once; connecting on every access
  // would repeat the handler.
  connect(actions_, &ChatActionsCtrl::callRequestAnswered, this,
          [this](const QString& rowKey) { acceptCallRequestCard(rowKey); });
  connect(actions_, &ChatActionsCtrl::profileWanted, this, [this](const QString& userId) { requestProfile(userId); });
  connect(actions_, &ChatActionsCtrl::privatePeerIdWanted, this, [this] { probePrivatePeerId(); });
  return *actions_;
}

ChatSelectionCtrl& ChatCtrl::selection() {
  if (selection_) return *selection_;
  ChatSelectionDeps d{.messaging = messaging(),
                      .selectedKeys = selectedKeys_,
                      .rowFlags = rowFlags_,
                      .showToast = services_.showToast,
                      .page = *this};
  selection_ = new ChatSelectionCtrl(std::move(d), this);
  connect(this, &ChatCtrl::selectionChanged, selection_, &ChatSelectionCtrl::selectionChanged);
  connect(selection_, &ChatSelectionCtrl::selectionEdited, this, [this] {
    // The mode follows the key set and is set before the signal goes out: removing the last key
    // leaves the set empty, so the mode is turned off first. The signal then also reaches the
    // selection part through the connection above.
    setSelectionMode(!selectedKeys_.isEmpty());
    Q_EMIT selectionChanged();
  });
  connect(selection_, &ChatSelectionCtrl::exitRequested, this, &ChatCtrl::exitChatSelection);
  return *selection_;
}

}  // namespace nolu
