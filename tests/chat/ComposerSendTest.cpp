// The composer's send road over the real assembly and the development back
// end: what a send carries (mentions as ids, reply, visible-to), the edit
// queue around an input-method composition, the guards, and the limits.
#include "chat/ChatNamesCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "core/i18n/Translations.h"

#include "ChatTestFixture.h"
#include "im/LinkRoundTrip.h"

namespace nolu::test {
namespace {

// Drives the composer controller without a scene: tests hand it whole editor values, with a flag
// for an open composition, and then submit or pass it keys. What went out is read from the
// payloads the server received and, for a refused message, also from the stored rows. Sends are
// spaced on the manual clock, which openGroup moves ahead and which tests that try a further send
// move themselves. Where a test must show that nothing more was sent, it first waits for the
// client's frames to arrive.
class ComposerSendTest : public ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    connectLink();
    group_ = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Team"));
    ASSERT_FALSE(group_.isEmpty());
  }

  ChatCtrl& openGroup() {
    ChatCtrl& chat = openChat(group_, QStringLiteral("group"), QStringLiteral("Team"));
    // The detail chain hands results on after a pause on the manual clock.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          clock_.advance(50);
          frames_.pumpFrame();
          return chat.groupMembers().size() == 3;
        },
        kWaitMs));
    clock_.advance(ChatComposerCtrl::kSendIntervalMs);
    return chat;
  }

  static void type(ChatCtrl& chat, const QString& text, bool composing = false) {
    // Each call replaces the whole text and puts the caret at its end, so callers pass the full
    // text and not just what was added. The caret's place matters because a mention query is read
    // from the text around it.
    EditingValue v = EditingValue::caretAtEnd(text);
    v.composing = composing;
    chat.composer().setValueFromEditor(v);
  }

  // The send_msg payloads the server received.
  std::vector<Json> sentPayloads() {
    std::vector<Json> out;
    for (const Json& f : sendFrames()) out.push_back(f["payload"]);
    return out;
  }

  bool waitForSends(std::size_t n) {
    // True from n sends on, so it does not rule out extra ones; tests that need an exact number
    // count again afterwards.
    return QTest::qWaitFor([&] { return sendFrames().size() >= n; }, kWaitMs);
  }

  QString group_;
};

TEST_F(ComposerSendTest, AMentionPickedDuringACompositionGoesOutAsItsIdOnceAndKeepsTheComposedText) {
  ChatCtrl& chat = openGroup();
  ChatComposerCtrl& composer = chat.composer();
  ChatMentionCtrl& mention = chat.mention();

  type(chat, QStringLiteral("hi @ca"));
  ASSERT_TRUE(mention.pickerVisible());
  // The query "ca" leaves carol alone, so picking the highlighted entry can only mean her.
  ASSERT_EQ(mention.candidates().size(), 1u);

  // A composition opens after the query; the pick waits for it.
  type(chat, QStringLiteral("hi @ca"), true);
  // The pick reports success although it is only queued: one edit is pending and the text has not
  // changed.
  ASSERT_TRUE(mention.pickHighlighted());
  EXPECT_EQ(composer.pendingEditCount(), 1);
  EXPECT_EQ(composer.text(), QStringLiteral("hi @ca"));
  EXPECT_FALSE(composer.submit()) << "no send while composing";

  // The composition commits at the caret; the queued pick then runs.
  type(chat, QStringLiteral("hi @ca你好"));
  // The queued pick works on the text it finds when it runs. It replaces "@ca" with "@carol " and
  // leaves the characters committed behind the query, so nothing composed is lost.
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer.pendingEditCount() == 0; }, kWaitMs));
  EXPECT_EQ(composer.text(), QStringLiteral("hi @carol 你好"));

  ASSERT_TRUE(composer.submit());
  ASSERT_TRUE(waitForSends(1));
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  const auto sent = sentPayloads();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(text(sent[0]["content"]), QStringLiteral("hi @") + carol_ + QStringLiteral(" 你好"));
  EXPECT_EQ(sent[0]["extra"]["mention_user_ids"], Json::array({carol_.toLongLong()}));
  EXPECT_EQ(composer.text(), QString());
  // The record of picked mentions goes with the text, so the next message does not carry an old
  // one.
  EXPECT_TRUE(mention.insertedMentions().isEmpty());
}

