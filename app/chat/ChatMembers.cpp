// The member and peer look-ups of ChatCtrl.
#include "chat/ChatCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "im/sessionlist/SessionList.h"
#include "sessions/rest/SessionService.h"

namespace nolu {
namespace {

// Trimmed, because callers compare it with ids they have trimmed themselves; empty means the
// member carries no usable id.
QString membersIdOf(const Json& member) { return jsonTextOrEmpty(jsonField(member, "member_id")).trimmed(); }

}  // namespace

// Matches type and id together, so a person and an agent with the same id stay apart. The pointer
// leads into groupMembers_ and holds only until that list changes, so don't keep it across a wait.
const Json* ChatCtrl::findMember(const QString& id, qint64 type) const {
  const QString wanted = id.trimmed();
  if (wanted.isEmpty()) return nullptr;
  for (const Json& m : groupMembers_) {
    if (readJsonInt(jsonField(m, "member_type")) == type && membersIdOf(m) == wanted) return &m;
  }
  return nullptr;
}

QString ChatCtrl::agentMemberNickname(const QString& agentId) const {
  const Json* m = findMember(agentId, 2);
  return m ? jsonTextOrEmpty(jsonField(*m, "nickname")).trimmed() : QString();
}

// Tries the group nickname, then the agent lists, then the session record. Gives an empty string
// instead of the id when nothing is known, so that the caller can choose its own fallback.
QString ChatCtrl::agentNameOf(const QString& agentId) const {
  const QString id = agentId.trimmed();
  if (id.isEmpty()) return QString();
  const QString nick = agentMemberNickname(id);
  if (!nick.isEmpty()) return nick;
  const ChatAgentDirectory& agents = services_.agents;
  for (const auto& list : {agents.ownAgents(), agents.sharedAgents()}) {
    for (const AgentModel& a : list) {
      if (a.id.trimmed() == id) return a.agent_name.trimmed();
    }
  }
  // Someone else's agent in a private chat with it: the name the chat knows
  // its peer by, not its bare id.
  const auto record = sessionRecord();
  if (record && record->type == QLatin1String("private") && record->peer_type == 2 && record->peer_id.trimmed() == id) {
    const QString peer = sessionPeerName();
    if (!peer.isEmpty()) return peer;
    const QString title = record->title.trimmed();
    // A title that merely repeats the agent's id is no name.
    if (!title.isEmpty() && title != id) return title;
  }
  return QString();
}

// Agent pictures come from the user's own agents only; another agent gets an empty string here.
QString ChatCtrl::memberAvatar(const Json& member) const {
  const QString id = membersIdOf(member);
  if (id.isEmpty()) return QString();
  if (readJsonInt(jsonField(member, "member_type")) == 2) {
    for (const AgentModel& a : services_.agents->ownAgents()) {
      if (a.id.trimmed() == id) return a.profile.avatar_url.trimmed();
    }
    return QString();
  }
  if (id == ownId()) return self().avatarUrl.trimmed();
  return services_.friends->avatarUrlOf(id).trimmed();
}

// Gives one entry for each id, in the same order: an id that no member matches stays in the list
// as its own name. visibleToNamesText counts on this when it shows the size as the number of
// people.
QStringList ChatCtrl::memberNamesFor(const QStringList& ids) const {
  QStringList out;
  auto* self = const_cast<ChatCtrl*>(this);
  for (const QString& id : ids) {
    QString name = id;
    for (const Json& m : groupMembers_) {
      if (jsonTextOrEmpty(jsonField(m, "member_id")) == id) {
        name = self->names().memberDisplayName(m);
        break;
      }
    }
    out.append(name);
  }
  return out;
}

// The sender goes first and repeated ids are dropped. With sender "a" and visibleTo "b", "a", "c",
// "d" the ids are a, b, c, d: four names, so the text gets the first three and the total 4, not
// the remaining 1.
QString ChatCtrl::visibleToNamesText(const QStringList& visibleTo, const QString& senderId) const {
  QStringList ids;
  auto add = [&](const QString& raw) {
    const QString id = raw.trimmed();
    if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
  };
  add(senderId);
  for (const QString& id : visibleTo) add(id);
  if (ids.isEmpty()) return QString();
  const QStringList names = memberNamesFor(ids);
  const QString sep = i18n("chat_visible_to_names_separator");
  if (names.size() <= 3) return names.join(sep);
  // One call for both: a "%2" inside a name is text, not a place holder.
  return i18n("chat_visible_to_names_more").arg(names.mid(0, 3).join(sep), QString::number(names.size()));
}

// Not const, since a look-up may fill peerId_ from the session record; later calls then return at
// the first line and announce nothing. A record whose peer is an agent (peer_type 2) gives no user
// id.
QString ChatCtrl::peerUserId() {
  if (!peerId_.trimmed().isEmpty()) return peerId_.trimmed();
  const auto record = sessionRecord();
  if (record && record->type == QLatin1String("private") && record->peer_type != 2) {
    const QString id = record->peer_id.trimmed();
    if (!id.isEmpty() && id != peerId_) {
      // Learned while someone reads (the header's title binding, often):
      // announced on the next turn, so that reader is not run again from
      // inside itself.
      peerId_ = id;
      // With this object as context, Qt drops the queued call if the object is destroyed first.
      QMetaObject::invokeMethod(
          this,
          [this] {
            Q_EMIT peerChanged();
            Q_EMIT titleChanged();
          },
          Qt::QueuedConnection);
    }
    return id;
  }
  return QString();
}

QString ChatCtrl::sessionPeerName() const {
  const auto record = sessionRecord();
  if (!record || record->type != QLatin1String("private")) return QString();
  if (!record->peer_nickname.trimmed().isEmpty()) return record->peer_nickname.trimmed();
  return record->peer_username.trimmed();
}

// Asks the server for the session's members and takes the first person who isn't the user as the
// peer. peerInfoLoading_ keeps a second probe from starting while one is under way.
QCoro::Task<> ChatCtrl::probePrivatePeerId() {
  if (isGroup() || peerInfoLoading_ || sessionId_.isEmpty()) co_return;
  auto alive = guard();
  peerInfoLoading_ = true;
  SessionService* sessions = &services_.sessions.get();
  const SessionDetailResult result = co_await sessions->fetchSessionDetail(sessionId_);
  // The controller may be gone after the wait, so this check comes before any member is touched.
  if (!alive) co_return;
  // Cleared before the result is judged, so that a failed fetch doesn't block later probes.
  peerInfoLoading_ = false;
  if (!result.succeeded()) co_return;
  const Json& data = *result.data;
  if (readJsonInt(jsonField(data, "session_type")) != 1 || !jsonField(data, "members").is_array()) co_return;
  const QString own = ownId();
  for (const Json& m : jsonField(data, "members")) {
    if (!m.is_object() || readJsonInt(jsonField(m, "member_type")) != 1) continue;
    const QString id = membersIdOf(m);
    if (id.isEmpty() || id == own) continue;
    // The id is set first, so that both refreshes work for the new peer.
    setPeerId(id);
    refreshPeerName(false);
    refreshPeerAvatar(false);
    co_return;
  }
}

}  // namespace nolu
