#pragma once

#include "core/Liveness.h"
#include "core/wiring/Callback.h"

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

namespace nolu {

class GroupQrService;

struct GroupInviteDeps {
  // Opens the group's chat over this page.
  Callback<void(const QString& sessionId, const QString& title)> openGroupChat;
};

// "/group-invite": the group behind an invite code, and joining it (or
// entering it when I am a member). What the page acts on is what the server
// resolved: the values the opener passed only fill the card while the code
// resolves, so a failed resolve shows its error and a link's "member" mark
// never opens a chat by itself.
class GroupInviteController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the invite page's binding")
  Q_PROPERTY(QString groupName READ groupName NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(QString ownerNickname READ ownerNickname NOTIFY changed)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
  Q_PROPERTY(bool isMember READ isMember NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool joining READ joining NOTIFY changed)
  Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
  Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
  // The error view in place of the card.
  Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
  // The server resolved the code: the button may act.
  Q_PROPERTY(bool resolved READ resolved NOTIFY changed)

 public:
  GroupInviteController(GroupQrService* service, GroupInviteDeps deps, QObject* parent = nullptr);

  // The six route keys, from the arguments, else from the query; then the
  // resolve (none without a code).
  void onInit(const QVariantMap& arguments, const QVariantMap& query);

  QString code() const { return code_; }
  QString sessionId() const { return sessionId_; }
  QString groupName() const { return groupName_; }
  QString displayName() const;
  QString ownerNickname() const { return ownerNickname_; }
  int memberCount() const { return memberCount_; }
  bool isMember() const { return isMember_; }
  bool loading() const { return loading_; }
  bool joining() const { return joining_; }
  QString loadError() const { return loadError_; }
  QString actionError() const { return actionError_; }
  bool showsError() const { return !loadError_.isEmpty(); }
  bool resolved() const { return resolved_; }

  Q_INVOKABLE void retry() { resolve(); }
  Q_INVOKABLE void joinOrEnter() { runJoinOrEnter(); }
  QCoro::Task<> resolve();
  QCoro::Task<> runJoinOrEnter();

 Q_SIGNALS:
  void changed();

 private:
  QPointer<GroupQrService> service_;
  GroupInviteDeps deps_;
  QString code_, sessionId_, groupName_, ownerNickname_;
  int memberCount_ = 0;
  bool isMember_ = false;
  bool resolved_ = false;
  bool loading_ = false;
  bool joining_ = false;
  QString loadError_, actionError_;
  AliveFlag alive_;
};

}  // namespace nolu