// The reply bar shows the quoted message as the list does: mentions by name.
TEST_F(ComposerSendTest, TheReplyBarWritesMentionsOutAsNames) {
  ChatCtrl& chat = openGroup();
  const auto name = chat.names().mentionNameOf(bob_);
  ASSERT_TRUE(name.has_value());
  MessageModel target;
  target.msg_id = QStringLiteral("m-1");
  target.session_id = group_;
  target.sender_id = carol_;
  target.sender_type = 1;
  target.content = QStringLiteral("@") + bob_ + QStringLiteral(" are you **there**?");
  chat.composer().setReplyTarget(target);
  // The id after "@" becomes the member's name and the bold marks are dropped, so "**there**"
  // reads "there".
  EXPECT_EQ(chat.composer().replyPreview(), QStringLiteral("@") + *name + QStringLiteral(" are you there?"));
}

TEST_F(ComposerSendTest, OnlyAnAtAtAWordStartMentionsAMember) {
  ChatCtrl& chat = openGroup();
  // A member's name typed by hand after "@" counts; an address does not.
  type(chat, QStringLiteral("ask @bob, mail x@") + carol_ + QStringLiteral(".com or a@bob."));
  EXPECT_FALSE(chat.mention().pickerVisible());
  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(waitForSends(1));
  const Json payload = sentPayloads()[0];
  // Only the first "@" starts a word, and the comma ends its name. The ones in "x@" and "a@"
  // follow a letter, so neither carol's id nor the second "bob" counts.
  EXPECT_EQ(payload["extra"]["mention_user_ids"], Json::array({bob_.toLongLong()})) << payload.dump();
}

// Escape closes the picker for good: member news that arrives afterwards (a
// profile fetched for the list, the list itself again) leaves it closed,
// while with the picker open it only refreshes the candidates. Typing on
// brings it back.
TEST_F(ComposerSendTest, AMentionPickerClosedWithEscapeStaysClosedWhenMemberNewsArrives) {
  ChatCtrl& chat = openGroup();
  type(chat, QStringLiteral("hi @"));
  ASSERT_TRUE(chat.mention().pickerVisible());
  // Raising the signal by hand stands for news that changes no member, so the picker's state is
  // all that can differ.
  Q_EMIT chat.groupMembersChanged();
  EXPECT_TRUE(chat.mention().pickerVisible()) << "the news closed an open picker";

  // Each call closes one layer. The picker takes the first; with nothing left to close, the next
  // one reports that the composer should let go.
  EXPECT_EQ(chat.closeInnermost(true), ChatCtrl::EscapeClosed);
  ASSERT_FALSE(chat.mention().pickerVisible());
  Q_EMIT chat.groupMembersChanged();
  // The same news again through the setter, as both ways in must respect the closed picker.
  chat.setGroupMembers(chat.groupMembers());
  EXPECT_FALSE(chat.mention().pickerVisible()) << "member news reopened a picker the user closed";
  // The next Escape goes on to the composer.
  EXPECT_EQ(chat.closeInnermost(true), ChatCtrl::EscapeReleaseComposer);

  type(chat, QStringLiteral("hi @c"));
  EXPECT_TRUE(chat.mention().pickerVisible());
}

TEST_F(ComposerSendTest, AllMembersPickKeepsItsNameAndSendsMentionAll) {
  ChatCtrl& chat = openGroup();
  type(chat, QStringLiteral("@al"));
  ASSERT_TRUE(chat.mention().pickerVisible());
  // The query "al" puts the entry for everyone first, although the name it inserts is a Chinese
  // one.
  EXPECT_EQ(chat.mention().candidateRows().first().toMap().value("kind").toString(), QStringLiteral("all"));
  ASSERT_TRUE(chat.mention().pickHighlighted());
  EXPECT_EQ(chat.composer().text(), QStringLiteral("@所有人 "));
  ASSERT_TRUE(chat.composer().submit());
  ASSERT_TRUE(waitForSends(1));
  const Json payload = sentPayloads()[0];
  // The space that the pick adds after the name is trimmed when the message is sent. The name
  // itself stays, since everyone has no single id to put there.
  EXPECT_EQ(text(payload["content"]), QStringLiteral("@所有人"));
  EXPECT_EQ(payload["extra"]["mention_all"], true);
  // The id list is left out altogether, not sent empty.
  EXPECT_FALSE(payload["extra"].contains("mention_user_ids"));
}

