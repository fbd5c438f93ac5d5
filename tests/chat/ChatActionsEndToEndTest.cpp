// The chat's actions over the real messaging assembly and the development
// back end: approval decisions from the demo agent's card, message recall
// with its re-edit offer, retry of a failed message, forwarding, and the
// time-outs of the file list and the queued-task hold.
#include "agent_chat/cards/ChatCard.h"
#include "agent_chat/cardviews/AgentOpenSessionCardState.h"
#include "agent_chat/cardviews/AgentQuestionCardState.h"
#include "agent_chat/cardviews/ChatCardStates.h"
#include "agent_chat/cardviews/ExecApprovalCardState.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/actions/AgentFileRequests.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/actions/ChatSelectionCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "core/i18n/Translations.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/SessionEvents.h"
#include "im/sessionlist/SessionList.h"

#include "ChatTestFixture.h"
#include "DevDemoDiagramKinds.h"
#include "im/LinkRoundTrip.h"
#include "platform/FakePlatform.h"

#include <QSignalSpy>

namespace nolu::test {
namespace {

class ChatActionsEndToEnd : public ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    clipboard_ = platform_.clipboard;
    // Restart with the session sync, so the session list knows the peers.
    sessionService_ = *sessions_;
    startClient();
    msg().setDemoAgentStreaming(false);
    msg().setAgentDelays(0, 0);
    connectLink();
    // The sync runs after the link is up and may still be on its way (its
    // replies come from the network thread); the tests start from a list
    // that knows the private chat's peer, as the page a user opens it from.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const auto record = im_->features().sessions.findSession(session_);
          return record && !record->peer_id.trimmed().isEmpty();
        },
        kWaitMs));
  }

  // Waits until the window shows a message whose content holds `part`.
  MessageModel awaitShown(const QString& part) {
    MessageModel found;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle(1);
          for (const MessageModel& m : window().messageWindow()) {
            if (m.content.contains(part)) {
              found = m;
              return true;
            }
          }
          return false;
        },
        kWaitMs))
        << "no message with " << part.toStdString();
    return found;
  }

  // The server's messages of a session whose content holds `part`.
  QList<Json> serverMessages(const QString& sessionId, const QString& part) {
    QList<Json> out;
    for (const Json& m : msg().messagesOf(sessionId)) {
      if (text(m["content"]).contains(part)) out.append(m);
    }
    return out;
  }

  bool hasToast(const QString& text) {
    return std::any_of(toasts_.begin(), toasts_.end(), [&](const auto& t) { return t.first == text; });
  }

  FakePlatform platform_;
};

TEST_F(ChatActionsEndToEnd, TwoTapsOnTheDemoAgentsApprovalSendOneDecisionInItsExactForm) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  send(QStringLiteral("I need an approval please"), std::nullopt, demo);
  const MessageModel card = awaitShown(QStringLiteral("nolu://card/exec_approval"));
  ASSERT_FALSE(card.msg_id.isEmpty());

  ChatActionsCtrl& actions = chat.actions();
  QSignalSpy finished(&actions, &ChatActionsCtrl::cardActionFinished);
  actions.runCardAction(card.msg_id, QStringLiteral("allow-once"));
  actions.runCardAction(card.msg_id, QStringLiteral("allow-once"));  // the double tap
  EXPECT_TRUE(actions.isApprovalPending(QStringLiteral("ap-1")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, kWaitMs));
  const auto already = std::find_if(toasts_.begin(), toasts_.end(), [](const auto& t) {
    return t.first == i18n("chat_message_card_exec_approval_already_submitted");
  });
  ASSERT_NE(already, toasts_.end());
  EXPECT_FALSE(already->second) << "told in the success style: the decision is on its way";

  const QString decision =
      QStringLiteral("[[exec-approval-resolution|approval_id=ap-1|approval_command_id=cmd-1|decision=allow-once]]");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !serverMessages(demo, QStringLiteral("exec-approval-resolution")).isEmpty(); }, kWaitMs));
  // The agent answers with the approval's final status; the approval is free again.
  awaitShown(QStringLiteral("nolu://card/exec_status"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !actions.isApprovalPending(QStringLiteral("ap-1"));
      },
      kWaitMs));
  const QList<Json> decisions = serverMessages(demo, QStringLiteral("exec-approval-resolution"));
  ASSERT_EQ(decisions.size(), 1);
  EXPECT_EQ(text(decisions[0]["content"]), decision);
}

