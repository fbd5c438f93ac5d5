#pragma once
// Neighbours of the social screens for tests that build them on their own:
// the contacts tab's (a messaging core over a store in a temporary folder, a
// session service that reaches no server, callbacks that do nothing unless a
// test sets them) and a friend service that toasts nothing.
#include "chat/ChatServices.h"
#include "core/i18n/Translations.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/PlainMessagingDeps.h"
#include "im/TestImSignIn.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"
#include "social/contacts/ContactsController.h"
#include "social/friends/FriendService.h"
#include "social/profile/AccountInfoController.h"

#include <QTemporaryDir>
#include <memory>

namespace nolu::test {

inline FriendServiceDeps quietFriendDeps() {
  return {.toast = [](const QString&, bool) {}};
}

// An agent directory with no agents.
class NoAgents : public ChatAgentDirectory {
 public:
  QList<AgentModel> ownAgents() const override { return {}; }
  QList<AgentModel> sharedAgents() const override { return {}; }
  void loadAgents() override {}
};

// The profile page's neighbours over a session service and a friend
// service; the rest do nothing (no agents, no chats, nothing confirmed).
inline AccountInfoDeps quietAccountInfoDeps(SessionService& sessions, FriendService& friends) {
  return AccountInfoDeps{
      .sessionService = sessions,
      .friends = friends,
      .texts = Translations::app(),
      .currentUserId = [] { return QString(); },
      .openChat = [](const ChatSessionArguments&) {},
      .ownAgents = [] { return QList<AgentModel>(); },
      .sharedAgents = [] { return QList<AgentModel>(); },
      .agentsLoaded = [] { return true; },
      .loadAgents = []() -> QCoro::Task<> { co_return; },
      .openPrivateChatWithPeer = [](QString, QString, qint64) -> QCoro::Task<QString> { co_return QString(); },
      .forceSessionSync = []() -> QCoro::Task<> { co_return; },
      .toast = [](const QString&, bool) {},
      .confirmDestructive = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; },
      .navigate = [](const QString&, const QVariantMap&, const QVariantMap&) {},
      .copyToClipboard = [](const QString&) {},
      .forwardTargets = [] { return QList<ProfileForwardTarget>{}; },
      .sendChatMessage = [](const QString&, const QString&, const Json&) {},
      .setSessionPinned = [](QString, bool) -> QCoro::Task<bool> { co_return false; },
      .setSessionMuted = [](QString, bool) -> QCoro::Task<bool> { co_return false; },
      .favoriteIds = []() -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; },
      .setFavorite = [](QString, bool) -> QCoro::Task<bool> { co_return false; },
      .favoritesChanged = [] {},
      .showRemarkDialog = [](QObject*, const QString&) {},
  };
}

struct ContactsTestNeighbours {
  explicit ContactsTestNeighbours(Clock& clock)
      : im(assembleImService(test::signedOutLink(), plainMessagingDeps(db, clock, nullptr, &frames))),
        sessions(clock) {}

  ContactsDeps deps() {
    return ContactsDeps{
        .sessions = im->features().sessions,
        .sessionService = sessions,
        .openChat = [](const ChatSessionArguments&) {},
        .openPrivateChatWithPeer = [](QString, QString, qint64) -> QCoro::Task<QString> { co_return QString(); },
        .forceSessionSync = []() -> QCoro::Task<> { co_return; },
        .toast = [](const QString&, bool) {},
        .confirmDestructive = [](QString, QString) -> QCoro::Task<bool> { co_return false; },
        .navigate = [](const QString&, const QVariantMap&, const QVariantMap&) {},
        .scanUserQr = []() -> QCoro::Task<> { co_return; },
        .showAddFriendDialog = [] {},
        .showCreateGroupDialog = [] {},
    };
  }

  QTemporaryDir dir;
  LocalDb db{LocalDbDeps{dir.path()}};
  FrameScheduler frames{FrameScheduler::Mode::Manual};
  std::unique_ptr<ImService> im;
  SessionService sessions;
};

}  // namespace nolu::test
