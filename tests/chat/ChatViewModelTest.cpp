/*
 * Checks how a window of messages turns into chat rows: which texts are hidden, which cards fold
 * or merge into another, how rows link to each other and by which key they are found. Small
 * helpers write card links as message text, and msgOf wraps them in messages. The grouping table
 * sends each window through a card cache and buildChatDisplayGroups, then compares the indexes
 * replaced and hidden. The builder tests reuse one ChatViewModelBuilder over several builds,
 * because its cache and parse count carry over from one to the next.
 */
#include "agent_chat/cards/ChatCard.h"
#include "chat/ChatRowKeys.h"
#include "chat/ChatViewModel.h"
#include "core/json/JsonText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QUrl>

using namespace nolu;

namespace {

// Writes the payload as percent-encoded JSON in the d parameter, so {"a":1} becomes
// d=%7B%22a%22%3A1%7D. Both values go into a single arg() call, which fills the markers in one
// pass; the percent signs of the payload are therefore not taken for markers.
QString cardLink(const char* kind, const Json& payload) {
  return QStringLiteral("nolu://card/%1?d=%2")
      .arg(QLatin1String(kind), QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(payload.dump()))));
}

// The defaults make a plain message of agent1. The time rises with the id (id 7 gives 1007), and
// as the windows number their messages from 1, message n starts out at index n - 1.
MessageModel msgOf(int id, const QString& content, const QString& sender = QStringLiteral("agent1"),
                   qint64 senderType = 2, qint64 msgType = 1) {
  MessageModel m;
  m.msg_id = QString::number(id);
  m.session_id = QStringLiteral("s1");
  m.sender_id = sender;
  m.sender_type = senderType;
  m.msg_type = msgType;
  m.content = content;
  m.created_at = 1000 + id;
  return m;
}

QString approval(const char* id) {
  return cardLink("exec_approval", Json{{"approval_id", id},
                                        {"approval_slug", id},
                                        {"command", "ls"},
                                        {"host", "h"},
                                        {"allowed_decisions", Json::array({"allow-once", "deny"})}});
}
// The status text decides where it lands on the approval card: "running" and "finished" go to
// executionStatus, "resolved-deny" to resolutionStatus.
QString status(const char* id, const char* st) {
  return cardLink("exec_status", Json{{"approval_id", id}, {"status", st}, {"summary", "s"}});
}
QString tool(const char* summary) { return cardLink("tool_execution", Json{{"summary_text", summary}}); }
QString question(const char* id) {
  return cardLink(
      "agent_question",
      Json{{"request_id", id}, {"questions", Json::array({{{"field_key", "a"}, {"header", "H"}, {"prompt", "P"}}})}});
}
// The caller gives the part that varies, an action or a response, and the request id that ties it
// to its question is added to a copy.
QString answer(const char* id, const Json& rest) {
  Json d = rest;
  d["request_id"] = id;
  return QStringLiteral("nolu://card/agent_question_reply?d=") +
         QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(d.dump())));
}
// Finds its question through reference_id, which has to equal the question's request_id.
QString qstatus(const char* ref) {
  return cardLink("agent_status",
                  Json{{"category", "question"}, {"reference_id", ref}, {"status", "done"}, {"summary", "s"}});
}
// A non-empty path makes a card that already counts as submitted.
QString openCard(const char* instance, const char* path = "") {
  return cardLink("agent_open_session",
                  Json{{"card_instance_id", instance}, {"summary_text", "Pick"}, {"submitted_path", path}});
}
// Without an instance the status names no card, and grouping has to work out which one it belongs
// to.
QString sessionStatus(const char* instance = "") {
  return cardLink("agent_status",
                  Json{{"category", "session"}, {"card_instance_id", instance}, {"status", "bound"}, {"summary", "s"}});
}