// A card answer or a quick bind that the store refuses while the link is
// down goes nowhere: the user is told, the approval can be answered again and
// the folder is not remembered. Stored, or written to the link, it counts as
// sent (a stored one waits for the next link).
TEST_F(ChatActionsEndToEnd, AnAnswerOrQuickBindThatIsNeitherStoredNorSentSaysSoAndCanBeTriedAgain) {
  msg().setDemoAgentEnabled(true);
  prefs_ = platform_.prefs;
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  ChatActionsCtrl& actions = chat.actions();
  send(QStringLiteral("I need an approval please"), std::nullopt, demo);
  const MessageModel card = awaitShown(QStringLiteral("nolu://card/exec_approval"));
  ASSERT_FALSE(card.msg_id.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !actions.bindAgentId().isEmpty(); }, kWaitMs));
  dropLink();
  const QString bindFailed = i18n("chat_message_card_agent_open_session_submit_failed");
  const QString approvalFailed = i18n("chat_message_card_exec_approval_submit_failed");

  struct Case {
    const char* name;
    bool storeRefuses;
    bool linkUp;
    bool sent;
  };
  for (const Case& c : {Case{"refused, link down", true, false, false}, Case{"stored, link down", false, false, true},
                        Case{"refused, link up", true, true, true}}) {
    SCOPED_TRACE(c.name);
    toasts_.clear();
    if (c.linkUp) {
      ASSERT_TRUE(awaitReconnect());
    }
    if (c.storeRefuses)
      rows(
          QStringLiteral("CREATE TRIGGER refuse_send BEFORE INSERT ON messages "
                         "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    const QString folder = QStringLiteral("/home/u/") + QString::fromUtf8(c.name).section(',', 0, 0);
    EXPECT_EQ(QCoro::waitFor(actions.submitQuickBindDirectory(folder)), c.sent);
    const QList<AgentWorkspaceRecord> remembered = actions.recentBindDirectories().load();
    const bool kept =
        std::any_of(remembered.begin(), remembered.end(), [&](const auto& r) { return r.path == folder; });
    EXPECT_EQ(kept, c.sent);
    EXPECT_EQ(hasToast(bindFailed), !c.sent);

    const ChatMessageCardActionResult result =
        QCoro::waitFor(actions.runCardActionOf(card.msg_id, QStringLiteral("allow-once")));
    EXPECT_EQ(result.status, c.sent ? ChatMessageCardActionStatus::submitted : ChatMessageCardActionStatus::failed);
    EXPECT_EQ(hasToast(approvalFailed), !c.sent);
    if (!c.sent) {
      EXPECT_FALSE(actions.isApprovalPending(QStringLiteral("ap-1"))) << "a lost answer frees it";
    }
    chat.submittedApprovalIds().clear();  // as the agent's final status would
    if (c.storeRefuses) rows(QStringLiteral("DROP TRIGGER refuse_send"));
  }
}

// The demo agent's two questions, answered on the card: the reply link goes
// out as the message's whole text, the card shows the answer as sent, and
// once the acknowledged reply and the agent's verdict are in the window the
// card shows both and takes no other answer.
TEST_F(ChatActionsEndToEnd, TwoQuestionsAnsweredOnTheCardSendTheReplyLinkAndTheVerdictClosesIt) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  ChatCardStates& cards = chat.cardStates();
  send(QStringLiteral("ask me two questions"), std::nullopt, demo);
  const MessageModel card = awaitShown(QStringLiteral("nolu://card/agent_question"));
  AgentQuestionCardState* question = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        question = qobject_cast<AgentQuestionCardState*>(cards.stateOf(card.msg_id));
        return question != nullptr;
      },
      kWaitMs));
  question->selectOption(1, QStringLiteral("Green"), true);
  question->setAnswerText(2, QStringLiteral("Go button"));
  question->submitForm();
  const QString reply = QStringLiteral(
      "nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22q-1%22%2C%22response%22%3A%7B%22type%22%3A%22map"
      "%22%2C%22entries%22%3A%5B%7B%22key%22%3A%221%22%2C%22value%22%3A%22Green%22%7D%2C%7B%22key%22%3A%22name%22%2C"
      "%22value%22%3A%22Go+button%22%7D%5D%7D%7D");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !serverMessages(demo, QStringLiteral("agent_question_reply")).isEmpty(); },
                              kWaitMs));
  EXPECT_EQ(text(serverMessages(demo, QStringLiteral("agent_question_reply")).first()["content"]), reply);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return question->view().value(QStringLiteral("result")).toMap().value(QStringLiteral("tone")) ==
               QStringLiteral("success");
      },
      kWaitMs))
      << question->view().value(QStringLiteral("pending")).toString().toStdString();
  EXPECT_FALSE(question->locallySubmitted());
  EXPECT_FALSE(question->isInteractive());
  EXPECT_EQ(question->view().value(QStringLiteral("answered")).toString(),
            i18n("chat_message_card_agent_question_answered").arg(QStringLiteral("Colour: Green\nName: Go button")));
  // Closed, its chips are plain: none is drawn as selected any more, the
  // answered one carries the answer's mark; what the agent waited for and
  // the request's own id are not shown.
  const auto checkClosed = [](AgentQuestionCardState& closed) {
    const QVariantMap view = closed.view();
    EXPECT_EQ(view.value(QStringLiteral("footer")).toString(), QString());
    EXPECT_EQ(view.value(QStringLiteral("requestLine")).toString(), QString());
    QStringList answered;
    for (const QVariant& q : view.value(QStringLiteral("questions")).toList()) {
      const QVariantMap block = q.toMap();
      EXPECT_EQ(block.value(QStringLiteral("chipsMode")).toString(), QStringLiteral("plain"));
      for (const QVariant& o : block.value(QStringLiteral("options")).toList()) {
        EXPECT_FALSE(o.toMap().value(QStringLiteral("selected")).toBool())
            << o.toMap().value("text").toString().toStdString();
        if (o.toMap().value(QStringLiteral("answered")).toBool()) answered << o.toMap().value("text").toString();
      }
    }
    EXPECT_EQ(answered, QStringList{QStringLiteral("Green")});
  };
  checkClosed(*question);
  // The reply and the verdict are in the card, not rows of their own.
  EXPECT_EQ(cards.stateOf(card.msg_id), question);

  // Drawn again after a restart, from what the chat holds.
  closeChat();
  startClient();
  connectLink();
  ChatCtrl& again = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  loadWindow();
  AgentQuestionCardState* reopened = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        reopened = qobject_cast<AgentQuestionCardState*>(again.cardStates().stateOf(card.msg_id));
        return reopened && !reopened->isInteractive();
      },
      kWaitMs));
  checkClosed(*reopened);
}

