/*
 * Follows a typed message from the client to a test server and back, and compares what the open
 * chat shows, what the store holds and what the server received. A send first appears as a local
 * echo with a temporary id; an ack turns that one row into the server's message, while a refusal,
 * a lost ack or a dropped link leads to failure, a pull or a resend. The client id ties the copies
 * together, and the server is asked how often it has seen it. Time-outs are brought about by
 * advancing clock_, and results that arrive through the event loop are waited for with a limit.
 */
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalStoreChangeBus.h"

#include "LogCapture.h"
#include "SendTestFixture.h"

using namespace nolu;
using nolu::test::SendEndToEnd;

namespace {

class SendRoadTest : public SendEndToEnd {
 protected:
  // The one window message of the session (a test failure when not one).
  MessageModel onlyWindowMessage() {
    const auto& list = window().messageWindow();
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void. With
    // an empty window the caller gets a default message, so front() is not called on an empty
    // list.
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? MessageModel() : list.front();
  }
};

}  // namespace

TEST_F(SendRoadTest, AckTurnsTheSendingEchoIntoTheServerMessageInPlace) {
  connectLink();
  enter(session_);
  // With the ack held back the message stays in its "sending" state, so the checks below have no
  // race with the server's answer.
  msg().setAutoAck(false);
  send(QStringLiteral("hello bob"));

  // Shown at once as "sending", stored under its client id.
  const MessageModel echo = onlyWindowMessage();
  const QString cid = echo.client_msg_id.value_or(QString());
  // An echo without a client id would give an empty text here and stop the test; the temporary id,
  // the stored row and the timer below are all looked up by it.
  ASSERT_EQ(cid.size(), 36);
  EXPECT_EQ(echo.msg_id, QStringLiteral("temp_") + cid);
  EXPECT_EQ(echo.status, QStringLiteral("sending"));
  EXPECT_EQ(echo.sender_id, QStringLiteral("me"));
  std::vector<Json> stored = storedMessages(session_);
  ASSERT_EQ(stored.size(), 1u);
  // While a message is unacknowledged its row carries the client id in local_seq; the ack sets
  // that column to null. Other tests here use "local_seq IS NOT NULL" to find what is still
  // pending.
  EXPECT_EQ(text(stored[0]["local_seq"]), cid);
  EXPECT_EQ(text(stored[0]["status"]), QStringLiteral("sending"));
  EXPECT_TRUE(road().hasAckTimer(cid));

  // The packet: fields in the server's order; no extra, quote or audience.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1; }, kWaitMs));
  const Json frame = sendFrames().front();
  EXPECT_EQ(frame["payload"].dump(), Json({{"session_id", session_.toStdString()},
                                           {"client_msg_id", cid.toStdString()},
                                           {"msg_type", 1},
                                           {"content", "hello bob"}})
                                         .dump());

  msg().setAutoAck(true);
  // The expected id is read from the server's own copy, so the window and the store are checked
  // against it and not merely against each other.
  const QString serverId = text(msg().messagesOf(session_).front()["msg_id"]);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window().messageWindow().front().status == QStringLiteral("success"); }, kWaitMs));
  const MessageModel sent = onlyWindowMessage();
  EXPECT_EQ(sent.msg_id, serverId);
  EXPECT_EQ(sent.client_msg_id, cid);
  // The temporary id must be gone from the window; otherwise the server message would have been
  // added beside the echo instead of replacing it.
  EXPECT_FALSE(window().windowMsgIds().contains(echo.msg_id));
  // The store is waited for separately, because "success" in the window does not prove that the
  // row has been written as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return text(storedMessages(session_)[0]["status"]) == "success"; }, kWaitMs))
      << Json(storedMessages(session_)).dump();
  stored = storedMessages(session_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(text(stored[0]["msg_id"]), serverId);
  EXPECT_TRUE(stored[0]["local_seq"].is_null());
  EXPECT_FALSE(road().hasAckTimer(cid));
  EXPECT_EQ(msg().countWithClientMsgId(cid), 1);
}