TEST_F(ComposerSendTest, ReplyAndVisibleToGoWithTheMessageAndSurviveRefusedAndFailedSends) {
  const Json question = msg().postMessage(group_, bob_, 1, QStringLiteral("which one?"));
  const QString questionId = text(question["msg_id"]);
  ChatCtrl& chat = openGroup();
  loadWindow();
  ChatComposerCtrl& composer = chat.composer();
  ASSERT_TRUE(composer.replyTo(questionId));
  composer.toggleVisibleToMember(bob_);
  EXPECT_EQ(composer.visibleToNames(), QStringLiteral("bob"));

  // Refused (a composition is open): nothing is cleared.
  type(chat, QStringLiteral("the second"), true);
  EXPECT_FALSE(composer.submit());
  EXPECT_TRUE(composer.hasReplyTarget());
  EXPECT_EQ(composer.visibleToIds(), QStringList{bob_});

  // Handed on, then refused by the server: the failed message keeps both,
  // so sending it again goes to the same audience as the same reply.
  msg().nackNextSends(1, 5001, QStringLiteral("boom"));
  type(chat, QStringLiteral("the second"));
  ASSERT_TRUE(composer.submit());
  ASSERT_TRUE(waitForSends(1));
  const Json payload = sentPayloads()[0];
  EXPECT_EQ(text(payload["quoted_message_id"]), questionId);
  // The audience goes out as id strings, while mentioned ids go out as numbers.
  EXPECT_EQ(payload["visible_to"], Json::array({bob_.toStdString()}));
  // The refusal comes back and is stored some time after the frame was received, so the row is
  // polled until it is marked as failed.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const Json& row : storedMessages(group_))
          if (text(row["content"]) == QStringLiteral("the second") && text(row["status"]) == QStringLiteral("failed"))
            return true;
        return false;
      },
      kWaitMs));
  for (const Json& row : storedMessages(group_)) {
    // The group also holds bob's question, which has neither a quote nor an audience to check.
    if (text(row["content"]) != QStringLiteral("the second")) continue;
    EXPECT_EQ(text(row["quoted_message_id"]), questionId);
    EXPECT_NE(row["visible_to"].dump().find(bob_.toStdString()), std::string::npos) << row.dump();
  }
  // The composer is ready for the next message.
  EXPECT_FALSE(composer.hasReplyTarget());
  // Both were let go when the message was handed on, and its later failure does not bring them
  // back; from then on they belong to the stored message.
  EXPECT_TRUE(composer.visibleToIds().isEmpty());
}

TEST_F(ComposerSendTest, TheInputIsMultiLineFromTwoLineFeedsOrMoreThanNinetyCodePoints) {
  ChatCtrl& chat = openChat(session_);
  // The cases stand on both sides of each limit: one line feed or 90 characters stay single-line,
  // two line feeds or 91 characters do not. The emoji case would fail if UTF-16 units were
  // counted.
  const struct {
    QString text;
    bool multiline;
  } cases[] = {
      {QStringLiteral("short"), false},
      {QStringLiteral("one\nbreak"), false},
      {QStringLiteral("two\nline\nfeeds"), true},
      {QString(90, QLatin1Char('a')), false},
      {QString(91, QLatin1Char('a')), true},
      {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(90), false},  // 180 UTF-16 units, 90 code points
  };
  for (const auto& c : cases) {
    type(chat, c.text);
    EXPECT_EQ(chat.composer().inputMultiline(), c.multiline) << c.text.left(20).toStdString();
  }
}

TEST_F(ComposerSendTest, TheLimitCountsCodePointsAndAnOverLongTextIsKeptWithTheReason) {
  ChatCtrl& chat = openChat(session_);
  ChatComposerCtrl& composer = chat.composer();
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");

  // Exactly at the limit: 100000 code points, though 200000 UTF-16 units, are still accepted. The
  // "x" added later makes 100001.
  type(chat, emoji.repeated(100000));
  EXPECT_FALSE(composer.inputTooLong());
  EXPECT_TRUE(composer.inputMultiline());
  ASSERT_TRUE(composer.submit());
  ASSERT_TRUE(waitForSends(1));

  // Moves past the send interval, so that the refusal below can only come from the length.
  clock_.advance(ChatComposerCtrl::kSendIntervalMs + 1);
  const QString tooLong = emoji.repeated(100000) + QStringLiteral("x");
  type(chat, tooLong);
  EXPECT_TRUE(composer.inputTooLong());
  EXPECT_FALSE(composer.submit());
  EXPECT_EQ(composer.text(), tooLong);
  ASSERT_FALSE(toasts_.isEmpty());
  EXPECT_EQ(toasts_.back().first, i18n("chat_composer_message_too_long").arg(100000));
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_EQ(sendFrames().size(), 1u);
}

