/*
 * Pins the small decisions taken when a message arrives: its session type, its preview text,
 * whether it is the elevated-tools error, whether it calls for an approval banner, and when its
 * sender was last seen. The first four are free functions checked through tables of inputs and
 * answers, so a new rule is a new row. SenderSeenTimes keeps state between calls, and its tests
 * depend on the order of the records.
 */
#include "core/json/Json.h"
#include "im/records/ArrivalBookkeeping.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

TEST(InboundBookkeepingTest, SessionTypeFromPacket) {
  struct Case {
    Json value;
    const char* fallback;
    const char* expected;
  };
  // The packet's value wins when it is recognised: 1, 2, "2" or a type name, with case and outer
  // spaces ignored. Otherwise the fallback is read just as leniently, so "channel" with " GROUP "
  // gives group, and if that is unknown too the answer is private. Names must match whole:
  // "groups" is not group.
  const Case cases[] = {
      {2, "private", "group"},         {"2", "private", "group"},        {" GrOuP ", "private", "group"},
      {1, "group", "private"},         {"private", "group", "private"},  {nullptr, "", "private"},
      {"channel", " GROUP ", "group"}, {"channel", "team", "private"},   {"group", "private", "group"},
      {"Private", "group", "private"}, {"groups", "private", "private"}, {"", "group", "group"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sessionTypeFromPacket(c.value, QString::fromLatin1(c.fallback)), c.expected) << c.value.dump();
  }
}

TEST(InboundBookkeepingTest, PreviewLeavesOutToolOutputAndBareCardLinks) {
  struct Case {
    const char* content;
    qint64 msgType;
    const char* preview;
  };
  const Case cases[] = {
      {"hello", 1, "hello"},
      {"  [Approve](nolu://card/exec_approval?id=1)  ", 1, ""},
      {"[A](nolu://card/x)\nand more", 1, "[A](nolu://card/x)\nand more"},
      {"[multi\nline](nolu://card/poll)", 1, ""},
      {"[A](https://example.com)", 1, "[A](https://example.com)"},
      {"tool output", 4, ""},
      // A bare card link alone is a card too (the chat draws it as one).
      {"nolu://card/agent_question?d=%7B%22request_id%22%3A%22q-1%22%7D", 1, ""},
      {" nolu://card/progress?label=Build&percent=40\n", 2, ""},
      {"see nolu://card/progress?percent=40", 1, "see nolu://card/progress?percent=40"},
      {"nolu://card/progress?percent=40 and more", 1, "nolu://card/progress?percent=40 and more"},
      {"nolu://cards/x", 1, "nolu://cards/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(previewTextOf(QString::fromUtf8(c.content), c.msgType), QString::fromUtf8(c.preview)) << c.content;
  }
}

// The agent's elevated-tools error is told apart in any case, also inside a
// long reply and with characters that lower to ASCII letters (a Kelvin sign).
TEST(InboundBookkeepingTest, ElevatedToolsErrorInAnyCase) {
  const QString padding(20'000, u'x');
  // A match needs the opening phrase and also one of two hints, tools.elevated or fix-it keys; the
  // phrase alone is not enough. Lowercasing must not strip accents, so É does not pass for E.
  const std::pair<QString, bool> cases[] = {
      {QStringLiteral("Elevated is not available right now (see tools.elevated)."), true},
      {QStringLiteral("ELEVATED IS NOT AVAILABLE RIGHT NOW. Use the FIX-IT KEYS."), true},
      {padding + QStringLiteral(" elevated is NOT available right now; Tools.Elevated ") + padding, true},
      {QStringLiteral("Elevated is not available right now — tools.elevated"), true},
      {QStringLiteral("Elevated is not available right now; fix-it Keys"), true},
      {QStringLiteral("Elevated is not available right now."), false},
      {QStringLiteral("Elevated is not available yet (tools.elevated)"), false},
      {padding, false},
      {QStringLiteral("Élevated is not available right now (tools.elevated)"), false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(isElevatedToolsErrorText(text, 2), expected) << text.left(80).toStdString();
    // The same texts with 1 as the second argument are never the error, so the words do not decide
    // alone.
    EXPECT_FALSE(isElevatedToolsErrorText(text, 1)) << text.left(80).toStdString();
  }
}

// The approval banner is an agent's request: a person whose text holds an
// approval card link gets no banner.
TEST(InboundBookkeepingTest, ApprovalBannerOnlyForAgentSenders) {
  const QString card = QStringLiteral("[Run ls?](nolu://card/exec_approval?id=7)");
  struct Case {
    const char* what;
    QString content;
    qint64 senderType;
    bool fromSelf;
    bool open;
    bool banner;
  };
  // The first row meets all the conditions, and each later row changes one of them, so a failing
  // row points at the condition that broke.
  const Case cases[] = {
      {"agent in a closed session", card, 2, false, false, true},
      {"person quoting a card", card, 1, false, false, false},
      {"unknown sender type", card, 0, false, false, false},
      {"own message", card, 2, true, false, false},
      {"open session", card, 2, false, true, false},
      {"no card", QStringLiteral("done"), 2, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isApprovalRequestFor(c.content, c.senderType, c.fromSelf, c.open), c.banner) << c.what;
  }
}

TEST(InboundBookkeepingTest, SenderSeenTimesOnlyMoveForward) {
  SenderSeenTimes seen;
  seen.record("s1", "a1", "Agent ", 5000, 9000);
  // The older time 4000 must not pull the record back from 5000. It also lands on the same entry,
  // since "Agent " and "agent" count as one type.
  seen.record("s1", "a1", "agent", 4000, 9000);
  EXPECT_EQ(seen.lastSeen("s1", "a1", "agent"), 5000);
  seen.record("s1", "a1", "agent", 0, 9000);  // no time: now
  EXPECT_EQ(seen.lastSeen("s1", "a1", "agent"), 9000);
  // A sender without an id is not recorded, and 0 is the answer for one never seen.
  seen.record("s1", "", "agent", 10000, 9000);
  EXPECT_EQ(seen.lastSeen("s1", "", "agent"), 0);
}

TEST(InboundBookkeepingTest, SenderSeenTimesTellIdsWithSeparatorsApart) {
  // Each text is its own part, whatever it contains: these would spell the
  // same joined text.
  SenderSeenTimes seen;
  // Joined as session|type:id, this entry and ("s", "x|agent:y", "human") would both read
  // s|human:x|agent:y.
  seen.record("s|human:x", "y", "agent", 5000, 9000);
  EXPECT_EQ(seen.lastSeen("s|human:x", "y", "agent"), 5000);
  EXPECT_EQ(seen.lastSeen("s", "x|agent:y", "human"), 0);
  EXPECT_EQ(seen.lastSeen("s|human", "y", "x|agent"), 0);
  // Writing the second entry must leave the first at 5000; with a joined key it would have become
  // 7000.
  seen.record("s", "x|agent:y", "human", 7000, 9000);
  EXPECT_EQ(seen.lastSeen("s|human:x", "y", "agent"), 5000);
  EXPECT_EQ(seen.lastSeen("s", "x|agent:y", "human"), 7000);
}

}  // namespace
