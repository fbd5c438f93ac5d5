/*
 * Keeps what the chat shows about people up to date: the peer's name and avatar, sender revisions,
 * group members, visitor data, the delegate's limit and the agent's state text. Profile data comes
 * from the friend directory and is compared with stored snapshots; the ids that differ have their
 * sender revision raised, and a signal carries the key. A missing profile is fetched once at a
 * time, and its arrival runs the same refreshes again with fetching off. Several setters compare
 * before they store, so an unchanged value emits nothing.
 */
#include "chat/ChatCtrl.h"
#include "chat/view/ChatAttachmentMenuRules.h"

#include <algorithm>

#include "media/MessageMediaPolicy.h"

#include "chat/actions/ChatActionsCtrl.h"

#include "agent_chat/AgentChat.h"
#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/ChatCardStates.h"
#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentWorkingState.h"
#include "chat/ChatDelegateCtrl.h"
#include "chat/ChatGroupCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/attachments/ChatAttachmentCtrl.h"
#include "chat/body/ChatRenderPrewarm.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/toolbar/ChatToolbarCtrl.h"
#include "core/DiagnosticLog.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonVariant.h"
#include "core/prefs/ChatBackgroundService.h"
#include "core/prefs/ChatFontSizeService.h"
#include "core/theme/AppTheme.h"
#include "im/ImService.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/send/SessionActivities.h"
#include "im/sessionargs/ChatSessionArguments.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/window/MessageWindow.h"
#include "markdown/cache/MarkdownRenderCache.h"
#include "sessions/rest/SessionService.h"

#include <QRegularExpression>

