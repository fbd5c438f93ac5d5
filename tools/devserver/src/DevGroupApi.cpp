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
  if (peer.isEmpty() || peerType <= 0 || peer == userId) return {400, 10003, QStringLiteral("bad peer"), nullptr};
  if (!hasUser(peer)) return {404, 4004, QStringLiteral("peer not found"), nullptr};
  // The newest private session the two share, else a new one.
  const Session* latest = nullptr;
  for (const auto& [id, s] : sessions_) {
    if (s.type != u"private" || !listsSession(s, userId) || !s.members.contains(peer) || s.members.size() != 2)
      continue;
    const qint64 at = s.messages.isEmpty() ? s.createdAt : s.messages.constLast().value("created_at", qint64(0));
    const qint64 best = !latest                      ? -1
                        : latest->messages.isEmpty() ? latest->createdAt
                                                     : latest->messages.constLast().value("created_at", qint64(0));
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
  QStringList members{userId};
  for (const QString& m : memberIds)
    if (hasUser(m.trimmed()) && !members.contains(m.trimmed())) members << m.trimmed();
  const QString sid = createSession(QStringLiteral("group"), members, title.left(64));
  if (sid.isEmpty()) return {500, 50001, QStringLiteral("not created"), nullptr};
  return groupDone(Json{{"session_id", sid.toStdString()}, {"name", title.left(64).toStdString()}});
}

}  // namespace nolu::dev
