#pragma once

#include "core/json/Json.h"
#include "im/send/SessionActivities.h"
#include "sessions/records/SessionModel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace nolu {

// The first value of a key whose text is not blank: the arguments map
// first, then the route parameters; else the fallback.
QString readRouteStringArgument(const QVariantMap& arguments, const QString& key, const QVariantMap& parameters,
                                const QString& fallback = {});

// The members a group chat shows in its avatar before it has loaded its
// own: members with a non-blank member_id, at most 9.
QList<MentionMember> parseInitialGroupAvatarMembers(const QVariantMap& arguments);

// What the chat page is opened with ("/chat").
struct ChatSessionArguments {
  static constexpr int kMaxAvatarMembers = 9;

  QString session_id;
  QString title;
  QString type = QStringLiteral("private");  // "private" or "group"
  QList<MentionMember> initial_group_avatar_members;
  // A message to open the chat at (a search result) instead of its end;
  // empty: the end.
  QString focus_msg_id;

  // Reads them back when the chat controller is made.
  static ChatSessionArguments read(const QVariantMap& arguments, const QVariantMap& parameters);
  // The route parameters (texts) and the arguments map, which alone carries
  // the avatar members (only when there are any).
  QVariantMap toParameters() const;
  QVariantMap toArguments() const;
};

// "private:<peer type>:<peer id>" for a private session with a peer, else
// "session:<session id>".
QString sessionRouteKey(const SessionModel& session);
// The peer id of a "private:<type>:<id>" key (the id may hold ':'); empty
// for any other key.
QString peerIdFromGroupKey(const QString& key);

// The peer among a session detail's members: the first member other than
// the user with the wanted type (above 0), else the first other member.
struct PeerMember {
  QString member_id;
  qint64 member_type = 0;
  QString nickname;
  QString username;
  bool operator==(const PeerMember&) const = default;
};
std::optional<PeerMember> pickPeerMember(const Json& members, const QString& myUserId, qint64 wantedType);

// The distinct non-blank keywords (trimmed, compared case-insensitively),
// first spelling and order kept.
QStringList dedupeKeywords(const QStringList& keywords);

// Pinned first, then the newer of updated_at and last_message_time; equal
// sessions compare equal. Negative: a before b.
int compareSessionsByPinAndTime(const SessionModel& a, const SessionModel& b);

// The account info page's arguments and the session they denote.
struct AccountInfoArguments {
  QString groupKey;
  QString sessionId;
  QString title;
  qint64 peerType = 1;  // 1 user, 2 agent
  QString peerId;
  bool peerIdGiven = false;
  QString nickname;
  QString username;
  QString introduction;
  QString avatarUrl;

  static AccountInfoArguments read(const QVariantMap& arguments, const QVariantMap& parameters);
  // By session id, else by group key (the first in session order), else
  // the private sessions with the peer (likewise).
  std::optional<SessionModel> loadSession(const QList<SessionModel>& sessions) const;
  // The key of the peer's conversations.
  QString routeKey(const QList<SessionModel>& sessions) const;
};

}  // namespace nolu