// An open-session card sends its link naming the card, quoting the card's
// message; the folder is remembered for the signed-in user only, and the
// agent's verdict shows on the card.
TEST_F(ChatActionsEndToEnd, AnOpenSessionCardSendsItsLinkAndRemembersTheFolderForThisUserOnly) {
  msg().setDemoAgentEnabled(true);
  prefs_ = platform_.prefs;
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  ChatCardStates& cards = chat.cardStates();
  send(QStringLiteral("please pick a folder"), std::nullopt, demo);
  const MessageModel card = awaitShown(QStringLiteral("nolu://card/agent_open_session"));
  AgentOpenSessionCardState* open = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        open = qobject_cast<AgentOpenSessionCardState*>(cards.stateOf(card.msg_id));
        return open != nullptr;
      },
      kWaitMs));
  EXPECT_EQ(open->pathText(), QStringLiteral("/srv/demo"));
  open->editPath(QStringLiteral("/srv/demo/my app/"));
  open->submit();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !serverMessages(demo, QStringLiteral("nolu://open/session")).isEmpty(); }, kWaitMs));
  const Json sent = serverMessages(demo, QStringLiteral("nolu://open/session")).first();
  EXPECT_EQ(text(sent["content"]),
            QStringLiteral("nolu://open/session?cwd=%2Fsrv%2Fdemo%2Fmy+app%2F&card_instance_id=os-1"));
  EXPECT_EQ(text(sent["quoted_message_id"]), card.msg_id);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return open->view().value(QStringLiteral("result")).toMap().value(QStringLiteral("tone")) ==
               QStringLiteral("success");
      },
      kWaitMs));
  EXPECT_EQ(open->view().value(QStringLiteral("submitted")).toString(),
            i18n("chat_message_card_agent_open_session_submitted").arg(QStringLiteral("/srv/demo/my app/")));

  // Remembered without the trailing slash, under this user's key alone.
  const QList<AgentWorkspaceRecord> mine = chat.actions().recentBindDirectories().load();
  ASSERT_FALSE(mine.isEmpty());
  EXPECT_EQ(mine.first().path, QStringLiteral("/srv/demo/my app"));
  EXPECT_EQ(mine.first().agentId, msg().agentUserId());
  EXPECT_TRUE(platform_.prefs->contains(RecentBindDirectoryStore::keyFor(alice_)));
  EXPECT_FALSE(platform_.prefs->contains(QStringLiteral("chat_recent_bind_directories")));
  const RecentBindDirectoryStore someoneElse(platform_.prefs, [] { return QStringLiteral("99999"); });
  EXPECT_TRUE(someoneElse.load().isEmpty());
}

// A decision, a reply or a folder whose message the server refuses: the
// card takes an answer again (the approval is no longer held as answered).
TEST_F(ChatActionsEndToEnd, AnAnswerTheServerRefusesLeavesItsCardAnswerable) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  ChatCardStates& cards = chat.cardStates();
  send(QStringLiteral("I need an approval please"), std::nullopt, demo);
  const MessageModel card = awaitShown(QStringLiteral("nolu://card/exec_approval"));
  ExecApprovalCardState* approval = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        approval = qobject_cast<ExecApprovalCardState*>(cards.stateOf(card.msg_id));
        return approval != nullptr;
      },
      kWaitMs));
  msg().nackNextSends(1, 5003, QStringLiteral("not allowed"));
  approval->press(QStringLiteral("allow-once"));
  EXPECT_TRUE(approval->submitting());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return !approval->submitting();
      },
      kWaitMs));
  EXPECT_FALSE(chat.actions().isApprovalPending(QStringLiteral("ap-1")));
  EXPECT_EQ(approval->errorText(), i18n("chat_message_card_exec_approval_submit_failed"));
  EXPECT_TRUE(approval->view().value(QStringLiteral("showDecisions")).toBool());
  // Answered again, it goes out and the agent's status settles it.
  approval->press(QStringLiteral("allow-once"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return approval->hasOutcome();
      },
      kWaitMs));
  EXPECT_EQ(serverMessages(demo, QStringLiteral("exec-approval-resolution")).size(), 1);
}

TEST_F(ChatActionsEndToEnd, AnApprovalCardFromAGroupsPersonDoesNothingAndSaysWhy) {
  const QString group = msg().createSession("group", {alice_, bob_}, QStringLiteral("Team"));
  ChatCtrl& chat = openChat(group, QStringLiteral("group"), QStringLiteral("Team"));
  msg().postMessage(
      group, bob_, 1,
      QStringLiteral("[Run](nolu://card/exec_approval?approval_id=ap-9&approval_slug=ap-9&approval_command_id=c"
                     "&command=x&host=h&allowed_decisions=allow-once,deny)"));
  const MessageModel card = awaitShown(QStringLiteral("exec_approval"));
  const std::size_t sentBefore = sendFrames().size();

  auto run = chat.actions().runCardActionOf(card.msg_id, QStringLiteral("deny"));
  const ChatMessageCardActionResult result = QCoro::waitFor(std::move(run));
  EXPECT_EQ(result.status, ChatMessageCardActionStatus::ignored);
  EXPECT_EQ(result.message, i18n("chat_message_card_exec_approval_untrusted"));
  EXPECT_TRUE(hasToast(result.message));
  EXPECT_FALSE(chat.actions().isApprovalPending(QStringLiteral("ap-9")));
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_EQ(sendFrames().size(), sentBefore) << "nothing is sent as the user";
}

