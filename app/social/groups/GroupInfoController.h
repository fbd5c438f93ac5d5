#pragma once

#include "core/Liveness.h"
#include "core/json/Json.h"
#include "core/wiring/Callback.h"
#include "core/wiring/Ref.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>

namespace nolu {

class ChatAgentDirectory;
class FriendService;
struct SessionDetailResult;

// One member of a session detail.
struct GroupInfoMember {
  QString memberId;
  int memberType = 0;  // 1 a person, 2 an agent
  int role = 0;
  QString nickname;
};
// The detail's member list; not a list: none; entries without an id or
// that are no maps are left out.
QList<GroupInfoMember> parseGroupInfoMembers(const Json& members);

struct GroupInfoDeps {
  Callback<QCoro::Task<SessionDetailResult>(QString sessionId)> fetchDetail;
  Ref<FriendService> friends;
  Ref<ChatAgentDirectory> agents;
  // Me: my id, nickname, username and avatar.
  Callback<QString()> myId;
  Callback<QString()> myNickname;
  Callback<QString()> myUsername;
  Callback<QString()> myAvatarUrl;
  // The session list's title of the group (empty when unknown).
  Callback<QString(const QString& sessionId)> sessionTitle;
  Callback<void(const QString& route, const QVariantMap& arguments, const QVariantMap& query)> navigate;
};

// "/group-info": a group's name, member count and members, each named as
// this user knows them (me, a friend, an agent); a person's row opens
// their profile. It changes nothing on the server.
class GroupInfoController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the group info page's binding")
  Q_PROPERTY(QString sessionId READ sessionId NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  // [{memberId, memberType, role, name, username, avatarUrl, isFriend, isMe, subtitle}]
  Q_PROPERTY(QVariantList members READ members NOTIFY changed)
  // The header's mosaic: the first nine rows as the avatar's members
  // ({member_id, member_type, display_name, avatar_url}).
  Q_PROPERTY(QVariantList avatarMembers READ avatarMembers NOTIFY changed)

 public:
  GroupInfoController(GroupInfoDeps deps, QObject* parent = nullptr);

  void onInit(const QVariantMap& arguments, const QVariantMap& query);
  QString sessionId() const { return sessionId_; }
  QString title() const { return title_; }
  bool loading() const { return loading_; }
  QString error() const { return error_; }
  QVariantList members() const { return rows_; }
  QVariantList avatarMembers() const;

  Q_INVOKABLE void retry() { load(); }
  Q_INVOKABLE void openMemberProfile(int index);
  QCoro::Task<> load();
  QVariantMap buildEntry(const GroupInfoMember& member) const;

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();

  GroupInfoDeps deps_;
  QPointer<FriendService> friends_;
  QPointer<ChatAgentDirectory> agents_;
  QString sessionId_, title_, error_;
  bool loading_ = false;
  QList<GroupInfoMember> members_;
  QVariantList rows_;
  AliveFlag alive_;
};

}  // namespace nolu