TEST_F(SendRoadTest, NackMarksTheMessageFailedAndShowsTheRefusalText) {
  struct Case {
    const char* refusal;
    // The text sendErrorText is expected to give. Known refusals map to a translated text even
    // with blanks around them, as in "  send too fast ", while an unknown one is passed on
    // unchanged, blanks included.
    QString shown;
  } cases[] = {
      {"message too large", i18n("chat_send_error_too_large")},
      {"  send too fast ", i18n("chat_send_error_too_fast")},
      {"duplicate content detected", i18n("chat_send_error_duplicate")},
      {"message content rejected", i18n("chat_send_error_rejected")},
      {"member is muted", i18n("chat_send_blocked_member_muted")},
      {"group is muted", i18n("chat_send_blocked_all_members_muted")},
      {"  something else ", QStringLiteral("  something else ")},
  };
  ToastService toasts(clock_, frames_);
  // Makes the local service the application's one, so the toasts raised by refused sends can be
  // counted and read here.
  ToastService::setApp(&toasts);
  toasts.attachHost();
  connectLink();
  enter(session_);
  for (const Case& c : cases) {
    // Earlier toasts stay in the count, so each case measures from its own start and must add
    // exactly one.
    const int toastsBefore = toasts.count();
    test::LogCapture log;
    msg().nackNextSends(1, 4100, QString::fromUtf8(c.refusal));
    // The refusal is part of the content, which makes it different in each case; shown() finds the
    // message by its text.
    const QString content = QStringLiteral("refused: ") + QString::fromUtf8(c.refusal);
    send(content);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(content).status == QStringLiteral("failed"); }, kWaitMs))
        << c.refusal;
    const QString cid = shown(content).client_msg_id.value_or(QString());
    // The log keeps the server's raw text, blanks included, while the user sees the mapped one.
    EXPECT_TRUE(log.contains(
        QStringLiteral("❌ send_nack: client_msg_id=%1 code=4100 msg=%2").arg(cid, QString::fromUtf8(c.refusal))))
        << c.refusal;
    ASSERT_EQ(toasts.count(), toastsBefore + 1) << c.refusal;
    EXPECT_EQ(sendErrorText(QString::fromUtf8(c.refusal)), c.shown) << c.refusal;
    // For the last case sendErrorText gives "  something else " and the toast shows "something
    // else".
    EXPECT_EQ(toasts.messageAt(toasts.count() - 1), c.shown.trimmed()) << c.refusal;  // toasts trim
    EXPECT_FALSE(road().hasAckTimer(cid));
    // A refused row keeps its client id in local_seq, unlike an acknowledged one; that id is also
    // what retryFailedMessage is given in the retry test.
    const std::vector<Json> row = rows(QStringLiteral("SELECT status FROM messages WHERE local_seq = '%1'").arg(cid));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(text(row[0]["status"]), QStringLiteral("failed")) << c.refusal;
  }
  toasts.detachHost();
  EXPECT_TRUE(msg().messagesOf(session_).isEmpty());
}

TEST_F(SendRoadTest, LateNackIsStaleAndDelegateMessagesFailAsDelegate) {
  connectLink();
  enter(session_);
  send(QStringLiteral("accepted"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("accepted").status == QStringLiteral("success"); }, kWaitMs));
  const QString accepted = shown("accepted").client_msg_id.value_or(QString());
  {
    test::LogCapture log;
    // The nack is handed over directly, after the ack has already settled the message. A refusal
    // that comes too late may be logged but must not turn "success" into "failed".
    QCoro::waitFor(road().onSendNack(accepted, 4001, QStringLiteral("late")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("ℹ️ ignore stale send_nack: client_msg_id=%1 effective_status=success").arg(accepted)));
    EXPECT_EQ(shown("accepted").status, QStringLiteral("success"));
  }

  // A message written on the user's behalf by a delegate fails as such.
  msg().setAutoAck(false);
  send(QStringLiteral("from the delegate"));
  const QString cid = shown("from the delegate").client_msg_id.value_or(QString());
  // The status is changed in the store before the nack. The kind of failure follows from it:
  // "sending_delegate" becomes "failed_delegate", where a plain "sending" becomes "failed" as in
  // the test above.
  QCoro::waitFor(db_->setMessageStatusByLocalSeq(cid, QStringLiteral("sending_delegate")));
  QCoro::waitFor(road().onSendNack(cid, 4002, QString()));
  const std::vector<Json> row = rows(QStringLiteral("SELECT status FROM messages WHERE local_seq = '%1'").arg(cid));
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(text(row[0]["status"]), QStringLiteral("failed_delegate"));
  EXPECT_EQ(shown("from the delegate").status, QStringLiteral("failed_delegate"));
}

