#include "im/sessionargs/ChatSessionArguments.h"

#include "core/json/JsonReaders.h"
#include "sessions/rest/SessionIds.h"

#include <QSet>
#include <QVariant>

namespace nolu {
namespace {

QString textOf(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QString();
  if (value.canConvert<QString>()) return value.toString();
  return QString();
}

QString normalizedChatType(const QString& type) {
  const QString t = type.trimmed().toLower();
  return t == QLatin1String("group") || t == QLatin1String("2") ? QStringLiteral("group") : QStringLiteral("private");
}

std::optional<SessionModel> firstInOrder(const QList<SessionModel>& sessions, auto matches) {
  std::optional<SessionModel> best;
  for (const SessionModel& s : sessions) {
    if (!matches(s)) continue;
    if (!best || SessionModel::compare(s, *best) < 0) best = s;
  }
  return best;
}

}  // namespace

QString readRouteStringArgument(const QVariantMap& arguments, const QString& key, const QVariantMap& parameters,
                                const QString& fallback) {
  const QString fromArguments = textOf(arguments.value(key));
  if (!fromArguments.trimmed().isEmpty()) return fromArguments;
  const QString fromParameters = textOf(parameters.value(key));
  if (!fromParameters.trimmed().isEmpty()) return fromParameters;
  return fallback;
}

QList<MentionMember> parseInitialGroupAvatarMembers(const QVariantMap& arguments) {
  QList<MentionMember> out;
  const QVariant raw = arguments.value(QStringLiteral("initial_group_avatar_members"));
  if (!raw.canConvert<QVariantList>()) return out;
  for (const QVariant& element : raw.toList()) {
    if (out.size() >= ChatSessionArguments::kMaxAvatarMembers) break;
    if (element.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap map = element.toMap();
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      const QVariant& v = it.value();
      if (v.typeId() == QMetaType::QString) {
        json[it.key().toStdString()] = v.toString().toStdString();
      } else if (v.canConvert<qlonglong>() && v.typeId() != QMetaType::Bool) {
        json[it.key().toStdString()] = v.toLongLong();
      }
    }
    MentionMember member = MentionMember::fromJson(json);
    if (member.member_id.trimmed().isEmpty()) continue;
    out.append(member);
  }
  return out;
}

ChatSessionArguments ChatSessionArguments::read(const QVariantMap& arguments, const QVariantMap& parameters) {
  ChatSessionArguments out;
  out.session_id = readRouteStringArgument(arguments, QStringLiteral("session_id"), parameters).trimmed();
  // Routes and deep links are outside input: an id with control characters
  // opens nothing.
  if (!isAcceptableSessionId(out.session_id)) out.session_id.clear();
  out.title = readRouteStringArgument(arguments, QStringLiteral("title"), parameters);
  out.type = normalizedChatType(
      readRouteStringArgument(arguments, QStringLiteral("type"), parameters, QStringLiteral("private")));
  out.initial_group_avatar_members = parseInitialGroupAvatarMembers(arguments);
  out.focus_msg_id = readRouteStringArgument(arguments, QStringLiteral("focus_msg_id"), parameters).trimmed();
  if (out.focus_msg_id.size() > 128 || !isAcceptableSessionId(out.focus_msg_id)) out.focus_msg_id.clear();
  return out;
}

QVariantMap ChatSessionArguments::toParameters() const {
  return {{QStringLiteral("session_id"), session_id},
          {QStringLiteral("title"), title},
          {QStringLiteral("type"), type.trimmed().isEmpty() ? QStringLiteral("private") : type}};
}

QVariantMap ChatSessionArguments::toArguments() const {
  QVariantMap out = toParameters();
  QVariantList members;
  for (const MentionMember& m : initial_group_avatar_members) {
    if (m.member_id.trimmed().isEmpty()) continue;
    if (members.size() >= kMaxAvatarMembers) break;
    members.append(QVariantMap{{QStringLiteral("member_id"), m.member_id},
                               {QStringLiteral("member_type"), m.member_type},
                               {QStringLiteral("display_name"), m.display_name},
                               {QStringLiteral("avatar_url"), m.avatar_url}});
  }
  if (!members.isEmpty()) out.insert(QStringLiteral("initial_group_avatar_members"), members);
  if (!focus_msg_id.isEmpty()) out.insert(QStringLiteral("focus_msg_id"), focus_msg_id);
  return out;
}

QString sessionRouteKey(const SessionModel& session) {
  const QString peer = session.peer_id.trimmed();
  if (session.type.trimmed().toLower() == QLatin1String("private") && !peer.isEmpty()) {
    return QStringLiteral("private:%1:%2").arg(session.peer_type).arg(peer);
  }
  return QStringLiteral("session:") + session.session_id;
}

QString peerIdFromGroupKey(const QString& key) {
  const QString k = key.trimmed();
  if (!k.startsWith(QLatin1String("private:"))) return QString();
  const QStringList parts = k.split(u':');
  if (parts.size() < 3) return QString();
  return parts.mid(2).join(u':').trimmed();
}

std::optional<PeerMember> pickPeerMember(const Json& members, const QString& myUserId, qint64 wantedType) {
  if (!members.is_array()) return std::nullopt;
  std::optional<PeerMember> first;
  for (const Json& m : members) {
    if (!m.is_object()) continue;
    PeerMember p;
    p.member_id = trimmedText(jsonField(m, "member_id"));
    if (p.member_id.isEmpty() || p.member_id == myUserId.trimmed()) continue;
    p.member_type = readJsonInt(jsonField(m, "member_type"));
    p.nickname = trimmedText(jsonField(m, "nickname"));
    p.username = trimmedText(jsonField(m, "username"));
    if (wantedType > 0 && p.member_type == wantedType) return p;
    if (!first) first = p;
  }
  return first;
}

QStringList dedupeKeywords(const QStringList& keywords) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& k : keywords) {
    const QString t = k.trimmed();
    if (t.isEmpty()) continue;
    const QString folded = t.toCaseFolded();
    if (seen.contains(folded)) continue;
    seen.insert(folded);
    out.append(t);
  }
  return out;
}

