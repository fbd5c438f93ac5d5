#pragma once

#include "chat/menu/ChatMenuActions.h"
#include "sessions/actions/SessionActionsClient.h"

#include <QCoroTask>
#include <memory>

namespace nolu::test {

// A chat menu over a session's REST client whose local steps do nothing, no
// question asked (every one answered yes) and no favourites or webhooks; a
// test sets the steps it watches.
inline ChatMenuDeps quietChatMenuDeps(const QString& sessionId, std::shared_ptr<SessionActionsClient> actions) {
  return ChatMenuDeps{
      .sessionId = sessionId,
      .actions = std::move(actions),
      .favorites = nullptr,
      .sessionType = [] { return QStringLiteral("private"); },
      .sessionTitle = [] { return QString(); },
      .myRole = [] { return 0; },
      .isMuted = [](const QString&) { return false; },
      .applyMuted = [](QString, bool) -> QCoro::Task<> { co_return; },
      .updateTitle = [](QString, QString, QString) -> QCoro::Task<> { co_return; },
      .forceSessionSync = []() -> QCoro::Task<> { co_return; },
      .afterDissolve = []() -> QCoro::Task<> { co_return; },
      .afterConvert = []() -> QCoro::Task<> { co_return; },
      .clearHistory = []() -> QCoro::Task<> { co_return; },
      .favoritesChanged = [] {},
      .toast = [](const QString&, bool) {},
      .confirm = [](QString, QString, QString, bool) -> QCoro::Task<bool> { co_return true; },
      .goBack = [] {},
      .manageWebhooks = std::nullopt,
      .group =
          {
              .memberCount = [] { return 0; },
              .openGroupMembers = [] {},
              .promptGroupNickname = [] {},
              .openRuntimeSettings = [] {},
              .openGroupQr = [] {},
              .openGroupReport = [] {},
              .copyText = [](const QString&) {},
          },
  };
}

}  // namespace nolu::test