// Counts time-outs in a row. The first raises the streak from 0 to 1 and pulls, an accepted
// re_auth sets it back to 0, the next raises it to 1 again, and only the one directly after that
// recycles the link.
TEST_F(SendRoadTest, MissingAckPullsFirstThenRecyclesTheLinkAndTheMessageArrivesOnce) {
  connectLink();
  enter(session_);
  msg().dropNextAcks(1);
  send(QStringLiteral("lost ack"));
  const QString cid = onlyWindowMessage().client_msg_id.value_or(QString());
  // The server must hold the message before time moves on, so that the time-out stands for a lost
  // ack and not for a message still on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return msg().countWithClientMsgId(cid) == 1; }, kWaitMs));
  // Pulls from the connection phase are counted too, so the check below asks for more than this
  // number, not for a first one.
  const qsizetype pullsBefore = ims().receivedOf(QStringLiteral("pull_sync")).size();

  test::LogCapture log;
  clock_.advance(SendRoad::kAckTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return road().ackTimeoutStreak() == 1; }, kWaitMs));
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ send_ack timeout client_msg_id=%1, keep pending").arg(cid)));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ims().receivedOf(QStringLiteral("pull_sync")).size() > pullsBefore; }, kWaitMs));
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);
  // The timer is still armed after the time-out; without it the later retries, which come after
  // kAckRetryMs, would never fire.
  EXPECT_TRUE(road().hasAckTimer(cid));

  // An accepted re_auth starts the count again; the next time-out pulls again.
  im_->sendReAuth();
  ASSERT_TRUE(QTest::qWaitFor([&] { return road().ackTimeoutStreak() == 0; }, kWaitMs));
  clock_.advance(SendRoad::kAckRetryMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return road().ackTimeoutStreak() == 1; }, kWaitMs));
  EXPECT_EQ(im_->stage(), ImConnectionStage::connected);

  // The pull brought the server's copy; the echo row is still unacknowledged,
  // so the second time-out in a row recycles the link.
  clock_.advance(SendRoad::kAckRetryMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() != ImConnectionStage::connected; }, kWaitMs));
  EXPECT_TRUE(log.contains(QStringLiteral("⚠️ repeated send_ack timeout, reconnect websocket")));
  ASSERT_TRUE(awaitReconnect());

  // The resend after auth gets the server's first answer again.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return storedMessages(session_).size() == 1 && storedMessages(session_)[0]["local_seq"].is_null(); },
      kWaitMs));
  // The resend carries the same client id, so the server still has one copy although it received
  // the message more than once.
  EXPECT_EQ(msg().countWithClientMsgId(cid), 1);
  EXPECT_EQ(msg().messagesOf(session_).size(), 1);
  const MessageModel shown = onlyWindowMessage();
  EXPECT_EQ(shown.status, QStringLiteral("success"));
  EXPECT_EQ(shown.msg_id, text(msg().messagesOf(session_).front()["msg_id"]));
  EXPECT_EQ(road().ackTimeoutStreak(), 0);
}

TEST_F(SendRoadTest, OfflineMessageGoesOutOnceAfterReconnectWithItsAudience) {
  struct Case {
    const char* name;
    bool restart;
  } cases[] = {{"reconnect with the session open", false}, {"restart in between", true}};
  // One group serves both cases, so bob's unread count carries over from the first to the second.
  // That is why it is checked with "at least 1" at the end, while carol's must stay at exactly 0.
  const QString group = msg().createSession(QStringLiteral("group"), {alice_, bob_, carol_}, QStringLiteral("team"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startClient();
    connectLink();
    enter(group);
    dropLink();
    const QString content = QStringLiteral("only for bob (%1)").arg(QString::fromUtf8(c.name));
    send(content, QStringList{bob_}, group);
    const QString cid = shown(content).client_msg_id.value_or(QString());
    EXPECT_EQ(shown(content).status, QStringLiteral("sending"));
    EXPECT_EQ(framesFor(cid), 0);
    // The restart comes while the message is still unsent, and the group is not entered again
    // afterwards, so the message has to come out of the store.
    if (c.restart) {
      startClient();
    }
    // Cleared before the link returns, so that the first send frame read below is the resend of
    // this case and not one from the case before.
    ims().clearReceived();
    if (c.restart) {
      connectLink();
    } else {
      ASSERT_TRUE(awaitReconnect());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return msg().countWithClientMsgId(cid) == 1; }, kWaitMs));
    // No row with a local_seq left means that the ack has been written to the store too, not only
    // that the server has the message.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rows(QStringLiteral("SELECT * FROM messages WHERE local_seq IS NOT NULL")).empty(); }, kWaitMs));
    // Both resend steps saw the message; it went out once, to bob only.
    EXPECT_EQ(framesFor(cid), 1);
    const Json sentFrame = sendFrames().front();
    EXPECT_EQ(sentFrame["payload"]["visible_to"], Json::array({bob_.toStdString()}));
    // Stays null when no server message has this client id; the comparison below then fails
    // instead of reading a wrong message.
    Json serverCopy;
    for (const Json& m : msg().messagesOf(group)) {
      if (m["client_msg_id"] == cid.toStdString()) serverCopy = m;
    }
    EXPECT_EQ(serverCopy["visible_to"], Json::array({bob_.toStdString()}));
    EXPECT_EQ(msg().unreadCount(carol_, group), 0);
    EXPECT_GE(msg().unreadCount(bob_, group), 1);
  }
}

