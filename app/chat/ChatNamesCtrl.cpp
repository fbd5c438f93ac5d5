/*
 * Works out which name, title, mention alias or avatar a chat shows for a person, an agent or the
 * session itself. Each answer is put together on the spot from the chat page, the session list and
 * the friend and agent directories, and nothing is stored here. The look-ups are chains that run
 * from the most specific source to the most general, and many of them treat a name equal to the
 * bare id as no name. Asking for the peer's name can still have an effect: it may make the page
 * learn the peer's id and announce it on a later turn.
 */
#include "chat/ChatNamesCtrl.h"

#include "core/json/JsonReaders.h"
#include "im/sessionlist/SessionList.h"

namespace nolu {
namespace {

QString namesMemberId(const Json& member) { return jsonTextOrEmpty(jsonField(member, "member_id")).trimmed(); }
QString namesField(const Json& member, const char* key) { return jsonTextOrEmpty(jsonField(member, key)).trimmed(); }

}  // namespace

// Empty when the session list doesn't know this session, so callers check it before reading type
// or peer.
std::optional<SessionModel> ChatNamesCtrl::sessionRecord() const {
  return d_.sessions.findSession(d_.page.sessionId());
}

QString ChatNamesCtrl::friendDisplayName(const QString& id) const {
  const ChatFriendDirectory* f = &d_.friends;
  return f->displayNameOf(id).trimmed();
}

// Never empty: "Me" stands in when the profile has neither nickname nor username.
QString ChatNamesCtrl::selfDisplayName() const {
  const ChatSelfProfile self = d_.page.self();
  if (!self.nickname.trimmed().isEmpty()) return self.nickname.trimmed();
  if (!self.username.trimmed().isEmpty()) return self.username.trimmed();
  return QStringLiteral("Me");
}

// Never empty: an agent goes through agentDisplayName, and a person ends at their bare id. For the
// user, the nickname in the member record wins over the one in the profile.
QString ChatNamesCtrl::memberDisplayName(const Json& member) const {
  const QString id = namesMemberId(member);
  if (id.isEmpty()) return QStringLiteral("Unknown");
  if (readJsonInt(jsonField(member, "member_type")) == 2) return agentDisplayName(id);
  const QString nickname = namesField(member, "nickname");
  if (id == ownId()) return nickname.isEmpty() ? selfDisplayName() : nickname;
  if (!nickname.isEmpty()) return nickname;
  const QString friendName = friendDisplayName(id);
  return friendName.isEmpty() ? id : friendName;
}

// Only for people (member_type 1). A username that equals the id is treated as missing, and the
// user's own then falls through to the friend directory.
QString ChatNamesCtrl::memberUsername(const Json& member) const {
  const QString id = namesMemberId(member);
  if (id.isEmpty() || readJsonInt(jsonField(member, "member_type")) != 1) return QString();
  const ChatSelfProfile self = d_.page.self();
  if (id == ownId() && !self.username.trimmed().isEmpty() && self.username.trimmed() != id)
    return self.username.trimmed();
  const ChatFriendDirectory* f = &d_.friends;
  const QString name = f->usernameOf(id).trimmed();
  return !name.isEmpty() && name != id ? name : QString();
}

// Unlike memberUsername, this passes on the directory's answer even when it equals the id, so
// callers who don't want the id must compare it themselves, as mentionNameOf does.
QString ChatNamesCtrl::usernameOf(const QString& userId) const {
  const QString id = userId.trimmed();
  const ChatSelfProfile self = d_.page.self();
  if (!id.isEmpty() && id == ownId() && !self.username.trimmed().isEmpty() && self.username.trimmed() != id)
    return self.username.trimmed();
  const ChatFriendDirectory* f = &d_.friends;
  return f->usernameOf(id).trimmed();
}

// Returns a real nickname or nothing; an id or a username never passes for one when it comes from
// the friend directory. The member record is optional and, when given, is asked first.
QString ChatNamesCtrl::nicknameOf(const QString& userId, const Json* member) const {
  const QString id = userId.trimmed();
  auto ok = [&](const QString& v) { return !v.isEmpty() && v != id; };
  if (member) {
    const QString n = namesField(*member, "nickname");
    if (ok(n)) return n;
  }
  if (!id.isEmpty() && id == ownId()) {
    const QString n = d_.page.self().nickname.trimmed();
    if (ok(n)) return n;
  }
  const ChatFriendDirectory* f = &d_.friends;
  for (const ChatFriend& fr : f->friends()) {
    if (fr.userId.trimmed() != id) continue;
    const QString n = fr.nickname.trimmed();
    if (ok(n) && n != fr.username.trimmed()) return n;
    // The friend was found but has no nickname of their own, so the search goes on with the
    // display name.
    break;
  }
  const QString display = f->displayNameOf(id).trimmed();
  // A friend shown as "bob" whose username is also "bob" gives an empty result here, which lets
  // mentionNameOf move on to the username as such.
  if (ok(display) && display != f->usernameOf(id).trimmed()) return display;
  return QString();
}

QString ChatNamesCtrl::remarkNameOf(const QString& userId) const {
  const ChatFriendDirectory* f = &d_.friends;
  const QString id = userId.trimmed();
  return !id.isEmpty() ? f->remarkNameOf(id).trimmed() : QString();
}

// Own messages are settled first, whatever the sender type, then agents, then private chats, and
// last the other people of a group.
QString ChatNamesCtrl::senderDisplayName(bool isGroup, bool isOwn, const QString& senderId, qint64 senderType) const {
  const QString id = senderId.trimmed();
  if (isOwn) {
    const QString own = ownId();
    if (isGroup && !own.isEmpty()) {
      // In a group the user appears under the name the member list gives them, and only without
      // such an entry under their profile name.
      if (const Json* member = findHumanMember(own)) {
        const QString name = memberDisplayName(*member);
        if (!name.isEmpty()) return name;
      }
    }
    return selfDisplayName();
  }
  if (senderType == 2) return agentDisplayName(id);
  if (!isGroup) {
    // In a chat with an agent, a person who writes there (its owner taking
    // over, a shared agent's other user) is themselves, never the agent.
    const auto record = sessionRecord();
    // With no session record the chat is treated as one between two people, so the other sender is
    // the peer.
    if (!record || record->peer_type != 2) return peerDisplayNameOrDefault();
    if (id.isEmpty()) return QStringLiteral("Unknown");
    const QString name = friendDisplayName(id);
    return name.isEmpty() ? id : name;
  }
  if (id.isEmpty()) return QStringLiteral("Unknown");
  const QString name = friendDisplayName(id);
  // For id "7" a directory name "7" says nothing, so the member list is asked: a nickname "7" is
  // skipped too, and a username "kim" is returned.
  if (!name.isEmpty() && name != id) return name;
  // Someone who is no friend: the group's member list knows their name, a
  // bare id means nothing to the reader.
  if (const Json* member = findHumanMember(id)) {
    for (const char* key : {"nickname", "username"}) {
      const QString n = namesField(*member, key);
      if (!n.isEmpty() && n != id) return n;
    }
  }
  return id;
}

// In a group the member entry decides, even when its avatar is empty; a sender who isn't in the
// list is looked up in the agent or friend directory.
QString ChatNamesCtrl::senderAvatarUrl(bool isGroup, bool isOwn, const QString& senderId, qint64 senderType) const {
  if (isOwn) return d_.page.self().avatarUrl.trimmed();
  const QString id = senderId.trimmed();
  if (id.isEmpty()) return QString();
  if (isGroup) {
    const Json* member = senderType == 2 ? d_.page.findMember(id, 2) : findHumanMember(id);
    if (member) return d_.page.memberAvatar(*member);
  }
  if (senderType == 2) {
    {
      const ChatAgentDirectory* agents = &d_.agents;
      for (const AgentModel& a : agents->ownAgents()) {
        if (a.id.trimmed() == id) return a.profile.avatar_url.trimmed();
      }
    }
    return QString();
  }
  const ChatFriendDirectory* f = &d_.friends;
  return f->avatarUrlOf(id).trimmed();
}

// The page's current peer name wins over the names in the session record, and the bare peer id is
// the last resort. Empty when no peer is known, which the title functions use to try their next
// source.
QString ChatNamesCtrl::peerDisplayName() const {
  if (!d_.page.peerName().trimmed().isEmpty()) return d_.page.peerName().trimmed();
  const QString stored = d_.page.sessionPeerName();
  if (!stored.isEmpty()) return stored;
  const QString peer = d_.page.peerUserId();
  if (peer.isEmpty()) return QString();
  const QString name = friendDisplayName(peer);
  return name.isEmpty() ? peer : name;
}

QString ChatNamesCtrl::peerDisplayNameOrDefault() const {
  const QString name = peerDisplayName();
  return name.isEmpty() ? QStringLiteral("Peer") : name;
}

// Ends in "Agent " plus the id, such as "Agent 42", so callers needn't handle an empty name.
QString ChatNamesCtrl::agentDisplayName(const QString& agentId) const {
  const QString id = agentId.trimmed();
  const QString name = d_.page.agentNameOf(id);
  if (!name.isEmpty()) return name;
  // Until the agent directory is there, a chat with one agent already
  // carries its name in the session record.
  const auto record = sessionRecord();
  if (!id.isEmpty() && record && record->type == QLatin1String("private") && record->peer_type == 2 &&
      record->peer_id.trimmed() == id) {
    const QString peer = d_.page.sessionPeerName();
    if (!peer.isEmpty() && peer != id) return peer;
    const QString stored = storedPrivateTitle();
    if (!stored.isEmpty() && stored != id) return stored;
  }
  return QStringLiteral("Agent ") + id;
}

// A title that is just the session id counts as no title, so that sessionTitle can go on to the
// peer's name.
QString ChatNamesCtrl::storedPrivateTitle() const {
  const auto record = sessionRecord();
  if (!record || record->type != QLatin1String("private")) return QString();
  const QString title = record->title.trimmed();
  return !title.isEmpty() && title != d_.page.sessionId() ? title : QString();
}

// A private chat prefers its stored title to the peer's name; headerTitle asks in the opposite
// order. The last resort is the session id.
QString ChatNamesCtrl::sessionTitle() const {
  if (!d_.page.isGroup()) {
    const QString stored = storedPrivateTitle();
    if (!stored.isEmpty()) return stored;
    const QString peer = peerDisplayName();
    if (!peer.isEmpty()) return peer;
  }
  const QString t = d_.sessions.sessionDisplayTitle(d_.page.sessionId(), d_.page.routeTitle()).trimmed();
  if (!t.isEmpty()) return t;
  const QString route = d_.page.routeTitle().trimmed();
  return !route.isEmpty() && route != d_.page.sessionId() ? route : d_.page.sessionId();
}

QString ChatNamesCtrl::headerTitle() const {
  if (!d_.page.isGroup()) {
    const QString peer = peerDisplayName();
    if (!peer.isEmpty()) return peer;
  }
  return sessionTitle();
}

// Gives the single best name for a mention, or nullopt when only the id is known. The user's own
// remark for the person comes first, then the group nickname, nickname and username.
std::optional<QString> ChatNamesCtrl::mentionNameOf(const QString& userId) const {
  const QString id = userId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  auto ok = [&](const QString& v) { return !v.trimmed().isEmpty() && v.trimmed() != id; };
  if (const QString r = remarkNameOf(id); ok(r)) return r.trimmed();
  if (d_.page.isGroup()) {
    if (const Json* member = findHumanMember(id)) {
      if (const QString g = namesField(*member, "group_nickname"); ok(g)) return g;
      if (const QString n = nicknameOf(id, member); ok(n)) return n;
      if (const QString u = memberUsername(*member); ok(u)) return u;
    }
    // An agent has no human member entry, so in a group its name is found here.
    if (const QString a = d_.page.agentNameOf(id); ok(a)) return a.trimmed();
  }
  if (const QString n = nicknameOf(id); ok(n)) return n;
  if (const QString u = usernameOf(id); ok(u)) return u;
  return std::nullopt;
}

// Collects the names from these sources instead of stopping at the first. Blank names, repeats and
// the id itself are dropped, and the order of the calls below is the order of the result.
QStringList ChatNamesCtrl::mentionAliasesOf(const QString& userId) const {
  const QString id = userId.trimmed();
  QStringList out;
  if (id.isEmpty()) return out;
  auto add = [&](const QString& v) {
    const QString t = v.trimmed();
    if (!t.isEmpty() && t != id && !out.contains(t)) out.append(t);
  };
  if (d_.page.isGroup()) {
    if (const Json* member = findHumanMember(id)) {
      add(namesField(*member, "group_nickname"));
      add(memberDisplayName(*member));
      add(memberUsername(*member));
      add(namesField(*member, "nickname"));
    }
  }
  {
    const ChatFriendDirectory* f = &d_.friends;
    add(f->remarkNameOf(id));
    add(f->displayNameOf(id));
    add(f->usernameOf(id));
  }
  if (d_.page.isGroup()) add(d_.page.agentNameOf(id));
  {
    const ChatSelfProfile me = d_.page.self();
    if (!me.id.trimmed().isEmpty() && me.id.trimmed() == id) {
      add(me.nickname);
      add(me.username);
    }
  }
  return out;
}

// People (type 1) use their bare id, while other senders get a prefix, so an agent and a person
// with the same id have different seeds. Agent "9" gives "agent:9", an own message of type 2 with
// own id "5" gives "self:human:5", and type 7 without an id gives "type:7:unknown".
QString senderAvatarSeed(const QString& ownId, bool isOwn, const QString& senderId, qint64 senderType) {
  const QString own = ownId.trimmed();
  const QString id = senderId.trimmed();
  if (senderType == 1) {
    if (isOwn && !own.isEmpty()) return own;
    if (!id.isEmpty()) return id;
  }
  if (isOwn) {
    if (!own.isEmpty()) return QStringLiteral("self:human:") + own;
    return id.isEmpty() ? QStringLiteral("me") : id;
  }
  // Type 1 gets this far only when the message isn't the user's own and has no id, which gives
  // "human:unknown".
  const QString kind = senderType == 2   ? QStringLiteral("agent")
                       : senderType == 1 ? QStringLiteral("human")
                                         : QStringLiteral("type:%1").arg(senderType);
  return kind + QLatin1Char(':') + (id.isEmpty() ? QStringLiteral("unknown") : id);
}

}  // namespace nolu