// One window and what grouping must make of it. Indexes count from 0 while message ids count from
// 1, and both lists are written in ascending order. An answer to a question is not listed under
// hidden even when it is merged into the card; its text is one that isHiddenChatText already
// hides. An empty check means the indexes say enough.
struct GroupCase {
  const char* name;
  std::vector<MessageModel> window;
  std::vector<int> replaced;  // indexes with a replacement card
  std::vector<int> hidden;
  std::function<void(const ChatDisplayGroups&)> check;
};

}  // namespace

// The commands match whatever their case and with several blanks between words, but "/approve"
// without an argument stays visible. Of the card links here only the question reply is hidden, as
// a tool card is a row of its own.
TEST(ChatCardTest, HiddenTextsNeverShowAsRows) {
  const struct {
    const char* text;
    bool hidden;
  } cases[] = {
      {"[[exec-approval-resolution|approval_id=1|decision=allow]]", true},
      {"/approve abc", true},
      {"/NOLU   approval x", true},
      {"nolu://open/session?cwd=/tmp", true},
      {"nolu://card/agent_question_reply?d=%7B%7D", true},
      {"nolu://card/tool_execution?summary_text=x", false},
      {"/approve", false},
      // Blanks around a hidden text, and the same words inside a text.
      {" \n/approve abc\t", true},
      {"\n[[exec-approval-resolution|approval_id=2]]  ", true},
      {"see [[exec-approval-resolution|approval_id=1]]", false},
      {"please /approve abc", false},
      {"hello", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHiddenChatText(QString::fromUtf8(c.text)), c.hidden) << c.text;
}

TEST(ChatViewModelTest, DisplayGroupingFollowsItsFirstAndLaterWinnerRules) {
  const GroupCase cases[] = {
      {"two tool cards of one agent fold into one group",
       {msgOf(1, tool("a")), msgOf(2, tool("b")), msgOf(3, QStringLiteral("done"))},
       {0},
       {1},
       [](const ChatDisplayGroups& g) {
         // The first card's row carries the group and the second is hidden, so the two children
         // show in one place.
         EXPECT_EQ(g.replacementCards.at(0).type, ChatMessageCardType::toolExecutionGroup);
         EXPECT_EQ(g.replacementCards.at(0).data["children"].size(), 2u);
       }},
      {"a single tool card stays", {msgOf(1, tool("a")), msgOf(2, QStringLiteral("x"))}, {}, {}, {}},
      {"tool cards split by a message stay apart",
       {msgOf(1, tool("a")), msgOf(2, QStringLiteral("x")), msgOf(3, tool("b"))},
       {},
       {},
       {}},
      {"tool cards of different senders stay apart",
       {msgOf(1, tool("a")), msgOf(2, tool("b"), QStringLiteral("agent2"))},
       {},
       {},
       {}},
      {"own tool cards never group", {msgOf(1, tool("a"), "me1", 1), msgOf(2, tool("b"), "me1", 1)}, {}, {}, {}},
      {"statuses attach to the first approval of an id",
       {msgOf(1, approval("a1")), msgOf(2, approval("a1")), msgOf(3, status("a1", "running")),
        msgOf(4, status("a1", "resolved-deny"))},
       {0},
       {2, 3},
       [](const ChatDisplayGroups& g) {
         // The two statuses fill separate slots, so the later denial does not push out "running".
         // Both go to row 0, and the repeated approval at row 1 is left as it was.
         EXPECT_EQ(g.replacementCards.at(0).data["resolutionStatus"]["status"], "resolved-deny");
         EXPECT_EQ(g.replacementCards.at(0).data["executionStatus"]["status"], "running");
       }},
      {"a later status overwrites an earlier one",
       {msgOf(1, approval("a1")), msgOf(2, status("a1", "running")), msgOf(3, status("a1", "finished"))},
       {0},
       {1, 2},
       [](const ChatDisplayGroups& g) {
         // Both status rows are hidden, though only the last one's text remains on the card.
         EXPECT_EQ(g.replacementCards.at(0).data["executionStatus"]["status"], "finished");
       }},
      {"a status before its approval, or of an approval outside the window, stays",
       {msgOf(1, status("a1", "running")), msgOf(2, approval("a1")), msgOf(3, status("zz", "running"))},
       {},
       {},
       {}},
      {"answers and statuses attach to the later question of an id",
       {msgOf(1, question("q1")), msgOf(2, question("q1")),
        msgOf(3, answer("q1", Json{{"action", "accept"}}), "me1", 1)},
       {1},
       {},
       [](const ChatDisplayGroups& g) { EXPECT_EQ(g.replacementCards.at(1).data["submitted_accept_text"], "Done"); }},
      {"cancel shows Cancelled",
       {msgOf(1, question("q1")), msgOf(2, answer("q1", Json{{"action", "cancel"}}), "me1", 1)},
       {0},
       {},
       [](const ChatDisplayGroups& g) {
         EXPECT_EQ(g.replacementCards.at(0).data["submitted_cancel_text"], "Cancelled");
       }},
      {"map answers are read by field key, else by the question's index from 1",
       {msgOf(1,
              cardLink("agent_question",
                       Json{{"request_id", "q2"},
                            {"questions", Json::array({{{"header", "Colour"}, {"prompt", "P"}},
                                                       {{"header", "Name"}, {"prompt", "P"}, {"field_key", "n"}}})}})),
        msgOf(
            2,
            answer("q2", Json{{"response",
                               {{"type", "map"},
                                {"entries", {{{"key", "1"}, {"value", "Green"}}, {{"key", "n"}, {"value", "Go"}}}}}}}),
            "me1", 1)},
       {0},
       {},
       [](const ChatDisplayGroups& g) {
         // The first question has no field key, so it takes the entry with key "1"; the second
         // takes the entry with key "n". With two questions each line starts with the question's
         // header.
         EXPECT_EQ(g.replacementCards.at(0).data["submitted_answer"], "Colour: Green\nName: Go");
       }},
      {"a status followed by an answer drops the status from the card but keeps it hidden",
       {msgOf(1, question("q1")), msgOf(2, qstatus("q1")),
        msgOf(3, answer("q1", Json{{"response", {{"type", "single"}, {"value", "yes"}}}}), "me1", 1)},
       {0},
       {1},
       [](const ChatDisplayGroups& g) {
         // The answer came later and clears the status from the card, yet row 1 stays hidden and
         // does not come back as a row.
         EXPECT_EQ(g.replacementCards.at(0).data["submitted_answer"], "yes");
         EXPECT_TRUE(g.replacementCards.at(0).data["statusCard"].is_null());
       }},
      {"an answer followed by a status shows both",
       {msgOf(1, question("q1")),
        msgOf(2, answer("q1", Json{{"response", {{"type", "map"}, {"entries", {{{"key", "a"}, {"value", "v"}}}}}}}),
              "me1", 1),
        msgOf(3, qstatus("q1"))},
       {0},
       {2},
       [](const ChatDisplayGroups& g) {
         // With a single question the value stands alone, without the header "H" before it.
         EXPECT_EQ(g.replacementCards.at(0).data["submitted_answer"], "v");
         EXPECT_FALSE(g.replacementCards.at(0).data["statusCard"].is_null());
       }},
      {"a submission without instance binds the latest open-session card",
       {msgOf(1, openCard("c1")), msgOf(2, openCard("c2")),
        msgOf(3, QStringLiteral("nolu://open/session?cwd=/work"), "me1", 1), msgOf(4, sessionStatus())},
       {1},
       {3},
       [](const ChatDisplayGroups& g) {
         // Neither the submission nor the status names an instance. The submission goes to c2, the
         // latest card, and its cwd becomes the submitted path; the status then follows to the
         // same card.
         EXPECT_EQ(g.replacementCards.at(1).data["submitted_path"], "/work");
         EXPECT_FALSE(g.replacementCards.at(1).data["statusCard"].is_null());
       }},
      {"a submission in capitals with blanks around it binds the card, and so does an answer",
       {msgOf(1, openCard("c1")), msgOf(2, QStringLiteral("  NOLU://open/session?cwd=/w2\n"), "me1", 1),
        msgOf(3, question("q1")),
        msgOf(4, QStringLiteral(" ") + answer("q1", Json{{"action", "accept"}}).replace(0, 4, QStringLiteral("NOLU")),
              "me1", 1)},
       {0, 2},
       {},
       [](const ChatDisplayGroups& g) {
         // The scheme is matched whatever its case and after trimming. The answer's link has its
         // first four characters, "nolu", swapped for capitals to test the same on the question.
         EXPECT_EQ(g.replacementCards.at(0).data["submitted_path"], "/w2");
         EXPECT_EQ(g.replacementCards.at(2).data["submitted_accept_text"], "Done");
       }},
      {"a submission naming no known instance binds nothing",
       {msgOf(1, openCard("c1")), msgOf(2, QStringLiteral("nolu://open/session?cwd=/w&card_instance_id=zz"), "me1", 1)},
       {},
       {},
       {}},
      {"a session status after an unbound card attaches to nothing",
       {msgOf(1, openCard("c1", "/a")), msgOf(2, openCard("c2")), msgOf(3, sessionStatus())},
       {0},
       {},
       [](const ChatDisplayGroups& g) { EXPECT_TRUE(g.replacementCards.at(0).data["statusCard"].is_null()); }},
  };
  for (const GroupCase& c : cases) {
    // A new cache for each case, because the cases use the same message ids again for different
    // texts.
    ChatCardParseCache cache;
    // "me1" is the user's own id, which is what keeps the tool cards sent by "me1" out of a group.
    const ChatDisplayGroups g = buildChatDisplayGroups(c.window, cache.cardsFor(c.window), QStringLiteral("me1"));
    std::vector<int> replaced;
    for (const auto& [i, _] : g.replacementCards) replaced.push_back(i);
    std::vector<int> hidden(g.hiddenIndexes.cbegin(), g.hiddenIndexes.cend());
    // The comparison below depends on order, so the indexes are sorted first.
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(replaced, c.replaced) << c.name;
    EXPECT_EQ(hidden, c.hidden) << c.name;
    // The checks look cards up by index, so they are skipped when the number of cards is already
    // wrong and the failure above tells enough.
    if (c.check && g.replacementCards.size() == c.replaced.size()) c.check(g);
  }
}

TEST(ChatViewModelTest, BuildLinksRowsAndParsesEachCardOnce) {
  ChatViewModelBuilder builder;
  std::vector<MessageModel> window = {msgOf(1, QStringLiteral("a"), "u1", 1), msgOf(2, QStringLiteral("b"), "u1", 1),
                                      msgOf(3, QStringLiteral("joined"), "sys", 1, 3),
                                      msgOf(4, QStringLiteral("c"), "u1", 1), msgOf(5, tool("t"))};
  ChatViewModel vm = builder.build(window, QStringLiteral("me1"));
  // Row 1 links to row 0. The system line at row 2 has no link and breaks the run, so row 3 starts
  // again with -1. Row 4 links to row 3 although another sender wrote it.
  EXPECT_EQ(vm.previousVisibleIndex, (std::vector<int>{-1, 0, -1, -1, 3})) << "a system line starts a new run";
  // The agent's tool card in the last row makes this true for the rows before it; the last row has
  // nothing after it.
  EXPECT_EQ(vm.hasLaterNonUserMessage, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(vm.indexByRowKey.value(QStringLiteral("m:4")), 3);
  EXPECT_EQ(vm.messages[std::size_t(vm.indexById.value(QStringLiteral("2")))].content, QStringLiteral("b"));
  // Plain texts count as parsed too: five messages, five parses.
  EXPECT_EQ(builder.cache().parseCount(), 5);

  // A new message parses one card; an edited one re-parses; a gone one leaves the cache.
  window.push_back(msgOf(6, QStringLiteral("d"), "u1", 1));
  // Done before the erase, while index 4 is still message 5.
  window[4].content = tool("t2");
  window.erase(window.begin());
  vm = builder.build(window, QStringLiteral("me1"));
  // Five parses from before, one for message 6 and one for the changed message 5. Messages 2 to 4
  // come from the cache.
  EXPECT_EQ(builder.cache().parseCount(), 7);
  // Six messages were seen and message 1 left the window, so its entry is gone.
  EXPECT_EQ(builder.cache().size(), 5);
  // The erase moved message 5 from index 4 to index 3.
  EXPECT_EQ(vm.cards[3]->data["summary_text"], "t2");

  vm = builder.build({}, QStringLiteral("me1"));
  EXPECT_TRUE(vm.messages.empty());
  // An entry lives only as long as its message is in the window, so an empty window empties the
  // cache.
  EXPECT_EQ(builder.cache().size(), 0);
}

// An approval, a question or an open-session card is honoured only when its sender is among the
// session's agents. Otherwise the row has no card.
TEST(ChatViewModelTest, CardsThatAskTheUserToActCountOnlyFromTheSessionsAgents) {
  ChatViewModelBuilder builder;
  const QSet<QString> agents{QStringLiteral("agent1")};
  const QString asks[] = {approval("a1"), question("q1"), openCard("c1")};
  for (const QString& text : asks) {
    SCOPED_TRACE(text.toStdString());
    // The same text from four senders, so only the sender can make the difference for the first
    // three. The last also shows that sender type 2 is not enough, nor does wrapping the link in
    // other text help.
    const std::vector<MessageModel> window = {
        msgOf(1, text),                                                           // the session's agent
        msgOf(2, text, QStringLiteral("u2"), 1),                                  // a person
        msgOf(3, text, QStringLiteral("agent9")),                                 // an agent not in the session
        msgOf(4, QStringLiteral("[x](") + text + ")", QStringLiteral("me1"), 2),  // the user, as an agent type
    };
    const ChatViewModel vm = builder.build(window, QStringLiteral("me1"), agents);
    // Fatal on purpose, as the lines below index the four entries directly.
    ASSERT_EQ(vm.cards.size(), 4u);
    EXPECT_TRUE(vm.cards[0].has_value());
    EXPECT_FALSE(vm.cards[1].has_value()) << "a person's card is a plain link";
    EXPECT_FALSE(vm.cards[2].has_value());
    EXPECT_FALSE(vm.cards[3].has_value());
  }
  // Cards that ask nothing of the user count from anyone.
  const ChatViewModel vm = builder.build({msgOf(1, tool("t"), QStringLiteral("u2"), 1)}, QStringLiteral("me1"), agents);
  // The sender u2 is a person outside the agent set, yet the tool card is kept.
  EXPECT_TRUE(vm.cards[0].has_value());
}

// One message loses its ids step by step, so each assertion shows the next key in the order of
// preference. The prefix tells the kinds apart, so a client id and a server id with the same text
// give different keys.
TEST(ChatViewModelTest, RowKeysPreferClientIdThenServerIdThenContent) {
  MessageModel m = msgOf(7, QStringLiteral("0123456789012345678901234567890"));
  EXPECT_EQ(messageRowKey(m), QStringLiteral("m:7"));
  m.client_msg_id = QStringLiteral(" c1 ");
  // The client id wins although msg_id is still 7, and the blanks around it are trimmed.
  EXPECT_EQ(messageRowKey(m), QStringLiteral("c:c1"));
  m.client_msg_id.reset();
  m.msg_id.clear();
  // With no id left, the key is built from sender type 2, the sender, the time 1000 + 7 and the
  // first 24 of the 31 characters of the content.
  EXPECT_EQ(messageRowKey(m), QStringLiteral("f:2:agent1:1007:012345678901234567890123"));
}