// "card demo" brings one message of each card kind; the chat reads each as a
// card of its kind, in kind order, and its rows say so.
TEST_F(ChatActionsEndToEnd, TheDemoAgentsCardDemoShowsOneCardOfEveryKind) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  send(QStringLiteral("Card demo, please"), std::nullopt, demo);
  QList<int> kinds;
  const bool all = QTest::qWaitFor(
      [&] {
        settle(1);
        kinds.clear();
        const ChatViewModel& vm = chat.viewModel();
        for (std::size_t i = 0; i < vm.messages.size(); ++i) {
          if (vm.messages[i].sender_type == 2 && vm.cards[i]) kinds.append(int(vm.cards[i]->type));
        }
        return kinds.size() >= 14;
      },
      kWaitMs);
  ASSERT_TRUE(all) << kinds.size() << " cards";
  QList<int> expected;
  for (int k = 0; k < 14; ++k) expected.append(k);
  EXPECT_EQ(kinds, expected);
}

// "diagrams" brings one message per diagram kind, each a fenced mermaid
// block, in the chat in order (the body draws each: DiagramKindsScene).
TEST_F(ChatActionsEndToEnd, TheDemoAgentsDiagramsReplyBringsOneDiagramOfEveryKind) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  send(QStringLiteral("Show me the diagrams"), std::nullopt, demo);
  const QStringList expected = dev::DevDemoDiagramKinds::messages();
  QStringList shown;
  const bool all = QTest::qWaitFor(
      [&] {
        settle(1);
        shown.clear();
        for (const auto& m : chat.viewModel().messages) {
          if (m.sender_type == 2 && m.content.contains(QStringLiteral("```mermaid\n"))) shown << m.content;
        }
        return shown.size() >= expected.size();
      },
      kWaitMs);
  ASSERT_TRUE(all) << shown.size() << " diagrams";
  EXPECT_EQ(expected.size(), 20);
  EXPECT_EQ(shown, expected);
}

// A conversation card opens only a conversation of the user's, of the
// card's type; else it says why. Its title is its sender's word: someone
// else's card opens the chat without naming the session here, the user's
// own names it.
TEST_F(ChatActionsEndToEnd, AConversationCardOpensOnlyAKnownConversationOfItsTypeAndOnlyOwnCardsNameIt) {
  const QString group = msg().createSession("group", {alice_, bob_}, QStringLiteral("Team"));
  const QString other = msg().createSession("group", {alice_, bob_}, QStringLiteral("Other"));
  msg().postMessage(other, bob_, 1, QStringLiteral("so the list knows it"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return im_->features().sessions.findSession(other).has_value(); }, kWaitMs));
  ChatCtrl* chat = &openChat(group, QStringLiteral("group"), QStringLiteral("Team"));
  struct Case {
    const char* what;
    QString sender, session, type;
    QString toast, navigation;  // one of the two
  };
  const Case cases[] = {
      {"a conversation not in the list",
       bob_,
       QStringLiteral("zz-target"),
       QStringLiteral("private"),
       i18n("chat_conversation_card_not_found"),
       {}},
      {"a group named as a private chat",
       bob_,
       other,
       QStringLiteral("private"),
       i18n("chat_conversation_card_type_mismatch"),
       {}},
      {"another's card", bob_, other, QStringLiteral("group"), {}, QStringLiteral("open %1||group").arg(other)},
      {"my own card",
       alice_,
       other,
       QStringLiteral("group"),
       {},
       QStringLiteral("open %1|Bank support|group").arg(other)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toasts_.clear();
    navigations_.clear();
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    msg().postMessage(group, c.sender, 1,
                      QStringLiteral("[Bank](nolu://card/conversation?session_id=%1&session_type=%2&title=Bank+support"
                                     "&n=%3)")
                          .arg(c.session, c.type, marker));
    if (c.sender == alice_) {  // written on another device: the chat opened again reads it
      closeChat();
      chat = &openChat(group, QStringLiteral("group"), QStringLiteral("Team"));
    }
    const MessageModel card = awaitShown(marker);
    chat->actions().openCard(card.msg_id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts_.isEmpty() || !navigations_.isEmpty(); }, kWaitMs));
    if (c.toast.isEmpty()) {
      EXPECT_TRUE(toasts_.isEmpty());
      ASSERT_EQ(navigations_.size(), 1);
      EXPECT_EQ(navigations_.last(), c.navigation);
    } else {
      EXPECT_TRUE(navigations_.isEmpty());
      ASSERT_EQ(toasts_.size(), 1);
      EXPECT_EQ(toasts_.last().first, c.toast);
      EXPECT_TRUE(toasts_.last().second) << "in the error style";
    }
  }
  const auto local = im_->features().sessions.findSession(other);
  ASSERT_TRUE(local.has_value());
  EXPECT_NE(local->title, QStringLiteral("Bank support")) << "a titled session keeps its title";
}

TEST_F(ChatActionsEndToEnd, RecallOffersTheTextAgainOnlyWhenTheServerRemovedIt) {
  ChatCtrl& chat = openChat(session_);
  // Sent from another device of the user: the chat shows it as the server
  // delivers it (a local echo, sender "me", offers no re-edit).
  msg().postMessage(session_, alice_, 1, QStringLiteral("typo here"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !serverMessages(session_, QStringLiteral("typo")).isEmpty(); }, kWaitMs));
  const QString serverId = text(serverMessages(session_, QStringLiteral("typo"))[0]["msg_id"]);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return chat.actions().messageById(serverId).has_value();
      },
      kWaitMs));
  EXPECT_TRUE(chat.actions().flagsOf(*chat.actions().messageById(serverId)).mayRevoke);

  QSignalSpy done(&chat.actions(), &ChatActionsCtrl::revokeFinished);
  chat.actions().revoke(serverId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 1; }, kWaitMs));
  EXPECT_TRUE(done[0][1].toBool());
  EXPECT_EQ(chat.composer().revokedReeditText(), QStringLiteral("typo here"));
  settle();
  EXPECT_FALSE(chat.actions().messageById(serverId)) << "gone from the chat";
  chat.composer().reeditRevokedText();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat.composer().text() == QStringLiteral("typo here"); }, kWaitMs));

  // A message the server does not know: the recall fails, nothing is offered.
  chat.composer().dismissRevokedText();
  Json row = rowOf(session_, QStringLiteral("4242424"), clock_.nowMs(), alice_, QStringLiteral("kept"));
  row["status"] = "success";
  ASSERT_TRUE(QCoro::waitFor(db_->upsertMessage(row)).hasValue());
  announce(session_, {row});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return chat.actions().messageById(QStringLiteral("4242424")).has_value();
      },
      kWaitMs));
  chat.actions().revoke(QStringLiteral("4242424"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 2; }, kWaitMs));
  EXPECT_FALSE(done[1][1].toBool());
  EXPECT_TRUE(hasToast(i18n("chat_revoke_failed")));
  EXPECT_EQ(chat.composer().revokedReeditText(), QString());
  settle();
  EXPECT_TRUE(chat.actions().messageById(QStringLiteral("4242424"))) << "still shown";
}