TEST_F(SendRoadTest, MessageTypedWhileTheLinkAuthenticatesKeepsTheHandshake) {
  ims().setStalled(true);  // the auth frame arrives but is never answered
  im_->connectTo(server_->imUrl());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("auth")).isEmpty(); }, kWaitMs));
  ASSERT_EQ(im_->stage(), ImConnectionStage::authenticating);
  send(QStringLiteral("typed during the handshake"));
  // The link is already open but not yet authenticated. A send in this state must neither start a
  // new connection nor schedule one, as that would cut off the handshake under way.
  EXPECT_EQ(im_->stage(), ImConnectionStage::authenticating);
  EXPECT_TRUE(im_->isConnected());
  EXPECT_FALSE(im_->isReconnectScheduled());

  // The handshake times out on its own clock; the next link carries it.
  ims().setStalled(false);
  clock_.advance(ImService::kHandshakeTimeoutMs);
  ASSERT_TRUE(awaitReconnect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return msg().messagesOf(session_).size() == 1; }, kWaitMs));
  // Nothing was cleared since the first connection, so this counts the frames of both links: the
  // message was not written to the one that never authenticated.
  EXPECT_EQ(sendFrames().size(), 1u);
}

TEST_F(SendRoadTest, PacketRulesForMentionsAudienceAndExtra) {
  const QString group = msg().createSession(QStringLiteral("group"), {alice_, bob_, carol_}, QStringLiteral("team"));
  // The mention rules differ between private and group sessions, so the type of the group is made
  // known before the first send.
  im_->features().sessions.cacheType(group, QStringLiteral("group"));
  connectLink();
  struct Case {
    const char* name;
    QString session;
    QString content;
    // In a group the caller's mentions come first, then those found in the content, without zeros,
    // non-numbers or repeats. "@12 hi @0 @12 @7x" gives 12 and 7; the list "9", 0, 9, "x" with
    // content "@5" gives 9 and 5, and the unrelated key k stays. In a private session the mentions
    // are removed, and an extra left empty is not sent at all.
    Json extra;
    // Entries are trimmed, and those that are not positive numbers or come twice are dropped: "
    // 5", "5", "abc", "-3", "" and "9" leave "5" and "9", still as texts. When nothing remains, as
    // with "x" and " ", the field is missing from the packet.
    std::optional<QStringList> visibleTo;
    Json expectExtra;  // null: no extra in the packet
    Json expectVisible;
  } cases[] = {
      {"private drops mentions", session_, "hi @12", Json{{"mention_user_ids", {3}}}, std::nullopt, Json(), Json()},
      {"group scans the content", group, "@12 hi @0 @12 @7x", Json::object(), std::nullopt,
       Json{{"mention_user_ids", {12, 7}}}, Json()},
      {"group keeps the caller's list first", group, "@5", Json{{"mention_user_ids", {"9", 0, 9, "x"}}, {"k", 1}},
       std::nullopt, Json{{"mention_user_ids", {9, 5}}, {"k", 1}}, Json()},
      {"audience normalised", group, "a", Json::object(), QStringList{" 5", "5", "abc", "-3", "", "9"}, Json(),
       Json::array({"5", "9"})},
      {"empty audience left out", group, "b", Json::object(), QStringList{"x", " "}, Json(), Json()},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty record, so the single frame awaited below belongs to it.
    ims().clearReceived();
    QCoro::waitFor(road().sendTextMessage(
        {.content = c.content, .sessionId = c.session, .extra = c.extra, .visibleTo = c.visibleTo, .announce = false}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendFrames().size() == 1; }, kWaitMs)) << c.name;
    const Json payload = sendFrames().front()["payload"];
    EXPECT_EQ(payload.value("extra", Json()), c.expectExtra) << c.name;
    EXPECT_EQ(payload.value("visible_to", Json()), c.expectVisible) << c.name;
  }
  // The echo row keeps the caller's extra unchanged.
  const std::vector<Json> echo =
      rows(QStringLiteral("SELECT extra FROM messages WHERE content = 'hi @12' AND session_id = '%1'").arg(session_));
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(Json::parse(echo[0]["extra"].get<std::string>()), (Json{{"mention_user_ids", {3}}}));

  // A blank session id sends and stores nothing.
  const std::size_t before = rows(QStringLiteral("SELECT msg_id FROM messages")).size();
  QCoro::waitFor(road().sendTextMessage({.content = QStringLiteral("nowhere"), .sessionId = QStringLiteral("  ")}));
  EXPECT_EQ(rows(QStringLiteral("SELECT msg_id FROM messages")).size(), before);
}

