#pragma once
// The list controller over the session-sync fixture: an ImService with its
// features on a temporary store, the development back end and a manual
// clock; navigation, toasts and confirmations are recorded.
#include "conversations/ConversationListController.h"
#include "core/i18n/Translations.h"
#include "im/SessionSyncTestFixture.h"

#include <QStringList>
#include <memory>

namespace nolu::testing {

class ConversationListFixture : public SessionSyncFixture {
 protected:
  void SetUp() override {
    SessionSyncFixture::SetUp();
    makeController();
  }
  void TearDown() override {
    controller_.reset();
    SessionSyncFixture::TearDown();
  }

  void makeController() {
    ConversationListDeps deps{im_->features(), clock_, Translations::app()};
    deps.findSessionService = [this] { return serviceRegistered_ ? service_.get() : nullptr; };
    deps.db = &db_;
    deps.findDirectory = [this] { return directory_; };
    deps.currentUserId = [this] { return user_; };
    deps.isConversationsTabActive = [this] { return tabActive_; };
    deps.openChat = [this](const ChatSessionArguments& args) { opened_.append(args); };
    deps.showErrorToast = [this](const QString& text) { toasts_.append(text); };
    deps.confirm = [this](QString title, QString message, QString label) -> QCoro::Task<bool> {
      confirmTexts_.append(message);
      Q_UNUSED(title);
      Q_UNUSED(label);
      co_return confirmAnswer_;
    };
    controller_ = std::make_unique<ConversationListController>(std::move(deps));
    controller_->onInit();
  }

  static SessionModel session(const QString& id, qint64 activity, qint64 unread = 0) {
    SessionModel s;
    s.session_id = id;
    s.title = id;
    s.type = QStringLiteral("group");
    s.updated_at = activity;
    s.unread_count = unread;
    return s;
  }
  static SessionModel privateWith(const QString& id, const QString& peer, qint64 peerType, qint64 activity,
                                  qint64 unread = 0) {
    SessionModel s = session(id, activity, unread);
    s.type = QStringLiteral("private");
    s.peer_id = peer;
    s.peer_type = peerType;
    return s;
  }

  QStringList shownKeys() const {
    QStringList keys;
    for (const ConversationRow& row : controller_->rows()) keys.append(row.key);
    return keys;
  }
  const ConversationRow* shownRow(const QString& key) const {
    for (const ConversationRow& row : controller_->rows()) {
      if (row.key == key) return &row;
    }
    return nullptr;
  }

  std::unique_ptr<ConversationListController> controller_;
  ConversationDirectory* directory_ = nullptr;
  bool tabActive_ = true;
  bool confirmAnswer_ = true;
  QList<ChatSessionArguments> opened_;
  QStringList toasts_;
  QStringList confirmTexts_;
};

}  // namespace nolu::testing