// Sent from this client and recalled at once: the local echo (sender "me")
// is the user's own, the re-edit bar offers it, and neither the store nor
// the server's history brings it back after a restart. Nothing but the
// user's own messages is offered for recall in a private chat.
TEST_F(ChatActionsEndToEnd, ARecallFromTheChatIsOfferedAgainAndStaysGoneAfterARestart) {
  ChatCtrl& chat = openChat(session_);
  send(QStringLiteral("first draft"));
  msg().postMessage(session_, bob_, 1, QStringLiteral("from bob"));
  QString sentId;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        for (const MessageModel& m : window().messageWindow()) {
          if (m.content == QStringLiteral("first draft") && !m.msg_id.startsWith(QLatin1String("temp_")))
            sentId = m.msg_id;
        }
        return !sentId.isEmpty() && chat.actions().messageById(text(serverMessages(session_, "from bob")[0]["msg_id"]));
      },
      kWaitMs));
  const QString bobsId = text(serverMessages(session_, QStringLiteral("from bob"))[0]["msg_id"]);
  // The send has settled in the store too (its acknowledgement written).
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        for (const Json& row : storedMessages(session_))
          if (text(row["msg_id"]) == sentId && text(row["status"]) == QStringLiteral("success")) return true;
        return false;
      },
      kWaitMs));
  settle();
  EXPECT_FALSE(chat.actions().flagsOf(*chat.actions().messageById(bobsId)).mayRevoke);
  ASSERT_TRUE(chat.actions().flagsOf(*chat.actions().messageById(sentId)).mayRevoke);

  QSignalSpy done(&chat.actions(), &ChatActionsCtrl::revokeFinished);
  chat.actions().revoke(sentId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 1; }, kWaitMs));
  ASSERT_TRUE(done[0][1].toBool());
  EXPECT_EQ(chat.composer().revokedReeditText(), QStringLiteral("first draft"));
  EXPECT_TRUE(serverMessages(session_, QStringLiteral("first draft"))[0].value("is_revoked", false));

  closeChat();
  startClient();
  connectLink();
  ChatCtrl& again = openChat(session_);
  loadWindow();
  // The server's newest page is read again on entry.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return again.actions().messageById(bobsId).has_value();
      },
      kWaitMs));
  settle();
  EXPECT_FALSE(again.actions().messageById(sentId)) << "the recalled message came back";
  for (const Json& row : storedMessages(session_)) EXPECT_NE(text(row["msg_id"]), sentId);
}

// A recall leaves a notice in the message's place, in this chat and in the
// other member's (over the link), and after a restart: the reply that comes
// next starts a run of its own instead of joining the bubble above.
TEST_F(ChatActionsEndToEnd, ARecallLeavesANoticeInItsPlaceThatTheNextReplyDoesNotJoin) {
  ChatCtrl& chat = openChat(session_);
  msg().postMessage(session_, bob_, 1, QStringLiteral("bob says one"));
  send(QStringLiteral("regret this"));
  QString sentId;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        for (const Json& row : storedMessages(session_))
          if (text(row["content"]) == QStringLiteral("regret this") && text(row["status"]) == QStringLiteral("success"))
            sentId = text(row["msg_id"]);
        return !sentId.isEmpty() && chat.actions().messageById(sentId).has_value();
      },
      kWaitMs));
  QSignalSpy done(&chat.actions(), &ChatActionsCtrl::revokeFinished);
  chat.actions().revoke(sentId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 1; }, kWaitMs));
  ASSERT_TRUE(done[0][1].toBool());
  msg().postMessage(session_, bob_, 1, QStringLiteral("bob says two"));
  const auto shown = [&] {
    QStringList out;
    for (const MessageModel& m : window().messageWindow()) out << m.content;
    return out;
  };
  const QStringList wanted{QStringLiteral("bob says one"), i18n("chat_recall_notice_own"),
                           QStringLiteral("bob says two")};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return shown() == wanted;
      },
      kWaitMs))
      << shown().join(u'|').toStdString();
  const auto notice = chat.actions().messageById(InboundMessages::recallNoticeId(sentId));
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->msg_type, 3) << "a notice row, never a bubble of anyone's";
  EXPECT_FALSE(chat.actions().flagsOf(*notice).mayRevoke);

  // Bob recalls his: the link tells this chat, which notes it in its place.
  const QString bobsId = text(serverMessages(session_, QStringLiteral("bob says one"))[0]["msg_id"]);
  ASSERT_EQ(msg().deleteMessageFor(bob_, session_, bobsId).code, 0);
  const QStringList both{i18n("chat_recall_notice"), i18n("chat_recall_notice_own"), QStringLiteral("bob says two")};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return shown() == both;
      },
      kWaitMs))
      << shown().join(u'|').toStdString();

  closeChat();
  startClient();
  connectLink();
  openChat(session_);
  loadWindow();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return shown() == both;
      },
      kWaitMs))
      << shown().join(u'|').toStdString();
}

