#include "chat/ChatCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"

namespace nolu {

// The composer and the mentions, made on first use and owned through the
// object tree. They reach each other (and the other parts) through the
// accessors, so either may be made first.
ChatComposerCtrl& ChatCtrl::composer() {
  if (composer_) return *composer_;
  const ChatServices& s = services_;
  ChatComposerDeps d{.messaging = messaging(),
                     .clock = clock(),
                     .translations = s.translations,
                     .drafts = s.drafts,
                     .draftIndex = s.draftIndex,
                     .prefs = s.prefs,
                     .showToast = s.showToast,
                     .page = *this,
                     .groupMembers = groupMembers_,
                     .visibleToIds = visibleToIds_,
                     .visibleToChecks = visibleToChecks_};
  composer_ = new ChatComposerCtrl(std::move(d), this);
  connect(this, &ChatCtrl::groupMembersChanged, composer_, &ChatComposerCtrl::visibleToChanged);
  connect(this, &ChatCtrl::sessionTypeChanged, composer_, &ChatComposerCtrl::visibleToChanged);
  // In a group the agent whose host is browsed is the one the text mentions.
  connect(composer_, &ChatComposerCtrl::valueChanged, this, [this] {
    if (isGroup()) Q_EMIT remoteBrowseEntryChanged();
  });
  return *composer_;
}

ChatMentionCtrl& ChatCtrl::mention() {
  if (mention_) return *mention_;
  ChatMentionDeps d{.page = *this,
                    .groupMembers = groupMembers_,
                    .agentMemberIds = agentMemberIds_,
                    .memberNames = memberNames_,
                    .agents = services_.agents};
  mention_ = new ChatMentionCtrl(std::move(d), this);
  connect(this, &ChatCtrl::groupMembersChanged, mention_, &ChatMentionCtrl::onGroupMembersChanged);
  return *mention_;
}

}  // namespace nolu
