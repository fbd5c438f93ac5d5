// Drafts of the composer: the text and the reply target survive closing the
// chat and restarting (a new assembly over the same store and preference
// file), the draft index lists them, and a reply target that is not loaded
// yet waits for the window without a per-frame loop.
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/platform/JsonFilePreferenceStore.h"

#include "ChatTestFixture.h"

namespace nolu::test {
namespace {

// Types into the composer of an open chat and checks what reaches the preference file and the
// draft index. The draft memory and the index are process-wide, so the fixture empties them around
// each test, and again in a restart, after which a draft can come only from the file. Debounced
// writes run on the fixture's clock: a test advances it to see them, or leaves the chat, which
// writes without the pause.
class DraftPersistenceTest : public ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatDraftMemory::app().clear();
    ChatDraftIndex::app().reset();
    ChatEndToEnd::SetUp();
    openPrefs();
    connectLink();
  }

  void TearDown() override {
    ChatEndToEnd::TearDown();
    ChatDraftMemory::app().clear();
    ChatDraftIndex::app().reset();
  }

  void openPrefs() {
    // The new store is built before the assignment destroys the old one. prefs_ only borrows, so
    // it has to be pointed at the new store straight after.
    store_ = std::make_unique<JsonFilePreferenceStore>(dir_.filePath(QStringLiteral("preferences.json")));
    prefs_ = store_.get();
  }

  // A new process: no draft memory, a fresh index, a new assembly and
  // preference store over the same files.
  void restart() {
    // Closing comes first, while the old store and index are in place, so a pending draft still
    // reaches the file.
    closeChat();
    ChatDraftMemory::app().clear();
    ChatDraftIndex::app().reset();
    startClient();
    openPrefs();
    connectLink();
  }

  // Replaces the whole text rather than adding to it: typing "h" and then "he" leaves "he", with
  // the caret at the end.
  static void type(ChatCtrl& chat, const QString& text) {
    chat.composer().setValueFromEditor(EditingValue::caretAtEnd(text));
  }

  std::unique_ptr<JsonFilePreferenceStore> store_;
};

TEST_F(DraftPersistenceTest, TextAndReplySurviveClosingTheChatAndARestart) {
  const Json question = msg().postMessage(session_, bob_, 1, QStringLiteral("lunch?"));
  const QString questionId = text(question["msg_id"]);
  {
    ChatCtrl& chat = openChat(session_);
    loadWindow();
    ASSERT_TRUE(chat.composer().replyTo(questionId));
    type(chat, QStringLiteral("yes, at noon "));
    // Left before the debounce ran: the close writes at once.
  }
  closeChat();
  const QString key = chatDraftKey(alice_, session_);
  EXPECT_EQ(store_->getString(key), QStringLiteral("yes, at noon "));
  EXPECT_EQ(store_->getString(key + QStringLiteral("_reply")), questionId);
  EXPECT_TRUE(ChatDraftIndex::app().hasDraft(session_));

  restart();
  // The draft is in the file, but a fresh index knows nothing of it until loadForUser reads the
  // store.
  EXPECT_FALSE(ChatDraftIndex::app().hasDraft(session_));
  ChatDraftIndex::app().loadForUser(store_.get(), alice_);
  EXPECT_TRUE(ChatDraftIndex::app().hasDraft(session_));

  ChatCtrl& chat = openChat(session_);
  // The text is back before the window loads; the reply has to wait for the message it points to.
  EXPECT_EQ(chat.composer().text(), QStringLiteral("yes, at noon "));
  loadWindow();
  ASSERT_TRUE(chat.composer().hasReplyTarget());
  EXPECT_EQ(chat.composer().replyTarget()->msg_id, questionId);
  EXPECT_EQ(chat.composer().replyPreview(), QStringLiteral("lunch?"));

  // Sending clears every trace of the draft.
  ASSERT_TRUE(chat.composer().submit());
  EXPECT_FALSE(store_->contains(key));
  EXPECT_FALSE(store_->contains(key + QStringLiteral("_reply")));
  EXPECT_FALSE(ChatDraftIndex::app().hasDraft(session_));
}