// Recalled as soon as the server id is known, while the send's own writes
// may still be on their way to the store: none of them brings the message
// back, in the chat or after a restart.
TEST_F(ChatActionsEndToEnd, ARecallRightAfterTheSendStaysGoneThoughTheSendsWritesLandLater) {
  ChatCtrl& chat = openChat(session_);
  send(QStringLiteral("quick regret"));
  msg().postMessage(session_, bob_, 1, QStringLiteral("from bob"));
  QString sentId;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        for (const MessageModel& m : window().messageWindow()) {
          if (m.content == QStringLiteral("quick regret") && !m.msg_id.startsWith(QLatin1String("temp_")))
            sentId = m.msg_id;
        }
        return !sentId.isEmpty() && chat.actions().messageById(text(serverMessages(session_, "from bob")[0]["msg_id"]));
      },
      kWaitMs));
  const QString bobsId = text(serverMessages(session_, QStringLiteral("from bob"))[0]["msg_id"]);
  QSignalSpy done(&chat.actions(), &ChatActionsCtrl::revokeFinished);
  chat.actions().revoke(sentId);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 1; }, kWaitMs));
  ASSERT_TRUE(done[0][1].toBool());
  settle();
  EXPECT_FALSE(chat.actions().messageById(sentId)) << "back in the chat";

  closeChat();
  startClient();
  connectLink();
  ChatCtrl& again = openChat(session_);
  loadWindow();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return again.actions().messageById(bobsId).has_value();
      },
      kWaitMs));
  settle();
  EXPECT_FALSE(again.actions().messageById(sentId)) << "the recalled message came back";
  for (const Json& row : storedMessages(session_)) EXPECT_NE(text(row["msg_id"]), sentId);
}

// A recall of the agent's reply in the user's chat with the agent is not
// offered: only the user's own messages (or, in a group, a manager's) are.
TEST_F(ChatActionsEndToEnd, TheAgentsRepliesOfferNoRecall) {
  msg().setDemoAgentEnabled(true);
  const QString demo = msg().demoSessionId();
  ChatCtrl& chat = openChat(demo, QStringLiteral("private"), QStringLiteral("Demo agent"));
  send(QStringLiteral("hello"), std::nullopt, demo);
  QString replyId;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        for (const MessageModel& m : window().messageWindow()) {
          if (m.sender_type == 2 && !m.msg_id.startsWith(QLatin1String("temp_"))) replyId = m.msg_id;
        }
        return !replyId.isEmpty();
      },
      kWaitMs));
  const auto reply = chat.actions().messageById(replyId);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(chat.actions().flagsOf(*reply).mayRevoke);
  EXPECT_FALSE(chat.actions().messageActionFlags(replyId).value(QStringLiteral("mayRevoke")).toBool());
}

TEST_F(ChatActionsEndToEnd, RetryKeepsTheRowAndItsTimeAndSendsOnceEvenAfterAStoreFailure) {
  ChatCtrl& chat = openChat(session_);
  msg().nackNextSends(1, 5001, QStringLiteral("busy"));
  clock_.advance(1000);
  send(QStringLiteral("try me"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto rows = storedMessages(session_);
        return rows.size() == 1 && text(rows[0]["status"]) == QStringLiteral("failed");
      },
      kWaitMs));
  const Json failed = storedMessages(session_)[0];
  const QString oldCid = text(failed["local_seq"]);
  const qint64 createdAt = failed["created_at"].get<qint64>();
  clock_.advance(60'000);

  // The store refuses the move: the message stays as it was, nothing is sent.
  rows(
      QStringLiteral("CREATE TRIGGER refuse_retry BEFORE UPDATE OF local_seq ON messages "
                     "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  const std::size_t framesBefore = sendFrames().size();
  QCoro::waitFor(road().retryFailedMessage(oldCid, std::nullopt));
  auto after = storedMessages(session_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(text(after[0]["local_seq"]), oldCid);
  EXPECT_EQ(text(after[0]["status"]), QStringLiteral("failed"));
  EXPECT_EQ(sendFrames().size(), framesBefore);
  rows(QStringLiteral("DROP TRIGGER refuse_retry"));

  // The link is down when the user retries, and the client stops before it
  // comes back: the message waits in the store and goes out once.
  dropLink();
  chat.actions().retryMessage(QString(), QStringLiteral("temp_") + oldCid);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto r = storedMessages(session_);
        return r.size() == 1 && text(r[0]["status"]) == QStringLiteral("sending");
      },
      kWaitMs));
  const QString newCid = text(storedMessages(session_)[0]["local_seq"]);
  EXPECT_NE(newCid, oldCid);
  EXPECT_EQ(storedMessages(session_)[0]["created_at"].get<qint64>(), createdAt) << "keeps its place";
  closeChat();
  startClient();
  connectLink();
  ASSERT_TRUE(QTest::qWaitFor([&] { return msg().countWithClientMsgId(newCid) == 1; }, kWaitMs));
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_EQ(framesFor(newCid), 1);
  ASSERT_EQ(storedMessages(session_).size(), 1u);
  EXPECT_EQ(serverMessages(session_, QStringLiteral("try me")).size(), 1);
}

