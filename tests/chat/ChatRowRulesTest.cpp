// The rules every row of the message list shares: time labels, sender
// groups, the agent delivery status of own messages, the texts that take no
// space and the status line, over 300 scripted messages.
#include "chat/ChatViewModel.h"
#include "chat/view/ChatRowContext.h"
#include "chat/view/ChatRowRules.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QTimeZone>
#include <set>

namespace nolu {
namespace {

// Checks the row rules without any window or QML, some as plain functions and the rest through
// whole row contexts. For the latter, a list of messages goes through ChatViewModelBuilder, and
// buildChatRowContext then reads one index of the resulting model together with a ChatRowInputs.
// The fixture owns what those inputs need, the English texts and a people lookup that answers
// straight from the ids, so expected strings can be written out by hand. The app-wide translations
// point at the fixture while a test runs.
class ChatRowRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Translations::setApp(&texts);
    texts.setTables(loadTranslations());
    // Expected labels are written as English literals, such as "Yesterday 23:59", so the locale is
    // fixed here and not left to the machine.
    texts.setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  }
  // The app-wide pointer refers to a member that dies with the fixture, so it has to be cleared
  // here or it would dangle after the test.
  void TearDown() override { Translations::setApp(nullptr); }
  Translations texts;
  // No agent run is under way in these chats.
  static bool noRunActive(const MessageModel&) { return false; }
  // Senders by their id, the own user as "Me"; mentions as they stand.
  struct People : ChatRowPeople {
    QString senderName(bool own, const QString& id, qint64) const override { return own ? QStringLiteral("Me") : id; }
    QString avatarUrl(bool, const QString&, qint64) const override { return {}; }
    QString expandMentions(const MessageModel& m) const override { return m.content; }
    QString visibleToNames(const QStringList& ids, const QString& sender) const override {
      // The sender comes first and the ids follow in their given order: sender "me" with u2 and u3
      // gives "me、u2、u3", which the visible-to test below relies on.
      return (QStringList{sender} + ids).join(QStringLiteral("、"));
    }
  } people;
};

// Sender type 2 stands for an agent and 1 for a person in these tests. Messages made without a
// time share one stamp, so a test in which time matters has to pass its own.
MessageModel rowMsg(const QString& id, const QString& sender, qint64 senderType, const QString& content,
                    qint64 createdAt = 1'700'000'000'000) {
  MessageModel m;
  m.msg_id = id;
  m.session_id = QStringLiteral("s1");
  m.sender_id = sender;
  m.sender_type = senderType;
  m.content = content;
  m.created_at = createdAt;
  return m;
}

TEST_F(ChatRowRulesTest, TimeLabelsFollowTheDistanceFromNow) {
  const QTimeZone utc = QTimeZone::utc();
  // Wednesday 2026-12-16 15:00 UTC.
  const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), utc);
  // Stamps are built in the same zone as `now`. A label worked out in the machine's local zone
  // would make these cases pass or fail by where they run.
  auto at = [&](QDate d, QTime t) { return QDateTime(d, t, utc).toMSecsSinceEpoch(); };
  // This is 1,797,411,900,000 ms. It falls on a whole second, so dividing by 1000 for the seconds
  // case loses nothing, and the three forms differ only in size, which is all the rule has to tell
  // the unit by.
  const qint64 today = at(QDate(2026, 12, 16), QTime(9, 5));
  struct Case {
    qint64 stamp;
    QString label;
  } cases[] = {
      {today, "09:05"},
      {today / 1000, "09:05"},  // seconds
      {today * 1000, "09:05"},  // microseconds
      {at(QDate(2026, 12, 15), QTime(23, 59)), "Yesterday 23:59"},
      {at(QDate(2026, 12, 12), QTime(8, 0)), "Saturday 08:00"},
      {at(QDate(2026, 12, 9), QTime(16, 0)), "12-09 16:00"},  // same weekday a week ago
      {at(QDate(2026, 1, 2), QTime(7, 30)), "01-02 07:30"},
      {at(QDate(2025, 12, 31), QTime(7, 30)), "2025-12-31 07:30"},
      {0, ""},
      {-5, ""},
  };
  // Four days back still gets a weekday name, but seven days back gets a date, because its weekday
  // would be today's own. The last day of 2025 carries its year although it is less than a year
  // away. Zero and negative stamps give an empty label.
  for (const Case& c : cases) EXPECT_EQ(formatChatTimeLabel(c.stamp, now), c.label) << c.stamp;
}