TEST_F(DraftPersistenceTest, TypingWritesOncePerPauseAndBlankTextIsNotIndexed) {
  ChatCtrl& chat = openChat(session_);
  const QString key = chatDraftKey(alice_, session_);
  type(chat, QStringLiteral("h"));
  type(chat, QStringLiteral("he"));
  EXPECT_FALSE(store_->contains(key));
  clock_.advance(ChatComposerCtrl::kDraftDebounceMs);
  EXPECT_EQ(store_->getString(key), QStringLiteral("he"));
  EXPECT_TRUE(ChatDraftIndex::app().hasDraft(session_));

  // Three spaces are stored as typed but drop the session from the index, which held it for "he".
  type(chat, QStringLiteral("   "));
  clock_.advance(ChatComposerCtrl::kDraftDebounceMs);
  EXPECT_EQ(store_->getString(key), QStringLiteral("   "));
  EXPECT_FALSE(ChatDraftIndex::app().hasDraft(session_));
}

// Back leaves the chat with the text written at once, not after the pause.
TEST_F(DraftPersistenceTest, BackWritesThePendingDraftAtOnce) {
  ChatCtrl& chat = openChat(session_);
  const QString key = chatDraftKey(alice_, session_);
  type(chat, QStringLiteral("half a thought"));
  // The clock stands still in this test, so the text found after goBack cannot come from the
  // debounce.
  EXPECT_FALSE(store_->contains(key));
  chat.goBack();
  EXPECT_EQ(store_->getString(key), QStringLiteral("half a thought"));
}

TEST_F(DraftPersistenceTest, AReplyTargetOutsideTheWindowWaitsForItAndIsGivenUpWithTheChat) {
  const Json question = msg().postMessage(session_, bob_, 1, QStringLiteral("later?"));
  const QString questionId = text(question["msg_id"]);
  // Put straight into the store, so the chat opens with a saved id and no loaded message behind
  // it.
  store_->setString(chatReplyDraftKey(alice_, session_), questionId);

  ChatCtrl& chat = openChat(session_);
  EXPECT_EQ(chat.composer().pendingReplyId(), questionId);
  EXPECT_FALSE(chat.composer().hasReplyTarget());
  for (int i = 0; i < 5; ++i) frames_.pumpFrame();  // frames alone change nothing
  EXPECT_FALSE(chat.composer().hasReplyTarget());
  loadWindow();
  EXPECT_TRUE(chat.composer().hasReplyTarget());
  EXPECT_FALSE(chat.composer().pendingReplyId());

  closeChat();
  store_->setString(chatReplyDraftKey(alice_, session_), QStringLiteral("424242"));
  // With the draft memory emptied, the reopened chat has to take the id from the store, not from
  // what the first chat left behind.
  ChatDraftMemory::app().clear();
  ChatCtrl& again = openChat(session_);
  EXPECT_EQ(again.composer().pendingReplyId(), QStringLiteral("424242"));
  // No window was loaded for this chat, so the id is still pending when the composer closes, and
  // closing drops it.
  again.composer().close();
  EXPECT_FALSE(again.composer().pendingReplyId());
}

// Of the u1 entries only s1 and s6 count: s2 is blank, s3 holds a reply id and s5 a number.
// Finding s6 shows that the number does not end the load.
TEST(DraftIndexTest, LoadsTheUsersTextDraftsAndSkipsAValueThatIsNotText) {
  QTemporaryDir dir;
  JsonFilePreferenceStore store(dir.filePath(QStringLiteral("p.json")));
  store.setString(QStringLiteral("chat_draft_u1_s1"), QStringLiteral("a word"));
  store.setString(QStringLiteral("chat_draft_u1_s2"), QStringLiteral("   "));
  store.setString(QStringLiteral("chat_draft_u1_s3_reply"), QStringLiteral("99"));
  store.setInt(QStringLiteral("chat_draft_u1_s5"), 7);
  store.setString(QStringLiteral("chat_draft_u1_s6"), QStringLiteral("after the odd one"));
  store.setString(QStringLiteral("chat_draft_u2_s4"), QStringLiteral("someone else"));

  ChatDraftIndex index;
  index.loadForUser(&store, QStringLiteral("u1"));
  EXPECT_EQ(index.sessionIds(), (QSet<QString>{QStringLiteral("s1"), QStringLiteral("s6")}));
  EXPECT_EQ(index.revision(), 1);

  index.loadForUser(&store, QStringLiteral("u2"));
  EXPECT_EQ(index.sessionIds(), QSet<QString>{QStringLiteral("s4")});
  EXPECT_EQ(index.revision(), 2);

  // A load replaces the set even when the user has no drafts: s4 is gone and the revision still
  // goes from 2 to 3.
  index.loadForUser(&store, QStringLiteral("nobody"));
  EXPECT_TRUE(index.sessionIds().isEmpty());
  EXPECT_EQ(index.revision(), 3);
}

}  // namespace
}  // namespace nolu::test