TEST_F(ChatActionsEndToEnd, ForwardingMergedAndSeparateArrivesOnceInTheTarget) {
  const QString target = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Target"));
  ChatCtrl& chat = openChat(session_);
  msg().postMessage(session_, bob_, 1, QStringLiteral("one @%1").arg(carol_));
  msg().postMessage(session_, bob_, 1, QStringLiteral("two"));
  msg().postMessage(session_, bob_, 1, QStringLiteral("three @99999"));
  awaitShown(QStringLiteral("three"));
  ASSERT_EQ(window().messageWindow().size(), 3u);

  ChatSelectionCtrl& selection = chat.selection();
  const auto& shown = window().messageWindow();
  selection.enterSelection(shown[2].msg_id);
  selection.toggleSelection(shown[0].msg_id);
  selection.toggleSelection(shown[1].msg_id);
  EXPECT_EQ(chat.selectedCount(), 3);
  EXPECT_TRUE(chat.selectionMode());
  // Unmarking every message leaves multi-select; marking them again is back.
  QSignalSpy changed(&selection, &ChatSelectionCtrl::selectionChanged);
  for (const MessageModel& m : shown) selection.toggleSelection(m.msg_id);
  EXPECT_EQ(chat.selectedCount(), 0);
  EXPECT_FALSE(chat.selectionMode());
  EXPECT_GE(changed.size(), 3) << "every toggle is announced";
  for (const MessageModel& m : shown) selection.toggleSelection(m.msg_id);
  EXPECT_EQ(chat.selectedCount(), 3);
  EXPECT_TRUE(chat.selectionMode());

  QSignalSpy forwarded(&selection, &ChatSelectionCtrl::forwardFinished);
  selection.forwardSelected(true, target);
  ASSERT_TRUE(QTest::qWaitFor([&] { return forwarded.size() == 1; }, kWaitMs));
  EXPECT_EQ(forwarded[0][0].toInt(), 3);
  EXPECT_FALSE(chat.selectionMode()) << "the bar's forward ends multi-select";
  ASSERT_TRUE(QTest::qWaitFor([&] { return msg().messagesOf(target).size() >= 1; }, kWaitMs));
  const QList<Json> merged = serverMessages(target, i18n("chat_forward_merged_header"));
  ASSERT_EQ(merged.size(), 1);
  const QString body = text(merged[0]["content"]);
  EXPECT_TRUE(body.startsWith(QStringLiteral("[") + i18n("chat_forward_merged_header") + QStringLiteral("]\n1. ")));
  EXPECT_FALSE(body.contains(QStringLiteral("@"))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("three ＠99999")));
  EXPECT_FALSE(merged[0].contains("extra") && merged[0]["extra"].contains("mention_user_ids"));

  selection.forwardOne(shown[1].msg_id, target);
  ASSERT_TRUE(QTest::qWaitFor([&] { return forwarded.size() == 2; }, kWaitMs));
  ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  EXPECT_EQ(serverMessages(target, QStringLiteral("two")).size(), 2) << "the merged text and the single forward";
  int plain = 0;
  for (const Json& m : msg().messagesOf(target)) plain += text(m["content"]) == QStringLiteral("two") ? 1 : 0;
  EXPECT_EQ(plain, 1);
}

TEST_F(ChatActionsEndToEnd, TheConversationGoesAsACardWithPeerFieldsOnlyForAPrivateChat) {
  const QString target = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Target"));
  const QString team = msg().createSession("group", {alice_, bob_}, QStringLiteral("Team"));
  struct Case {
    QString sid, type, title;
    bool peerFields;
  };
  for (const Case& c : {Case{session_, "private", "Bob", true}, Case{team, "group", "Team", false}}) {
    SCOPED_TRACE(c.type.toStdString());
    ChatCtrl& chat = openChat(c.sid, c.type, c.title);
    toasts_.clear();
    QSignalSpy forwarded(&chat.selection(), &ChatSelectionCtrl::forwardFinished);
    chat.selection().forwardCard(QStringLiteral("  "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return forwarded.size() == 1; }, kWaitMs));
    EXPECT_EQ(forwarded[0][0].toInt(), 0) << "no target: nothing sent";
    EXPECT_TRUE(hasToast(i18n("chat_forward_failed")));

    chat.selection().forwardCard(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return forwarded.size() == 2; }, kWaitMs));
    EXPECT_EQ(forwarded[1][0].toInt(), 1);
    EXPECT_TRUE(hasToast(i18n("chat_forward_queued").arg(1)));
    std::optional<ChatMessageCard> card;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (const Json& m : msg().messagesOf(target)) {
            const auto parsed = parseChatMessageCard(text(m["content"]));
            if (parsed && parsed->text("session_id") == c.sid) card = parsed;
          }
          return card.has_value();
        },
        kWaitMs));
    EXPECT_EQ(card->type, ChatMessageCardType::conversation);
    EXPECT_EQ(card->text("session_type"), c.type);
    EXPECT_EQ(card->text("title"), chat.names().sessionTitle());
    EXPECT_EQ(card->text("peer_id"), c.peerFields ? bob_ : QString());
    closeChat();
  }
}

TEST_F(ChatActionsEndToEnd, DeletingTheHistoryDropsThisDevicesCopyOnly) {
  ChatCtrl& chat = openChat(session_);
  msg().postMessage(session_, bob_, 1, QStringLiteral("keep on the server"));
  awaitShown(QStringLiteral("keep on the server"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !rows(QStringLiteral("SELECT msg_id FROM messages WHERE session_id = '%1'").arg(session_)).empty();
      },
      kWaitMs));
  // The arrival's later store writes (read marks, the window's load) land first.
  for (int i = 0; i < 3; ++i) {
    settle();
    clock_.advance(2000);
    rows(QStringLiteral("SELECT 1"));  // the store's serial queue has run every write before it
  }
  ASSERT_FALSE(rows(QStringLiteral("SELECT msg_id FROM messages WHERE session_id = '%1'").arg(session_)).empty());
  QCoro::waitFor(chat.actions().clearSessionHistory());
  EXPECT_TRUE(rows(QStringLiteral("SELECT msg_id FROM messages WHERE session_id = '%1'").arg(session_)).empty());
  EXPECT_FALSE(im_->features().sessions.findSession(session_)) << "it leaves the list until a new message comes";
  EXPECT_EQ(serverMessages(session_, QStringLiteral("keep on the server")).size(), 1);
}