TEST_F(ChatRowRulesTest, SenderKeysGroupConsecutiveRowsOfOneSender) {
  // The literal sender "me" and the own user's real id must end in the same key. Otherwise a local
  // message and one that carries the id would break a run of own messages in two.
  EXPECT_EQ(senderContinuityKey(rowMsg("1", "me", 1, "x"), "42"), "self:human:42");
  // With no own id known, the key falls back to "me", so own messages still group with each other.
  EXPECT_EQ(senderContinuityKey(rowMsg("1", "me", 1, "x"), ""), "self:human:me");
  EXPECT_EQ(senderContinuityKey(rowMsg("1", "42", 1, "x"), "42"), "self:human:42");
  // Spaces around the id are trimmed before it enters the key, so " 7 " and "7" count as one
  // sender.
  EXPECT_EQ(senderContinuityKey(rowMsg("1", " 7 ", 2, "x"), "42"), "agent:7");
  EXPECT_EQ(senderContinuityKey(rowMsg("1", "", 1, "x"), "42"), "human:unknown");
  // A sender type with no name of its own keeps its number in the key, so equal ids of different
  // types don't merge into one run.
  EXPECT_EQ(senderContinuityKey(rowMsg("1", "9", 5, "x"), "42"), "type:5:9");
}

// A person can no longer hide a message by phrasing it as an approval
// command; the session's agents' own approval commands stay hidden.
TEST_F(ChatRowRulesTest, ApprovalCommandsAreHiddenOnlyFromTheSessionsAgents) {
  // Only a7 belongs to the session. The a9 case has the agent type as well, which shows that type
  // alone is not enough to hide a command.
  const QSet<QString> agents{QStringLiteral("a7")};
  struct Case {
    MessageModel m;
    bool hidden;
  } cases[] = {
      {rowMsg("1", "a7", 2, "/APPROVE abc allow-once"), true},
      {rowMsg("2", "a7", 2, "/nolu   approval xyz"), true},
      {rowMsg("3", "u1", 1, "/approve abc allow-once"), false},
      {rowMsg("4", "a9", 2, "/approve abc"), false},  // not an agent of this session
      {rowMsg("5", "u1", 1, "/approve"), false},
      {rowMsg("6", "u1", 1, "[[exec-approval-resolution|approval_id=1|decision=allow]]"), true},
      {rowMsg("7", "u1", 1, "nolu://open/session?cwd=%2Ftmp"), true},
      {rowMsg("8", "u1", 1, "nolu://open/session/x?cwd=%2Ftmp"), false},
      {rowMsg("9", "u1", 1, "nolu://card/no_such_kind?d=%7B%7D"), true},
      {rowMsg("10", "u1", 1, "   "), false},
  };
  // The command match ignores case and repeated spaces. The resolution marker, the session link
  // and the card link of an unknown kind are hidden even from a person, while an extra path
  // segment after "session" makes the link ordinary text. Blank text is not a reason to hide a
  // row.
  for (const Case& c : cases) EXPECT_EQ(isHiddenChatMessage(c.m, agents), c.hidden) << c.m.content.toStdString();
}