namespace nolu {

// ---------------------------------------------------------------- revisions and upkeep

QSet<QString> ChatCtrl::humanSendersOfWindow() const {
  QSet<QString> out;
  for (const MessageModel& m : windowMessages()) {
    const QString id = m.sender_id.trimmed();
    if (m.sender_type == 1 && !id.isEmpty()) out.insert(id);
  }
  return out;
}

// Looking up a revision also records its key: an unknown one is stored with 0, a known one keeps
// its number. An empty key gives 0 and stores nothing.
int ChatCtrl::senderRevision(bool isOwn, const QString& senderId, qint64 senderType) {
  const QString key = senderKey(isOwn, senderId, senderType);
  if (key.isEmpty()) return 0;
  return senderRevisions_.insert(key, senderRevisions_.value(key)).value();
}

// A key not seen before starts at 0, so its first bump makes it 1.
void ChatCtrl::bumpKey(const QString& key) {
  senderRevisions_[key] += 1;
  Q_EMIT senderRevisionChanged(key);
}

// Raises the revision of the given people, but only of those who sent a type 1 message in the
// window. Ids are trimmed and each key is bumped once: " 42 " and "42" together raise "1:42" by
// one, and the chat's own id raises "self" instead.
void ChatCtrl::bumpSenderRevisions(const QStringList& ids) {
  const QSet<QString> humans = humanSendersOfWindow();
  const QString own = ownId();
  QSet<QString> done;
  for (const QString& raw : ids) {
    const QString id = raw.trimmed();
    if (id.isEmpty() || !humans.contains(id)) continue;
    const QString key = id == own ? QStringLiteral("self") : QStringLiteral("1:") + id;
    if (done.contains(key)) continue;
    done.insert(key);
    bumpKey(key);
  }
}

// Keys are gathered in a set first, so a sender with many messages is bumped once. A type 2 sender
// is never "self", even with an id equal to the own one: type 2 with id a7 gives "2:a7".
void ChatCtrl::bumpAllSenderRevisions() {
  const QString own = ownId();
  QSet<QString> keys;
  for (const MessageModel& m : windowMessages()) {
    const QString id = m.sender_id.trimmed();
    if (id.isEmpty()) continue;
    if (m.sender_type != 2 && (id == QLatin1String("me") || (!own.isEmpty() && id == own)))
      keys.insert(QStringLiteral("self"));
    else
      keys.insert(QString::number(m.sender_type) + QLatin1Char(':') + id);
  }
  for (const QString& key : keys) bumpKey(key);
}

void ChatCtrl::setPeerFields(const QString& name, const QString& id, const QString& avatar) {
  if (name == peerName_ && id == peerId_ && avatar == peerAvatarUrl_) return;
  peerName_ = name;
  peerId_ = id;
  peerAvatarUrl_ = avatar;
  Q_EMIT peerChanged();
  Q_EMIT titleChanged();
}

// The name stored with the session wins, then the directory's. If neither has one, the name shown
// stays as it is, and with fetch set the profile is asked for. Without a known peer id the name is
// cleared and, with fetch, the id is probed first.
void ChatCtrl::refreshPeerName(bool fetch) {
  if (isGroup()) {
    setPeerFields(QString(), QString(), QString());
    return;
  }
  const QString stored = sessionPeerName();
  if (!stored.isEmpty()) {
    setPeerName(stored);
    return;
  }
  const QString peer = peerUserId();
  if (peer.isEmpty()) {
    if (fetch) probePrivatePeerId();
    setPeerName(QString());
    return;
  }
  const QString name = services_.friends->displayNameOf(peer).trimmed();
  if (!name.isEmpty())
    setPeerName(name);
  else if (fetch)
    requestProfile(peer);
}

// The avatar of a private chat with an agent is looked up among the own agents only, and is empty
// if none matches. For other peers the directory decides; unlike the name, a missing avatar is
// cleared at once, before any fetch answers.
void ChatCtrl::refreshPeerAvatar(bool fetch) {
  if (isGroup()) {
    setPeerAvatarUrl(QString());
    return;
  }
  const auto record = sessionRecord();
  if (record && record->type == QLatin1String("private") && record->peer_type == 2) {
    const QString agentId = record->peer_id.trimmed();
    QString url;
    if (!agentId.isEmpty()) {
      for (const AgentModel& a : services_.agents->ownAgents()) {
        if (a.id.trimmed() == agentId) {
          url = a.profile.avatar_url.trimmed();
          break;
        }
      }
    }
    setPeerAvatarUrl(url);
    return;
  }
  const QString peer = peerUserId();
  if (peer.isEmpty()) {
    setPeerAvatarUrl(QString());
    if (fetch) probePrivatePeerId();
    return;
  }
  const QString url = services_.friends->avatarUrlOf(peer).trimmed();
  if (!url.isEmpty()) {
    setPeerAvatarUrl(url);
    return;
  }
  setPeerAvatarUrl(QString());
  if (fetch) requestProfile(peer);
}

void ChatCtrl::requestProfile(const QString& userId) {
  ChatFriendDirectory* friends = &services_.friends.get();
  if (userId.isEmpty() || profileRequests_.contains(userId)) return;
  // A profile the directory already names is not fetched again (an avatar
  // it lacks would not come with a second fetch); one whose fetch failed is
  // asked for again by a later change.
  if (!friends->displayNameOf(userId).trimmed().isEmpty()) return;
  // Marks the request as running, so that the name and the avatar refresh asking for the same user
  // cause one fetch.
  profileRequests_.insert(userId);
  // The coroutine takes what it needs as parameters, which live in its own frame; captures would
  // be gone with the temporary lambda once it suspends.
  [](ChatCtrl* self, QPointer<ChatFriendDirectory> dir, QString id, LivenessGuard alive) -> QCoro::Task<> {
    if (dir) co_await dir->fetchUserProfile(id);
    // The chat may have been destroyed or closed during the fetch, so self must not be touched
    // before this test.
    if (!alive || self->isClosed()) co_return;
    self->profileRequests_.remove(id);
    const QSet<QString> changed = self->refreshSenderSnapshots();
    // An empty list bumps no sender, while a missing one would bump them all. The refreshes below
    // pass false, so an answer without a name or avatar does not start another fetch.
    self->refreshMemberState(true, changed.contains(id) ? QStringList{id} : QStringList{});
    self->refreshPeerName(false);
    self->refreshPeerAvatar(false);
  }(this, QPointer<ChatFriendDirectory>(friends), userId, guard());
}

// Returns the ids of friends who are new, differ in a trimmed field, or are gone since the last
// call, and stores the new state for the next comparison.
QSet<QString> ChatCtrl::refreshFriendSnapshots() {
  QSet<QString> changed;
  QHash<QString, ChatProfileSnapshot> next;
  for (const ChatFriend& f : services_.friends->friends()) {
    const QString id = f.userId.trimmed();
    if (id.isEmpty()) continue;
    ChatProfileSnapshot s{f.nickname.trimmed(), f.username.trimmed(), f.remarkName.trimmed(), f.avatarUrl.trimmed()};
    auto it = friendSnapshots_.constFind(id);
    if (it == friendSnapshots_.cend() || !(*it == s)) changed.insert(id);
    next.insert(id, s);
  }
  for (auto it = friendSnapshots_.cbegin(); it != friendSnapshots_.cend(); ++it) {
    if (!next.contains(it.key())) changed.insert(it.key());
  }
  friendSnapshots_ = std::move(next);
  return changed;
}

// Unlike the friends' version, this does not report people who left the window; they just drop out
// of the stored snapshots.
QSet<QString> ChatCtrl::refreshSenderSnapshots() {
  QSet<QString> changed;
  const QSet<QString> humans = humanSendersOfWindow();
  if (humans.isEmpty()) {
    senderSnapshots_.clear();
    return changed;
  }
  QHash<QString, ChatProfileSnapshot> next;
  const ChatFriendDirectory& f = services_.friends;
  for (const QString& id : humans) {
    const ChatProfileSnapshot s{f.displayNameOf(id).trimmed(), f.usernameOf(id).trimmed(), f.remarkNameOf(id).trimmed(),
                                f.avatarUrlOf(id).trimmed()};
    auto it = senderSnapshots_.constFind(id);
    if (it == senderSnapshots_.cend() || !(*it == s)) changed.insert(id);
    next.insert(id, s);
  }
  senderSnapshots_ = std::move(next);
  return changed;
}

// Without changedIds all senders of the window are bumped; with a list, only those in it. force
// announces the members again even though the list itself is the same, since their names or
// avatars may differ.
void ChatCtrl::refreshMemberState(bool force, std::optional<QStringList> changedIds) {
  if (changedIds)
    bumpSenderRevisions(*changedIds);
  else
    bumpAllSenderRevisions();
  // Rebuilt before groupMembersChanged goes out, so its listeners find the current agent members.
  agentMemberIds_.clear();
  for (const Json& m : groupMembers_) {
    const QString id = jsonTextOrEmpty(jsonField(m, "member_id")).trimmed();
    if (!id.isEmpty() && readJsonInt(jsonField(m, "member_type")) == 2) agentMemberIds_.insert(id);
  }
  // With no members held, the visible-to choice is left alone rather than cut down to nothing.
  if (groupMembers_.empty()) return;
  if (force) Q_EMIT groupMembersChanged();
  if (visibleToIds_.isEmpty() && visibleToChecks_.isEmpty()) return;
  QSet<QString> memberIds;
  for (const Json& m : groupMembers_) memberIds.insert(jsonTextOrEmpty(jsonField(m, "member_id")).trimmed());
  QStringList kept;
  for (const QString& id : visibleToIds_) {
    const QString t = id.trimmed();
    if (!t.isEmpty() && memberIds.contains(t)) {
      kept.append(id);
    } else {
      // The check of a departed member is turned off here, because the last loop erases only
      // checks that are off. With members a and b and a choice of a and c, c leaves the ids, its
      // check turns false, and then its entry goes.
      auto check = visibleToChecks_.find(id);
      if (check != visibleToChecks_.end() && *check) *check = false;
    }
  }
  visibleToIds_ = kept;
  for (auto it = visibleToChecks_.begin(); it != visibleToChecks_.end();) {
    if (!memberIds.contains(it.key().trimmed()) && !it.value())
      it = visibleToChecks_.erase(it);
    else
      ++it;
  }
}

// ---------------------------------------------------------------- group fields

void ChatCtrl::setGroupDetail(int count, bool muted, bool invite, int threshold) {
  groupMemberCount_ = count;
  allMembersMuted_ = muted;
  allowMemberInvite_ = invite;
  memberInviteThreshold_ = threshold;
  Q_EMIT groupChanged();
}

// The initial avatar members only stand in until a real list arrives, so they are dropped here.
// The title is announced too, as it may depend on the members.
void ChatCtrl::setGroupMembers(std::vector<Json> members) {
  initialGroupAvatarMembers_.clear();
  groupMembers_ = std::move(members);
  Q_EMIT groupMembersChanged();
  Q_EMIT titleChanged();
}

void ChatCtrl::resetGroupMemberState() {
  groupMemberCount_ = 0;
  initialGroupAvatarMembers_.clear();
  groupMembers_.clear();
  agentMemberIds_.clear();
  allMembersMuted_ = false;
  allowMemberInvite_ = false;
  memberInviteThreshold_ = 0;
  memberNames_.clear();
  Q_EMIT groupChanged();
  Q_EMIT groupMembersChanged();
}

QVariantMap ChatCtrl::visitorInfoMap() const { return jsonToVariant(visitorInfo_).toMap(); }

// A visitor session needs both the flag and an object in visitor_info. Anything else, a missing
// detail included, resets to no visitor and an empty object.
void ChatCtrl::applyVisitorInfo(const std::optional<Json>& detail) {
  bool visitor = false;
  Json info = Json::object();
  if (detail && readJsonBool(jsonField(*detail, "is_visitor")) && jsonField(*detail, "visitor_info").is_object()) {
    visitor = true;
    info = jsonField(*detail, "visitor_info");
  }
  if (visitor == isVisitorSession_ && info == visitorInfo_) return;
  isVisitorSession_ = visitor;
  visitorInfo_ = std::move(info);
  Q_EMIT visitorChanged();
}

// ---------------------------------------------------------------- delegate

void ChatCtrl::setDelegateState(int limit, bool dirty, bool panelOpen) {
  if (limit == maxConsecutiveReplies_ && dirty == maxConsecutiveRepliesDirty_ && panelOpen == delegatePanelOpen_)
    return;
  maxConsecutiveReplies_ = limit;
  maxConsecutiveRepliesDirty_ = dirty;
  delegatePanelOpen_ = panelOpen;
  Q_EMIT delegateChanged();
}

// The limit is dirty while it differs from the one the delegate controller holds: with 5 held,
// editing to 8 marks it dirty and going back to 5 clears that.
void ChatCtrl::editMaxConsecutiveReplies(int limit) {
  setDelegateState(limit, limit != delegate().maxConsecutiveReplies(), delegatePanelOpen_);
}

void ChatCtrl::onDelegateEntriesChanged() {
  if (isClosed() || !readyDone_) return;
  delegate().syncLimit();
  // A delegate may come or go with the same limit: hasDelegate changes anyway.
  Q_EMIT delegateChanged();
}

QString ChatCtrl::headerTitle() { return names().headerTitle(); }
QString ChatCtrl::sessionTitle() { return names().sessionTitle(); }

// Until members are loaded, the initial ones are shown. Members without an id are skipped and do
// not count towards the limit.
QList<MentionMember> ChatCtrl::headerAvatarMemberList() {
  if (!isGroup()) return {};
  if (groupMembers_.empty()) return initialGroupAvatarMembers_;
  QList<MentionMember> out;
  for (const Json& member : groupMembers_) {
    if (out.size() >= kMaxInitialAvatarMembers) break;
    const QString id = jsonTextOrEmpty(jsonField(member, "member_id")).trimmed();
    if (id.isEmpty()) continue;
    out.append(
        {id, readJsonInt(jsonField(member, "member_type")), names().memberDisplayName(member), memberAvatar(member)});
  }
  return out;
}

QVariantList ChatCtrl::headerAvatarMembers() {
  QVariantList out;
  for (const MentionMember& m : headerAvatarMemberList()) out.append(jsonToVariant(m.toMap()));
  return out;
}

QString ChatCtrl::activityText() { return delegate().activityText().value_or(QString()); }

QString ChatCtrl::agentStateText() const {
  if (!isPrivateAgentChat()) return QString();
  const Messaging& m = messaging();
  // Stays empty when there is no presence entry for the agent, so that unknown is kept apart from
  // offline.
  std::optional<bool> online;
  if (AgentChat* agentSide = m.agentChat.get()) {
    const auto record = sessionRecord();
    const QString agent = record ? record->peer_id.trimmed() : QString();
    if (agentSide->presence.entryOf(agent)) online = agentSide->presence.isOnline(agent);
  }
  const QString key =
      agentWorkingStateKey(m.outputs.stateOf(sessionId_), m.streams.hasAgentStreamInFlight(sessionId_), online);
  return key.isEmpty() ? QString() : i18n(key);
}

// Either sign is enough: an output state held for this session or an agent stream still in flight.
bool ChatCtrl::agentWorking() const {
  if (!isPrivateAgentChat()) return false;
  const Messaging& m = messaging();
  return m.outputs.contains(sessionId_) || m.streams.hasAgentStreamInFlight(sessionId_);
}

}  // namespace nolu
