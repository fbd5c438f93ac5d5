#pragma once

#include "chat/ChatPage.h"
#include "chat/ChatServices.h"
#include "core/json/Json.h"
#include "sessions/records/SessionModel.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace nolu {

class SessionList;

// What the names of one chat read: the session list, the directories (null
// when there are none) and the controller's current fields.
struct ChatNamesDeps {
  SessionList& sessions;
  ChatFriendDirectory& friends;
  ChatAgentDirectory& agents;
  ChatPage& page;
};

// The names and avatars the chat shows: the user, the peer of a private
// chat, group members, agents and senders, and the chat's title. Computed on
// demand from the signed-in user, the controller's fields, the agent and
// friend directories (when there are any) and the session list.
class ChatNamesCtrl {
 public:
  explicit ChatNamesCtrl(ChatNamesDeps deps) : d_(std::move(deps)) {}

  QString selfDisplayName() const;
  QString memberDisplayName(const Json& member) const;
  QString memberUsername(const Json& member) const;
  QString usernameOf(const QString& userId) const;
  QString nicknameOf(const QString& userId, const Json* member = nullptr) const;
  QString remarkNameOf(const QString& userId) const;
  QString senderDisplayName(bool isGroup, bool isOwn, const QString& senderId, qint64 senderType) const;
  QString senderAvatarUrl(bool isGroup, bool isOwn, const QString& senderId, qint64 senderType) const;
  QString peerDisplayName() const;
  QString peerDisplayNameOrDefault() const;
  QString storedPrivateTitle() const;
  QString sessionTitle() const;
  QString headerTitle() const;
  std::optional<QString> mentionNameOf(const QString& userId) const;
  QStringList mentionAliasesOf(const QString& userId) const;
  // An agent's name: its member nickname or directory name; for the agent
  // peer of a private chat the session's peer name or stored title; else
  // "Agent " and its id.
  QString agentDisplayName(const QString& agentId) const;

 private:
  QString friendDisplayName(const QString& id) const;
  QString ownId() const { return d_.page.ownId(); }
  const Json* findHumanMember(const QString& id) const { return d_.page.findHumanMember(id); }
  std::optional<SessionModel> sessionRecord() const;
  ChatNamesDeps d_;
};

QString senderAvatarSeed(const QString& ownId, bool isOwn, const QString& senderId, qint64 senderType);

}  // namespace nolu
