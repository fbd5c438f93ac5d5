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

  // The page: what it was asked is recorded in the fixture.
  class Host final : public ConversationListHost {
   public:
    explicit Host(ConversationListFixture& f) : f_(f) {}
    void openChat(const ChatSessionArguments& arguments) override { f_.opened_.append(arguments); }
    void showErrorToast(const QString& message) override { f_.toasts_.append(message); }
    QCoro::Task<bool> confirm(QString, QString message, QString) override {
      f_.confirmTexts_.append(message);
      co_return f_.confirmAnswer_;
    }
    QCoro::Task<> openQuickSetup() override {
      ++f_.quickSetups_;
      co_return;
    }
    bool isConversationsTabActive() const override { return f_.tabActive_; }

   private:
    ConversationListFixture& f_;
  };
  // The chats' drafts: drafts_ by session id.
  class Drafts final : public ConversationDraftSource {
   public:
    explicit Drafts(const QHash<QString, QString>& drafts) : drafts_(drafts) {}
    bool hasDraft(const QString& sessionId) const override { return drafts_.contains(sessionId); }
    QString draftText(const QString& sessionId) const override { return drafts_.value(sessionId); }

   private:
    const QHash<QString, QString>& drafts_;
  };

  ConversationListDeps listDeps() {
    return ConversationListDeps{
        .messaging = im_->features(),
        .clock = clock_,
        .translations = Translations::app(),
        .db = db_,
        .host = std::make_shared<Host>(*this),
        .drafts = std::make_shared<Drafts>(drafts_),
        .currentUserId = [this] { return user_; },
        .sessionService = *service_,
        .findDirectory = [this] { return directory_; },
        .hasDelegatedCall = [](const QString&) { return false; },
    };
  }

  void makeController() {
    controller_ = std::make_unique<ConversationListController>(listDeps());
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
  int quickSetups_ = 0;
  QHash<QString, QString> drafts_;
};

}  // namespace nolu::testing