TEST_F(SendRoadTest, LongOfflineBacklogGoesOutWholeAfterOneReconnect) {
  connectLink();
  dropLink();
  // 50 more than one page of pending rows, so a resend that stopped after its first page would
  // leave messages behind.
  const int backlog = int(SendRoad::kPendingPageRows) + 50;
  for (int i = 0; i < backlog; ++i) send(QStringLiteral("offline %1").arg(i));
  ims().clearReceived();
  ASSERT_TRUE(awaitReconnect());
  // No window holds them: the store's pages alone carry all of them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return msg().messagesOf(session_).size() == backlog; }, kWaitMs))
      << msg().messagesOf(session_).size();
  // Equal to the backlog, so no message went out twice where one page of the store follows
  // another.
  EXPECT_EQ(sendFrames().size(), std::size_t(backlog));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return rows(QStringLiteral("SELECT * FROM messages WHERE local_seq IS NOT NULL")).empty(); }, kWaitMs));
}

// A retried message moves in the store, under a new client id, and the store
// announces the move: the open chat shows the one row under its new id, as
// "sending", where it was, and the send road never touches the window.
TEST_F(SendRoadTest, RetryMovesTheRowInTheStoreAndTheOpenChatFollowsTheAnnouncement) {
  connectLink();
  enter(session_);
  send(QStringLiteral("earlier"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("earlier").status == QStringLiteral("success"); }, kWaitMs));
  msg().nackNextSends(1, 5001, QStringLiteral("busy"));
  send(QStringLiteral("retry me"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("retry me").status == QStringLiteral("failed"); }, kWaitMs));
  const MessageModel failed = shown("retry me");
  const QString oldCid = failed.client_msg_id.value_or(QString());
  ASSERT_FALSE(oldCid.isEmpty());
  const std::size_t shownBefore = window().messageWindow().size();
  std::vector<LocalStoreChange> announced;
  // Declared after the vector and therefore destroyed before it; this ends the connection, so no
  // late change can be written into a vector that is gone.
  QObject context;
  QObject::connect(&db_->changes(), &LocalStoreChangeBus::changed, &context,
                   [&](const LocalStoreChange& change) { announced.push_back(change); });

  QCoro::waitFor(road().retryFailedMessage(oldCid, std::nullopt));
  ASSERT_FALSE(announced.empty());
  // The first announcement has to be a move. A removal followed by an insertion would make the row
  // vanish from the open chat for a moment and could lose its place.
  const auto* moved = std::get_if<LocalMessageMoved>(&announced.front());
  ASSERT_NE(moved, nullptr) << describeChange(announced.front()).toStdString();
  EXPECT_EQ(moved->fromMsgId, failed.msg_id);
  const QString newCid = moved->message.client_msg_id.value_or(QString());
  EXPECT_NE(newCid, oldCid);
  EXPECT_EQ(moved->message.msg_id, QStringLiteral("temp_") + newCid);

  // Looked up by content, which the retry leaves alone, so it finds the row although both of its
  // ids have changed.
  const MessageModel now = shown("retry me");
  EXPECT_EQ(now.msg_id, QStringLiteral("temp_") + newCid);
  // The creation time is kept, so the retried message does not count as newer than it was.
  EXPECT_EQ(now.created_at, failed.created_at);
  EXPECT_FALSE(window().windowHasMessage(failed.msg_id));
  EXPECT_EQ(window().messageWindow().size(), shownBefore);
  EXPECT_EQ(window().messageWindow().back().msg_id, now.msg_id) << "keeps its place after the earlier message";
  // The server acknowledges the resend: the one row becomes the server's copy.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("retry me").status == QStringLiteral("success"); }, kWaitMs));
  // The ack again replaces the row in place, so the number of rows is the same as before the
  // retry.
  EXPECT_EQ(window().messageWindow().size(), shownBefore);
  EXPECT_EQ(msg().countWithClientMsgId(newCid), 1);
}