// The window keeps what a chat showed when it closes (to show it again at
// once); a deleted history must leave neither the open chat nor that copy.
TEST_F(ChatActionsEndToEnd, ADeletedHistoryLeavesNoRowInTheOpenChatOrItsKeptCopy) {
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "deleted from the open chat" : "deleted after the chat closed");
    const QString text = QStringLiteral("shown before the delete %1").arg(open);
    clock_.advance(1000);  // after the previous round's delete: it brings the session back
    ChatCtrl& chat = openChat(session_);
    msg().postMessage(session_, bob_, 1, text);
    awaitShown(text);
    if (open) {
      QCoro::waitFor(chat.actions().clearSessionHistory());
      EXPECT_TRUE(window().messageWindow().empty());
      closeChat();
    } else {
      closeChat();
      ASSERT_TRUE(window().hasCachedWindow(session_));
      QCoro::waitFor(im_->features().events.resetSessionHistory(session_));
    }
    EXPECT_FALSE(window().hasCachedWindow(session_));
  }
}

TEST_F(ChatActionsEndToEnd, AFileListReplyAfterFifteenSecondsIsDroppedAndAnUnansweredHoldIsUnsupported) {
  auto listing = listAgentFiles(*im_, QStringLiteral("agent-1"), std::nullopt, session_, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("agent_file_list")).isEmpty(); }, kWaitMs));
  const Json frame = Json::parse(ims().receivedOf(QStringLiteral("agent_file_list")).last().toStdString());
  EXPECT_FALSE(frame["payload"].contains("parent_id"));
  clock_.advance(ImService::kRequestTimeoutMs);
  const RemoteListing result = QCoro::waitFor(std::move(listing));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, i18n("chat_agent_file_list_timeout"));
  Json late = {{"cmd", "agent_file_list_resp"}, {"seq", frame["seq"]}, {"payload", {{"files", Json::array()}}}};
  const qint64 readBefore = im_->router().framesRead();
  ims().push(QByteArray::fromStdString(late.dump()));
  ASSERT_TRUE(test::serverFramesRead(*im_, readBefore));
  EXPECT_EQ(im_->pendingRequests().pendingCount(), 0);

  ChatCtrl& chat = openChat(session_);
  auto hold = chat.actions().startQueueItemEdit(QStringLiteral("ev-1"), QStringLiteral("queued text"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("event_hold")).isEmpty(); }, kWaitMs));
  clock_.advance(AgentQueueRequests::kReplyTimeoutMs);
  EXPECT_FALSE(QCoro::waitFor(std::move(hold)));
  EXPECT_TRUE(hasToast(i18n("chat_queue_edit_unsupported")));
  EXPECT_EQ(chat.composer().editingQueueEventId(), QString());
}

// While a queued task is edited its hold is renewed every two minutes; the
// chat closing mid-edit releases it and keeps the user's own text as draft.
TEST_F(ChatActionsEndToEnd, AQueuedTaskEditRenewsItsHoldAndClosingTheChatReleasesIt) {
  // The hold is answered by the test, not by the back end's queue.
  ims().ignoreRequests(QStringLiteral("event_hold"));
  ChatCtrl& chat = openChat(session_);
  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("my own words")));
  const auto holds = [&] {
    std::vector<Json> out;
    for (const QByteArray& f : ims().receivedOf(QStringLiteral("event_hold")))
      out.push_back(Json::parse(f.toStdString())["payload"]);
    return out;
  };
  auto started = chat.actions().startQueueItemEdit(QStringLiteral("ev-1"), QStringLiteral("queued text"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return holds().size() == 1; }, kWaitMs));
  const Json answer = {
      {"cmd", "event_hold_result"},
      {"payload", {{"session_id", session_.toStdString()}, {"event_id", "ev-1"}, {"ok", true}, {"held", true}}}};
  ims().push(QByteArray::fromStdString(answer.dump()));
  ASSERT_TRUE(QCoro::waitFor(std::move(started)));
  ASSERT_EQ(chat.composer().editingQueueEventId(), QStringLiteral("ev-1"));
  EXPECT_EQ(chat.composer().text(), QStringLiteral("queued text"));

  // Two minutes pass with the link kept alive.
  for (int i = 0; i < 12; ++i) {
    clock_.advance(10'000);
    ASSERT_TRUE(test::clientFramesArrived(*im_, ims()));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return holds().size() == 2; }, kWaitMs));
  EXPECT_EQ(holds()[1]["hold"], true);
  EXPECT_EQ(holds()[1]["reason"], "editing");

  closeChat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return holds().size() == 3; }, kWaitMs));
  EXPECT_EQ(holds()[2]["event_id"], "ev-1");
  EXPECT_EQ(holds()[2]["hold"], false);
  EXPECT_EQ(ChatDraftMemory::app().text.value(chatDraftKey(alice_, session_)), QStringLiteral("my own words"));
  clock_.advance(120'000);
  QCoreApplication::processEvents();
  EXPECT_EQ(holds().size(), 3u) << "no renewal after the chat closed";
}

}  // namespace
}  // namespace nolu::test
