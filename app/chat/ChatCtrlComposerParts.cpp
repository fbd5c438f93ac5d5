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
  ChatComposerDeps d{
      .messaging = messaging(),
      .clock = clock(),
      .translations = *s.translations,
      .drafts = *s.drafts,
      .draftIndex = *s.draftIndex,
      .prefs = s.prefs,
      .showToast = s.showToast,
      .sessionId = [this] { return sessionId_; },
      .ownId = [this] { return ownId(); },
      .isGroup = [this] { return isGroup(); },
      .closed = [this] { return isClosed(); },
      .allMembersMuted = [this] { return allMembersMuted_; },
      .findMember = [this](const QString& id, qint64 type) { return findMember(id, type); },
      .windowMessages = [this]() -> const std::vector<MessageModel>& { return windowMessages(); },
      .withAuditExtra = [this](const QString& sid,
                               const std::optional<Json>& extra) { return withAuditExtra(sid, extra); },
      .groupMembers = groupMembers_,
      .visibleToIds = visibleToIds_,
      .visibleToChecks = visibleToChecks_,
      .visibleToNamesText = [this](const QStringList& ids) { return visibleToNamesText(ids, QString()); },
      .expandMentionsForDisplay = [this](const QString& text) { return expandMentionsForDisplay(text); },
      .mention = [this]() -> ChatMentionCtrl& { return mention(); },
      .names = [this]() -> ChatNamesCtrl& { return names(); },
      .lifecycle = [this]() -> ChatLifecycleCtrl& { return lifecycle(); },
      .attachments = [this]() -> ChatAttachmentCtrl& { return attachments(); }};
  composer_ = new ChatComposerCtrl(std::move(d), this);
  connect(this, &ChatCtrl::groupMembersChanged, composer_, &ChatComposerCtrl::visibleToChanged);
  connect(this, &ChatCtrl::sessionTypeChanged, composer_, &ChatComposerCtrl::visibleToChanged);
  return *composer_;
}

ChatMentionCtrl& ChatCtrl::mention() {
  if (mention_) return *mention_;
  ChatMentionDeps d{.composer = [this]() -> ChatComposerCtrl& { return composer(); },
                    .names = [this]() -> ChatNamesCtrl& { return names(); },
                    .group = [this]() -> ChatGroupCtrl& { return group(); },
                    .isGroup = [this] { return isGroup(); },
                    .closed = [this] { return isClosed(); },
                    .ownId = [this] { return ownId(); },
                    .groupMemberCount = [this] { return groupMemberCount_; },
                    .groupMembers = groupMembers_,
                    .agentMemberIds = agentMemberIds_,
                    .memberNames = memberNames_,
                    .findMember = [this](const QString& id, qint64 type) { return findMember(id, type); },
                    .agentNameOf = [this](const QString& agentId) { return agentNameOf(agentId); },
                    .agents = services_.agents};
  mention_ = new ChatMentionCtrl(std::move(d), this);
  connect(this, &ChatCtrl::groupMembersChanged, mention_, &ChatMentionCtrl::onGroupMembersChanged);
  return *mention_;
}

}  // namespace nolu