TEST_F(ComposerSendTest, GuardsRefuseBlankTextsAndASecondSendWithinTheInterval) {
  ChatCtrl& chat = openChat(session_);
  ChatComposerCtrl& composer = chat.composer();
  type(chat, QStringLiteral("  \n "));
  EXPECT_FALSE(composer.submit());
  // A blank text is refused without a message, unlike a send that comes too soon.
  EXPECT_TRUE(toasts_.isEmpty());

  type(chat, QStringLiteral("one"));
  ASSERT_TRUE(composer.submit());
  type(chat, QStringLiteral("two"));
  EXPECT_FALSE(composer.submit());
  EXPECT_EQ(toasts_.back().first, i18n("chat_composer_send_too_fast"));
  EXPECT_EQ(composer.text(), QStringLiteral("two"));
  // Exactly one interval is enough; the clock does not have to go beyond it. The kept text "two"
  // can then be sent without typing it again.
  clock_.advance(ChatComposerCtrl::kSendIntervalMs);
  EXPECT_TRUE(composer.submit());
  ASSERT_TRUE(waitForSends(2));
}

TEST_F(ComposerSendTest, KeysBreakLinesSendWithCtrlAndLeaveEnterToACompositionThatIsOpen) {
  ChatCtrl& chat = openGroup();
  ChatComposerCtrl& composer = chat.composer();
  type(chat, QStringLiteral("line"));
  // A Control press whose release went elsewhere does not turn Enter into send.
  EXPECT_FALSE(composer.handleKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
  // True means the composer has used the key up; false leaves it to the editor. What counts is the
  // modifier on the Return event itself, not the Control press before it.
  EXPECT_TRUE(composer.handleKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  EXPECT_EQ(composer.text(), QStringLiteral("line\n"));

  type(chat, QStringLiteral("line\nnext"), true);
  // Even with Ctrl the key is left alone here, because Enter belongs to the input method while it
  // is composing.
  EXPECT_FALSE(composer.handleKey(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier));
  EXPECT_EQ(composer.text(), QStringLiteral("line\nnext"));

  // Arrow keys walk the picker round; Enter picks.
  type(chat, QStringLiteral("@"));
  ChatMentionCtrl& mention = chat.mention();
  ASSERT_EQ(mention.candidates().size(), 3u);  // everyone, bob, carol
  // From entry 0, Up wraps round to 2 and Down wraps back to 0. One more Down reaches 1, which is
  // bob, and Enter picks him.
  EXPECT_TRUE(composer.handleKey(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
  EXPECT_EQ(mention.highlight(), 2);
  EXPECT_TRUE(composer.handleKey(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
  EXPECT_EQ(mention.highlight(), 0);
  EXPECT_TRUE(composer.handleKey(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
  EXPECT_TRUE(composer.handleKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  EXPECT_EQ(composer.text(), QStringLiteral("@bob "));

  EXPECT_TRUE(composer.handleKey(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier));
  ASSERT_TRUE(waitForSends(1));
  EXPECT_EQ(text(sentPayloads()[0]["content"]), QStringLiteral("@") + bob_);
}

TEST_F(ComposerSendTest, TypingIsReportedOnceOnStartAndOnceWhenTheTextIsGone) {
  ChatCtrl& chat = openChat(session_);
  auto composingFrames = [&] {
    int n = 0;
    // Both the report that typing began and the one that the text is gone contain this word, so
    // the count rises with each.
    for (const QByteArray& f : ims().receivedOf(QStringLiteral("session_activity_set")))
      n += f.contains("\"composing\"") ? 1 : 0;
    return n;
  };
  type(chat, QStringLiteral("h"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return composingFrames() == 1; }, kWaitMs));
  type(chat, QStringLiteral("hi"));
  // The second text and a full repeat interval add no report of their own: with the one for the
  // emptied text the total is two, and an extra frame would make it three.
  clock_.advance(ChatComposerCtrl::kTypingRepeatMs);
  type(chat, QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return composingFrames() == 2; }, kWaitMs));
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_EQ(composingFrames(), 2);
}

}  // namespace
}  // namespace nolu::test