int compareSessionsByPinAndTime(const SessionModel& a, const SessionModel& b) {
  if (a.is_pinned != b.is_pinned) return a.is_pinned ? -1 : 1;
  const qint64 ta = a.activityTime();
  const qint64 tb = b.activityTime();
  if (ta != tb) return ta > tb ? -1 : 1;
  return 0;
}

AccountInfoArguments AccountInfoArguments::read(const QVariantMap& arguments, const QVariantMap& parameters) {
  auto text = [&](const char* key, const QString& fallback = {}) {
    return readRouteStringArgument(arguments, QString::fromLatin1(key), parameters, fallback);
  };
  AccountInfoArguments out;
  out.groupKey = text("group_key").trimmed();
  out.sessionId = text("session_id").trimmed();
  if (!isAcceptableSessionId(out.sessionId)) out.sessionId.clear();
  out.title = text("title");
  // A missing peer type reads as 1, one that is not a number as 2.
  out.peerType = readJsonIntOr(Json(text("peer_type", QStringLiteral("1")).toStdString()), 2);
  out.peerId = text("peer_id").trimmed();
  out.peerIdGiven = !out.peerId.isEmpty();
  if (!out.peerIdGiven) out.peerId = peerIdFromGroupKey(out.groupKey);
  out.nickname = text("nickname").trimmed();
  out.username = text("username").trimmed();
  out.introduction = text("introduction").trimmed();
  out.avatarUrl = text("avatar_url").trimmed();
  return out;
}

std::optional<SessionModel> AccountInfoArguments::loadSession(const QList<SessionModel>& sessions) const {
  if (!sessionId.trimmed().isEmpty()) {
    for (const SessionModel& s : sessions) {
      if (s.session_id == sessionId.trimmed()) return s;
    }
  }
  if (!groupKey.trimmed().isEmpty()) {
    return firstInOrder(sessions, [&](const SessionModel& s) { return sessionRouteKey(s) == groupKey.trimmed(); });
  }
  if (!peerId.trimmed().isEmpty()) {
    return firstInOrder(sessions, [&](const SessionModel& s) {
      return s.type.trimmed().toLower() == QLatin1String("private") && s.peer_id.trimmed() == peerId.trimmed();
    });
  }
  return std::nullopt;
}

QString AccountInfoArguments::routeKey(const QList<SessionModel>& sessions) const {
  const QString peer = peerId.trimmed();
  if (!peer.isEmpty()) {
    if (groupKey.trimmed().startsWith(QLatin1String("private:"))) return groupKey.trimmed();
    return QStringLiteral("private:%1:%2").arg(peerType).arg(peer);
  }
  if (!groupKey.trimmed().isEmpty()) return groupKey;
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return QString();
  for (const SessionModel& s : sessions) {
    if (s.session_id == sid) return sessionRouteKey(s);
  }
  return QStringLiteral("session:") + sid;
}

}  // namespace nolu
