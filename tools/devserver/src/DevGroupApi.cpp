// Groups and opening sessions on the development back end: a group made with
// a name (members are invited later), and the private session to open with a
// peer.
#include "DevJsonText.h"
#include "DevMessaging.h"

namespace nolu::dev {
namespace {

using Json = nlohmann::ordered_json;

DevRestResult groupDone(Json data = Json::object()) { return {200, 0, QStringLiteral("ok"), std::move(data)}; }

}  // namespace

DevRestResult DevMessaging::openLatest(const QString& userId, const QString& peerId, qint64 peerType) {
  const QString peer = peerId.trimmed();
  // Opening a session with oneself is refused. peerType only has to be positive; it plays no part
  // in the search below.
  if (peer.isEmpty() || peerType <= 0 || peer == userId) return {400, 10003, QStringLiteral("bad peer"), nullptr};
  if (!hasUser(peer)) return {404, 4004, QStringLiteral("peer not found"), nullptr};
  // The newest private session the two share, else a new one.
  const Session* latest = nullptr;
  for (const auto& [id, s] : sessions_) {
    // Only sessions of exactly these two that are still listed for the caller qualify.
    if (s.type != u"private" || !listsSession(s, userId) || !s.members.contains(peer) || s.members.size() != 2)
      continue;
    // A session's age is the time of its last message, or its creation time while it has none. One
    // with a message at 300 beats an empty one created at 350 only if a later message moves it
    // past 350.
    const qint64 at = s.messages.isEmpty() ? s.createdAt : s.messages.constLast().value("created_at", qint64(0));
    const qint64 best = !latest                      ? -1
                        : latest->messages.isEmpty() ? latest->createdAt
                                                     : latest->messages.constLast().value("created_at", qint64(0));
    // The comparison is strict, so on equal times the first one in map order stays.
    if (!latest || at > best) latest = &s;
  }
  if (latest) return groupDone(Json{{"session_id", latest->id.toStdString()}});
  const QString sid = createSession(QStringLiteral("private"), {userId, peer});
  if (sid.isEmpty()) return {500, 50001, QStringLiteral("not created"), nullptr};
  return groupDone(Json{{"session_id", sid.toStdString()}});
}

DevRestResult DevMessaging::createGroup(const QString& userId, const QString& name, const QStringList& memberIds) {
  const QString title = name.trimmed();
  if (title.isEmpty()) return {200, 10003, QStringLiteral("group name is required"), nullptr};
  // The creator goes first and thereby becomes the owner, since groupRoleOf reads ownership from
  // position.
  QStringList members{userId};
  // Unknown users and repeats are dropped silently, so a group can start with its creator alone.
  for (const QString& m : memberIds)
    if (hasUser(m.trimmed()) && !members.contains(m.trimmed())) members << m.trimmed();
  // The name is cut to 64 UTF-16 units, and the reply repeats the cut name, not the one sent.
  const QString sid = createSession(QStringLiteral("group"), members, title.left(64));
  if (sid.isEmpty()) return {500, 50001, QStringLiteral("not created"), nullptr};
  return groupDone(Json{{"session_id", sid.toStdString()}, {"name", title.left(64).toStdString()}});
}

// ---- invite codes ----

DevRestResult DevMessaging::groupQrCode(const QString& userId, const QString& sessionId) {
  DevRestResult refusal;
  const Session* s = sessionFor(userId, sessionId, &refusal);
  if (!s) return refusal;
  if (s->type != u"group") return {200, 10003, QStringLiteral("not a group"), nullptr};
  // The reference points into groupCodes_, so assigning to it stores the code. A group keeps its
  // first code, and later calls return the same one.
  QString& code = groupCodes_[s->id];
  if (code.isEmpty()) code = QStringLiteral("G") + QString::number(qHash(s->id + QString::number(now())), 36).toUpper();
  QString origin = mediaBaseUrl_;
  // Removes the three characters of "/v1", because the share link hangs off the root: a base
  // ending in "/v1" gives a link ending in "/g/" and the code.
  if (origin.endsWith(u"/v1")) origin.chop(3);
  return groupDone(
      Json{{"code", code.toStdString()}, {"share_url", (origin + QStringLiteral("/g/") + code).toStdString()}});
}

const DevMessaging::Session* DevMessaging::sessionOfGroupCode(const QString& code) const {
  // Codes are stored by session id, so finding one means walking the whole map. A blank code
  // matches nothing, and a code whose group is dissolved or deleted is passed over, which makes it
  // invalid for callers.
  for (auto it = groupCodes_.cbegin(); it != groupCodes_.cend(); ++it) {
    if (code.trimmed().isEmpty() || it.value() != code.trimmed()) continue;
    const Session* s = session(it.key());
    if (s && !s->dissolved && !s->deleted) return s;
  }
  return nullptr;
}

DevRestResult DevMessaging::resolveGroupCode(const QString& userId, const QString& code) const {
  const Session* s = sessionOfGroupCode(code);
  if (!s) return {200, 10004, QStringLiteral("invalid or expired code"), nullptr};
  // The first member is the owner; an empty group gives an empty id instead of reading past the
  // list.
  const QString owner = s->members.isEmpty() ? QString() : s->members.constFirst();
  return groupDone(Json{{"code", code.trimmed().toStdString()},
                        {"session_id", s->id.toStdString()},
                        {"group_name", s->name.toStdString()},
                        {"owner_id", owner.toStdString()},
                        {"owner_nickname", nicknames_.value(owner).toStdString()},
                        {"member_count", qint64(s->members.size())},
                        {"is_member", s->members.contains(userId)}});
}

DevRestResult DevMessaging::joinByGroupCode(const QString& userId, const QString& code) {
  const Session* s = sessionOfGroupCode(code);
  if (!s) return {200, 10004, QStringLiteral("invalid or expired code"), nullptr};
  // Id and name are copied before addMember changes the session, so the reply does not depend on
  // the pointer afterwards.
  const QString sid = s->id;
  const QString name = s->name;
  // Someone who is already a member is not added again and gets the same successful reply, so a
  // code can be used repeatedly.
  if (!s->members.contains(userId)) addMember(sid, userId);
  return groupDone(Json{{"joined", true}, {"session_id", sid.toStdString()}, {"group_name", name.toStdString()}});
}

}  // namespace nolu::dev