TEST_F(ChatRowRulesTest, DeliveryStatusOfOwnMessages) {
  const qint64 now = 1'700'000'100'000;
  bool runActive = false;
  // The callback captures `runActive` by reference, so a case can switch the run on or off without
  // building a new context. The context therefore must not outlive this function.
  ChatDeliveryContext priv{
      .isGroup = false, .agentMemberIds = {}, .nowMs = now, .agentRunActive = [&](const MessageModel&) {
        return runActive;
      }};
  // The age is subtracted from the fixed `now`: a message aged 61,000 ms is created at
  // 1,700,000,039,000. No case depends on the real clock.
  auto own = [&](const QString& status, qint64 age) {
    MessageModel m = rowMsg("5", "me", 1, "hi", now - age);
    m.agent_delivery_status = status;
    return m;
  };
  // `later` says that a reply came after the message. The two "timeout" ages lie on either side of
  // the grace period: at 30 s nothing is shown yet, at 61 s the failure is. The offline channel
  // case shows its failure after one second and in spite of a later reply, unlike a plain
  // "failed".
  struct Case {
    QString status;
    qint64 age;
    bool later;
    bool run;
    std::optional<QString> label;
    bool failure;
  } cases[] = {
      {"received", 1000, false, false, "Agent received", false},
      {"received", 1000, true, false, std::nullopt, false},  // the reply came
      {"timeout", 30'000, false, false, std::nullopt, false},
      {"timeout", 61'000, false, false, "Agent did not answer", true},
      {"timeout", 61'000, false, true, std::nullopt, false},  // the agent still works on it
      {"failed", 61'000, true, false, std::nullopt, false},
      {"failed:channel_unavailable", 1000, true, false, "Agent channel offline", true},
      {"queued", 1000, false, false, std::nullopt, false},
      {"responded", 1000, false, false, std::nullopt, false},
      {"bogus", 1000, false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // This has to be set before the rules are called, since they read the flag through the
    // callback in `priv`.
    runActive = c.run;
    const MessageModel m = own(c.status, c.age);
    std::optional<QString> label;
    // A label needs two answers: whether this message may show its status at all, and whether the
    // status has a text. A status that fails either one, such as "bogus", ends with no label.
    if (showsAgentDeliveryStatus(m, c.later, priv))
      if (auto key = agentDeliveryLabelKey(c.status)) label = i18n(*key);
    EXPECT_EQ(label, c.label) << c.status.toStdString() << " age " << c.age;
    // The failure flag is checked apart from the label because the two can differ: "Agent
    // received" is a label without a failure.
    EXPECT_EQ(isDeliveryFailureShown(m, c.later, priv), c.failure) << c.status.toStdString();
  }

  // In a group only messages that mention an agent member show it; the
  // mark of an agent's taking shows under any own message it took.
  ChatDeliveryContext group = priv;
  group.isGroup = true;
  group.agentMemberIds = {QStringLiteral("a7")};
  // The copied context still calls back to this same variable, so it is reset to keep the group
  // checks independent of the last table case.
  runActive = false;
  MessageModel plain = own("received", 1000);
  // The two calls take the same message and answer differently: without a mention the text status
  // stays away, while the mark for "received" shows.
  EXPECT_FALSE(showsAgentDeliveryStatus(plain, false, group));
  EXPECT_TRUE(showsAgentDeliveryMark(plain, false, group));
  // A later reply removes the "received" label in a private chat, but it does not remove the mark
  // of a message the agent has responded to.
  EXPECT_TRUE(showsAgentDeliveryMark(own("responded", 1000), true, group));
  EXPECT_FALSE(showsAgentDeliveryMark(own("failed", 61'000), false, group)) << "a failure is told only when mentioned";
  EXPECT_FALSE(showsAgentDeliveryMark(own("", 1000), false, group));
  MessageModel mention = plain;
  // One agent among the mentioned ids is enough, and the ids are trimmed before they are compared
  // with the members, so " a7 " matches "a7".
  mention.extra["mention_user_ids"] = Json::array({"u2", " a7 "});
  EXPECT_TRUE(showsAgentDeliveryStatus(mention, false, group));
  EXPECT_TRUE(showsAgentDeliveryMark(mention, false, group));
}

TEST_F(ChatRowRulesTest, AgentRunIsActiveOnlyForItsTrigger) {
  const MessageModel m = rowMsg("10", "me", 1, "x");
  EXPECT_TRUE(isAgentRunActiveFor(m, Json{{"state", "streaming"}, {"trigger_msg_id", "10"}}));
  // A run that names no trigger counts as active for the message asked about. Once a trigger is
  // named, it must equal the message id, so "11" does not match message "10".
  EXPECT_TRUE(isAgentRunActiveFor(m, Json{{"state", "queued"}}));
  EXPECT_FALSE(isAgentRunActiveFor(m, Json{{"state", "streaming"}, {"trigger_msg_id", "11"}}));
  EXPECT_FALSE(isAgentRunActiveFor(m, Json{{"state", "done"}}));
  // No run state at all reads as no active run.
  EXPECT_FALSE(isAgentRunActiveFor(m, std::nullopt));
}

TEST_F(ChatRowRulesTest, StatusLineShowsOnlyUnderOwnMessages) {
  struct Case {
    bool own;
    QString status;
    std::optional<QString> label;
    bool failure;
    ChatStatusKind kind;
    QString text;
    bool retry;
  } cases[] = {
      {true, "sending", std::nullopt, false, ChatStatusKind::muted, "Sending…", false},
      {true, "sending_delegate", std::nullopt, false, ChatStatusKind::muted, "Sending as delegate…", false},
      {true, "failed", std::nullopt, false, ChatStatusKind::error, "Not sent", true},
      {true, "failed_delegate", std::nullopt, false, ChatStatusKind::error, "Delegate send failed", true},
      {true, "success", "Agent did not answer", true, ChatStatusKind::error, "Agent did not answer", true},
      {true, "success", "Agent received", false, ChatStatusKind::muted, "Agent received", false},
      {true, "success", std::nullopt, false, ChatStatusKind::none, "", false},
      {false, "failed", std::nullopt, false, ChatStatusKind::none, "", false},
  };
  // An unfinished or failed send supplies its own text. After "success" the delivery label takes
  // over, and the failure flag alone decides between a muted line and an error with retry. Someone
  // else's message gets no line even when its status is "failed".
  for (const Case& c : cases) {
    const ChatStatusLine line = chatStatusLine(c.own, c.status, c.label, c.failure);
    EXPECT_EQ(line.kind, c.kind) << c.status.toStdString();
    EXPECT_EQ(line.text, c.text) << c.status.toStdString();
    EXPECT_EQ(line.retry, c.retry) << c.status.toStdString();
  }
}

// 300 scripted messages of a private agent chat through the view model and
// the row rules, as the list shows them.
TEST_F(ChatRowRulesTest, ThreeHundredScriptedMessagesBuildTheirRows) {
  const qint64 now = 1'700'001'000'000;
  std::vector<MessageModel> window;
  for (int i = 0; i < 300; ++i) {
    // Messages lie two minutes apart, from ten hours before `now` up to two minutes before it, so
    // the times rise with the index as in a real list.
    const qint64 at = now - (300 - i) * 120'000;
    const QString id = QString::number(1000 + i);
    // The script repeats every six messages: an own question, two agent answers, an agent approval
    // command, an own text phrased like a command, and a notice. With 300 messages each kind comes
    // 50 times, which is where the totals below come from.
    switch (i % 6) {
      case 0: {
        MessageModel m = rowMsg(id, "me", 1, QStringLiteral("question %1").arg(i), at);
        m.status = QStringLiteral("success");
        // Index 294 is the last question, as 294 = 6 × 49. Two answers still follow it at 295 and
        // 296, so it tests that the offline label survives a reply.
        m.agent_delivery_status = i == 294 ? QStringLiteral("failed:channel_unavailable") : QStringLiteral("received");
        window.push_back(m);
        break;
      }
      case 1:
      case 2:
        window.push_back(rowMsg(id, "a7", 2, QStringLiteral("answer part %1").arg(i), at));
        break;
      case 3:
        window.push_back(rowMsg(id, "a7", 2, QStringLiteral("/approve req-%1 allow-once").arg(i), at));
        break;
      case 4:
        window.push_back(rowMsg(id, "me", 1, QStringLiteral("/approve mine-%1").arg(i), at));
        break;
      default: {
        MessageModel m = rowMsg(id, "sys", 1, QStringLiteral("notice %1").arg(i), at);
        // The notices are the only scripted messages given a message type, and they make up the 50
        // system rows counted below.
        m.msg_type = 3;
        window.push_back(m);
      }
    }
  }
  const QSet<QString> agents{QStringLiteral("a7")};
  ChatViewModelBuilder builder;
  const ChatViewModel vm = builder.build(window, QStringLiteral("42"), agents);
  ChatRowInputs in(texts, people, noRunActive);
  in.ownUserId = QStringLiteral("42");
  in.sessionAgentIds = agents;
  // The rules measure a message's age against this value, so it has to be the same `now` the
  // stamps were counted back from.
  in.delivery.nowMs = now;

  int hidden = 0, system = 0, bubbles = 0, labelled = 0, continuations = 0;
  for (int i = 0; i < 300; ++i) {
    const ChatRowContext c = buildChatRowContext(vm, i, in);
    switch (c.kind) {
      case ChatRowContext::Kind::hidden:
        ++hidden;
        // The total alone could hide a swap between rows, so each hidden row must also sit at an
        // agent command's place in the cycle.
        EXPECT_EQ(i % 6, 3) << i;
        break;
      case ChatRowContext::Kind::system:
        ++system;
        break;
      case ChatRowContext::Kind::bubble:
        ++bubbles;
        if (c.deliveryLabel) ++labelled;
        if (c.continuation) ++continuations;
        // A row that continues a run shows no header, and a row that starts one must have it, or
        // its sender would go unnamed.
        EXPECT_EQ(c.showHeader, !c.continuation) << i;
        EXPECT_FALSE(c.timeLabel.isEmpty()) << i;
    }
  }
  EXPECT_EQ(hidden, 50);  // only the agent's approval commands
  EXPECT_EQ(system, 50);
  // Four of the six kinds are bubbles, own command-like texts included: 4 × 50 = 200.
  EXPECT_EQ(bubbles, 200);
  // Every "received" question got its answer below it; an offline channel
  // keeps its label after replies, with the retry link.
  EXPECT_EQ(labelled, 1);
  const ChatRowContext offline = buildChatRowContext(vm, 294, in);
  EXPECT_EQ(offline.status.text, "Agent channel offline");
  EXPECT_TRUE(offline.status.retry);
  // The agent's second part continues its first; the hidden command between
  // the agent and the user's text takes no part in the chain.
  EXPECT_TRUE(buildChatRowContext(vm, 2, in).continuation);
  // Its nearest visible neighbour above is the agent's answer at index 2, so the own text starts a
  // new run.
  EXPECT_FALSE(buildChatRowContext(vm, 4, in).continuation);
  // Each cycle adds one continuation, the second answer. The next question does not continue the
  // own text two rows above it, because the notice between them breaks the run.
  EXPECT_EQ(continuations, 50);
}

TEST_F(ChatRowRulesTest, VisibleToAuditAndQuoteOfARow) {
  MessageModel quoted = rowMsg("1", "u2", 1, "the original");
  MessageModel m = rowMsg("2", "me", 1, "reply");
  m.visible_to = QStringList{"u2", "u3"};
  // The quote is stored as an id; the row finds the message itself in the window, which is why
  // `quoted` is built into the same model.
  m.quoted_message_id = QStringLiteral("1");
  m.extra["audit"] = Json{{"enabled", true}, {"scope", "turn"}};
  ChatViewModelBuilder builder;
  const ChatViewModel vm = builder.build({quoted, m}, QStringLiteral("42"));
  ChatRowInputs in(texts, people, noRunActive);
  in.ownUserId = QStringLiteral("42");
  in.isGroup = true;
  const ChatRowContext c = buildChatRowContext(vm, 1, in);
  EXPECT_TRUE(c.visibleToRestricted);
  EXPECT_EQ(c.visibleToText, i18n("chat_visible_to_label_names").arg(QStringLiteral("me、u2、u3")));
  EXPECT_TRUE(c.auditBadge);
  // An assertion, not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(c.quoted.has_value());
  EXPECT_EQ(c.quoted->content, "the original");

  // The same model is read again with changed inputs: whether the chat is a group is decided when
  // a row is built, not when the model is.
  in.isGroup = false;  // a private chat never shows the lock
  EXPECT_FALSE(buildChatRowContext(vm, 1, in).visibleToRestricted);
  m.extra["audit"]["scope"] = "session";
  // The earlier model was built from a copy of `m`, so the changed scope is seen only after a
  // rebuild. An enabled audit with scope "session" gives the row no badge.
  EXPECT_FALSE(buildChatRowContext(builder.build({quoted, m}, "42"), 1, in).auditBadge);
}

// A row's attachments become tiles in C++: a refused address leaves its
// tile without a picture, the API's own host is allowed, and the lines that
// stand for them in the text are handed to the body to strip.
// The rows a group card would stand for are shown as they are while no
// group card is drawn: nothing the agent sent is lost from the list.
TEST_F(ChatRowRulesTest, RowsFoldedIntoAGroupAreHiddenAndTheGroupStandsAtTheFirst) {
  const auto tool = [](const char* summary) {
    // The summary is added without URL encoding, so it has to stay a plain word: a space or "&"
    // would change how the link is read.
    return QStringLiteral("nolu://card/tool_execution?summary_text=") + QLatin1String(summary);
  };
  const std::vector<MessageModel> window{rowMsg("1", "a1", 2, tool("first"), 1'700'000'000'000),
                                         rowMsg("2", "a1", 2, tool("second"), 1'700'000'000'001),
                                         rowMsg("3", "a1", 2, "done", 1'700'000'000'002)};
  ChatViewModelBuilder builder;
  const ChatViewModel vm = builder.build(window, QStringLiteral("42"));
  // The row checks below make sense only if the model folded index 1, so the test stops here when
  // it did not.
  ASSERT_TRUE(vm.displayGroups.hiddenIndexes.contains(1)) << "the second card folds into the first's group";
  ChatRowInputs in(texts, people, noRunActive);
  in.ownUserId = QStringLiteral("42");
  EXPECT_EQ(buildChatRowContext(vm, 0, in).kind, ChatRowContext::Kind::bubble);
  EXPECT_EQ(buildChatRowContext(vm, 1, in).kind, ChatRowContext::Kind::hidden);
  EXPECT_EQ(buildChatRowContext(vm, 2, in).kind, ChatRowContext::Kind::bubble);
  // The text after the group continues the same sender's run past the
  // hidden row.
  EXPECT_EQ(vm.previousVisibleIndex[2], 0);
  EXPECT_TRUE(buildChatRowContext(vm, 2, in).continuation);
  // The first row reports the group's kind in place of its own "tool_execution", while the plain
  // text after it has an empty kind.
  EXPECT_EQ(buildChatRowContext(vm, 0, in).cardKind, QStringLiteral("tool_execution_group"));
  EXPECT_EQ(buildChatRowContext(vm, 2, in).cardKind, QString());
}

TEST_F(ChatRowRulesTest, CardRowsNameTheirCardOnlyWhenItCountsAndBareLinksReadAsTheirLine) {
  const QString approval = QStringLiteral(
      "[Run](nolu://card/exec_approval?approval_id=a&approval_slug=a&command=ls&host=h&allowed_decisions=deny)");
  // Decoded, the label reads "Build [ci]". Its brackets test the escaping, since they would
  // otherwise end the Markdown link text early.
  const QString bare = QStringLiteral("nolu://card/progress?label=Build+%5Bci%5D&percent=40");
  // The first two rows carry the very same link from an agent and from a person, so any difference
  // between them comes from the sender.
  const std::vector<MessageModel> window{rowMsg("1", "a1", 2, approval), rowMsg("2", "u5", 1, approval),
                                         rowMsg("3", "a1", 2, bare)};
  ChatViewModelBuilder builder;
  const ChatViewModel vm = builder.build(window, QStringLiteral("42"), {QStringLiteral("a1")});
  ChatRowInputs in(texts, people, noRunActive);
  in.ownUserId = QStringLiteral("42");
  EXPECT_EQ(buildChatRowContext(vm, 0, in).cardKind, QStringLiteral("exec_approval"));
  const ChatRowContext person = buildChatRowContext(vm, 1, in);
  EXPECT_EQ(person.cardKind, QString()) << "a person's card shows as the link it is";
  EXPECT_EQ(person.displayText, approval);
  // A bare card link shows as its card's line, brackets kept as text.
  EXPECT_EQ(buildChatRowContext(vm, 2, in).displayText,
            QStringLiteral("[\\[%1\\] Build \\[ci\\] (40%)](%2)").arg(i18n("chat_message_card_progress_label"), bare));
  // A screen reader reads a card row as its card's line, never the link.
  EXPECT_EQ(buildChatRowContext(vm, 0, in).value(ChatRowField::a11yText).toString(), QStringLiteral("Run"));
  // The spoken form has neither the backslashes nor the link target of the displayed Markdown:
  // "\[ci\]" is read as "[ci]".
  EXPECT_EQ(buildChatRowContext(vm, 2, in).value(ChatRowField::a11yText).toString(),
            QStringLiteral("[%1] Build [ci] (40%)").arg(i18n("chat_message_card_progress_label")));
}

TEST_F(ChatRowRulesTest, AttachmentsOfARowBecomeTilesAndLinesToStrip) {
  MessageModel m = rowMsg("3", "u2", 1, "look\n![image](<http://10.0.0.5/x.png>)");
  // Three of the four entries have an address and become tiles. The body text already holds the
  // first one's line, which the row has to recognise to avoid showing the image twice.
  m.extra["attachments"] = Json::array({
      Json{{"media_url", "http://10.0.0.5/x.png"}, {"attachment_type", "image"}, {"file_name", " x.png "}},
      Json{{"media_url", "http://127.0.0.1:27180/v1/oss/r.pdf"},
           {"attachment_type", "file"},
           {"file_name", ""},
           {"content_type", " application/pdf "},
           {"file_size", 1536}},
      Json{{"media_url", "https://cdn.example.com/c.mp4"}, {"attachment_type", "video"}, {"file_name", "c.mp4"}},
      Json{{"attachment_type", "image"}},  // no address: not an attachment
  });
  ChatViewModelBuilder builder;
  ChatRowInputs in(texts, people, noRunActive);
  in.ownUserId = QStringLiteral("42");
  // The file's address shares this host and port, so its tile keeps the address, while the image
  // on another private address loses it.
  in.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:27180/v1"));
  const ChatRowContext c = buildChatRowContext(builder.build({m}, QStringLiteral("42")), 0, in);
  // The fourth value counts pictures and videos only: the image is 0, the file -1 and the video 1.
  // The refused image still uses up its number, so the video does not move to 0. Names and content
  // types are trimmed, and an empty name falls back to "file".
  const std::vector<ChatAttachmentTile> expected{
      {QString(), "image", "x.png", 0},
      {"http://127.0.0.1:27180/v1/oss/r.pdf", "file", "file", -1, "1.5 kB", "application/pdf"},
      {"https://cdn.example.com/c.mp4", "video", "c.mp4", 1},
  };
  EXPECT_EQ(c.attachments, expected);
  // The refused address stays in its line although the tile dropped it. The line has to match the
  // message text exactly, or it would be left standing in the body.
  EXPECT_EQ(c.attachmentLines,
            (QStringList{"![image](<http://10.0.0.5/x.png>)", "[file](<http://127.0.0.1:27180/v1/oss/r.pdf>)",
                         "[c.mp4](<https://cdn.example.com/c.mp4>)"}));
  const QVariantList tiles = c.value(ChatRowField::attachments).toList();
  ASSERT_EQ(tiles.size(), 3);
  // Delegates receive each tile as a plain map with these keys, and missing details arrive as
  // empty strings, not as absent keys.
  EXPECT_EQ(tiles[2].toMap(), (QVariantMap{{"mediaUrl", "https://cdn.example.com/c.mp4"},
                                           {"kind", "video"},
                                           {"label", "c.mp4"},
                                           {"mediaIndex", 1},
                                           {"sizeText", ""},
                                           {"contentType", ""}}));
}

// A refresh tells a row again only the roles whose values changed: each
// field a delegate reads differs exactly when its role's value does, and
// what the row does not show leaves every role alone.
TEST_F(ChatRowRulesTest, ContextsDifferInExactlyTheRolesWhoseValuesDiffer) {
  // The base fills in its texts, a quote and one attachment so that each change below can clear or
  // replace something real. Flags that a case turns on are left off here.
  ChatRowContext base(texts);
  base.kind = ChatRowContext::Kind::bubble;
  base.rowKey = QStringLiteral("id:7");
  base.msgId = QStringLiteral("7");
  base.senderId = QStringLiteral("u2");
  base.senderType = 1;
  base.senderName = QStringLiteral("Bob");
  base.avatarUrl = QStringLiteral("https://a.example/b.png");
  base.avatarSeed = QStringLiteral("u2");
  base.timeLabel = QStringLiteral("09:05");
  base.displayText = QStringLiteral("hello");
  base.status = ChatStatusLine{ChatStatusKind::muted, QStringLiteral("Sent"), false};
  base.visibleToText = QStringLiteral("Visible only to: Bob");
  base.quotedMessageId = QStringLiteral("6");
  base.quoted = rowMsg("6", "u3", 1, "the original");
  base.attachments = {
      {QStringLiteral("https://cdn.example/1.png"), QStringLiteral("image"), QStringLiteral("1.png"), 0}};
  base.attachmentLines = QStringList{QStringLiteral("![image](<https://cdn.example/1.png>)")};

  using F = ChatRowField;
  using Change = std::function<void(ChatRowContext&)>;
  // `fields` must list the roles in enum order, because it is compared as a list with one gathered
  // by counting upwards.
  struct Case {
    const char* name;
    Change change;
    QList<F> fields;
  };
  const QString longText(600, u'x');
  const std::vector<Case> cases = {
      {"kind", [](ChatRowContext& c) { c.kind = ChatRowContext::Kind::system; }, {F::kind}},
      {"msgId", [](ChatRowContext& c) { c.msgId = QStringLiteral("8"); }, {F::msgId}},
      // Own messages square the other top corner.
      {"own", [](ChatRowContext& c) { c.own = true; }, {F::own, F::radiusTopLeft, F::radiusTopRight}},
      {"streaming", [](ChatRowContext& c) { c.streaming = true; }, {F::streaming}},
      {"canBeSelected", [](ChatRowContext& c) { c.canBeSelected = true; }, {F::canBeSelected}},
      {"continuation", [](ChatRowContext& c) { c.continuation = true; }, {F::continuation}},
      {"showHeader", [](ChatRowContext& c) { c.showHeader = true; }, {F::showHeader}},
      {"senderId", [](ChatRowContext& c) { c.senderId = QStringLiteral("u3"); }, {F::senderId}},
      {"senderType", [](ChatRowContext& c) { c.senderType = 2; }, {F::senderType}},
      {"senderName", [](ChatRowContext& c) { c.senderName = QStringLiteral("Robert"); }, {F::senderName}},
      {"avatarUrl", [](ChatRowContext& c) { c.avatarUrl.clear(); }, {F::avatarUrl}},
      {"avatarSeed", [](ChatRowContext& c) { c.avatarSeed = QStringLiteral("u9"); }, {F::avatarSeed}},
      {"timeLabel", [](ChatRowContext& c) { c.timeLabel = QStringLiteral("09:06"); }, {F::timeLabel}},
      {"text", [](ChatRowContext& c) { c.displayText = QStringLiteral("hello!"); }, {F::text, F::a11yText}},
      {"attachments", [](ChatRowContext& c) { c.attachments[0].mediaUrl.clear(); }, {F::attachments}},
      {"attachmentLines", [](ChatRowContext& c) { c.attachmentLines.clear(); }, {F::attachmentLines}},
      {"statusKind", [](ChatRowContext& c) { c.status.kind = ChatStatusKind::error; }, {F::statusKind}},
      {"statusText", [](ChatRowContext& c) { c.status.text = QStringLiteral("Failed"); }, {F::statusText}},
      {"retry", [](ChatRowContext& c) { c.status.retry = true; }, {F::retry}},
      {"visibleToRestricted", [](ChatRowContext& c) { c.visibleToRestricted = true; }, {F::visibleToRestricted}},
      {"visibleToText",
       [](ChatRowContext& c) { c.visibleToText = QStringLiteral("Visible only to: Carol"); },
       {F::visibleToText}},
      {"auditBadge", [](ChatRowContext& c) { c.auditBadge = true; }, {F::auditBadge}},
      {"quotedMessageId", [](ChatRowContext& c) { c.quotedMessageId = QStringLiteral("5"); }, {F::quotedMessageId}},
      {"quotedText", [](ChatRowContext& c) { c.quoted->content = QStringLiteral("edited original"); }, {F::quotedText}},
      {"quotedText gone", [](ChatRowContext& c) { c.quoted.reset(); }, {F::quotedText}},
      {"cardKind", [](ChatRowContext& c) { c.cardKind = QStringLiteral("progress"); }, {F::cardKind}},
      {"deliveryMark",
       [](ChatRowContext& c) { c.deliveryMark = QStringLiteral("responded"); },
       {F::deliveryMark, F::deliveryMarkText}},
  };
  // Casting each number to a field relies on the enum running from 0 to the count without gaps.
  auto values = [](const ChatRowContext& c) {
    QList<QVariant> out;
    for (int f = 0; f < kChatRowFieldCount; ++f) out.append(c.value(F(f)));
    return out;
  };
  const QList<QVariant> before = values(base);
  std::set<F> covered;
  for (const Case& c : cases) {
    ChatRowContext changed = base;
    c.change(changed);
    // The comparison runs in both directions, so it must not matter which context is the older
    // one. This matters for cases such as the removed quote, where one side has no value.
    EXPECT_EQ(changed.differingFields(base), c.fields) << c.name;
    EXPECT_EQ(base.differingFields(changed), c.fields) << c.name;
    const QList<QVariant> after = values(changed);
    QList<F> differing;
    for (int f = 0; f < kChatRowFieldCount; ++f)
      if (after[f] != before[f]) differing.append(F(f));
    // The differences are worked out a second time from the values themselves. This catches a
    // field whose comparison and whose value drift apart, which would leave a delegate stale or
    // refresh it for nothing.
    EXPECT_EQ(differing, c.fields) << c.name;
    covered.insert(c.fields.begin(), c.fields.end());
  }
  // A field the rows gain needs its comparison (and a case here).
  EXPECT_EQ(int(covered.size()), kChatRowFieldCount);

  // A long text's screen reader form is its start: an edit past it changes
  // the text alone.
  ChatRowContext longRow = base;
  longRow.displayText = longText;
  ChatRowContext edited = longRow;
  edited.displayText = longText + QStringLiteral("!");
  EXPECT_EQ(edited.differingFields(longRow), QList<F>{F::text});
  // Of the 600 characters the first 500 are kept and an ellipsis is added. The added "!" is
  // character 601, so both rows have the same spoken form.
  EXPECT_EQ(longRow.value(F::a11yText).toString(), QString(500, u'x') + QStringLiteral("…"));

  // These are changes no role carries. The delivery label and its failure flag belong here because
  // a row shows its status line, which is left untouched.
  ChatRowContext same = base;
  same.rowKey = QStringLiteral("id:8");
  same.sending = true;
  same.failed = true;
  same.deliveryLabel = QStringLiteral("Received");
  same.deliveryFailure = true;
  same.isThinking = true;
  // A quote's sender may change unnoticed, but its content may not: the "quotedText" case above
  // covers that.
  same.quoted->sender_id = QStringLiteral("u4");
  same.replacementCard = ChatMessageCard{};
  EXPECT_TRUE(same.showsTheSameAs(base));
  // Equal values confirm that the shortcut above is right to skip the refresh.
  EXPECT_EQ(values(same), before);
}

}  // namespace
}  // namespace nolu
