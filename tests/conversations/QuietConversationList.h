#pragma once

// A conversation list with quiet neighbours: a page that opens nothing and
// asks nothing (confirms), no drafts, no directory, no calls; the session
// service only where one is given.
#include "conversations/ConversationListController.h"
#include "core/i18n/Translations.h"

namespace nolu::test {

struct QuietConversationListHost final : ConversationListHost {
  void openChat(const ChatSessionArguments&) override {}
  void showErrorToast(const QString&) override {}
  QCoro::Task<bool> confirm(QString, QString, QString) override { co_return true; }
  QCoro::Task<> openQuickSetup() override { co_return; }
  bool isConversationsTabActive() const override { return true; }
};

struct NoConversationDrafts final : ConversationDraftSource {
  bool hasDraft(const QString&) const override { return false; }
  QString draftText(const QString&) const override { return {}; }
};

inline ConversationListDeps quietConversationListDeps(Messaging& messaging, Clock& clock, LocalDb& db, QString userId,
                                                      SessionService& sessions) {
  return ConversationListDeps{
      .messaging = messaging,
      .clock = clock,
      .translations = Translations::app(),
      .db = db,
      .host = std::make_shared<QuietConversationListHost>(),
      .drafts = std::make_shared<NoConversationDrafts>(),
      .currentUserId = [userId] { return userId; },
      .sessionService = sessions,
      .findDirectory = [] { return static_cast<ConversationDirectory*>(nullptr); },
      .hasDelegatedCall = [](const QString&) { return false; },
  };
}

}  // namespace nolu::test
