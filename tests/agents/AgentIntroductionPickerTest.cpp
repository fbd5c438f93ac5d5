// The "@" token of an agent's introduction and the picker it comes from:
// where spaces go around a token, what a selection becomes, and which
// friends and agents a query lists (the real agent service against the
// development back end; friends as the friend service hands them over).
#include "AgentTestFixture.h"
#include "agents/introduction/IdTokenInsertion.h"
#include "agents/introduction/InsertIdPickerController.h"

#include <QTest>

namespace nolu {
namespace {

// Checks how an "@" token gets into an introduction and which friends and agents the picker offers
// for it. The insertion test works on plain text; the picker tests take agents from the
// development back end and friends from a list in the fixture, which the picker reads through a
// callback. Opening the picker with show starts the loads, each query then narrows both lists, and
// the chosen name goes through the same insertion.
TEST(IdTokenInsertion, SpacesFollowTheBoundariesAndASelectionIsReplaced) {
  const QString ideographicStop = QString(QChar(0x3002));
  const QString fullWidthComma = QString(QChar(0xFF0C));
  struct Case {
    QString text;
    // Start and end are the selection, equal for a bare cursor; -1 stands for no known cursor and
    // puts the token at the end.
    int start;
    int end;
    QString expected;
    // Just after the token's trailing space. For "hello" at 5: one space is added in front and
    // "@Ann " is five long, so 5 + 1 + 5 = 11. After "x," no space is needed, so 2 + 5 = 7.
    int cursor;
  } cases[] = {
      {QStringLiteral("hello"), 5, 5, QStringLiteral("hello @Ann "), 11},
      {QStringLiteral("hi"), 0, 0, QStringLiteral("@Ann hi"), 5},
      {QStringLiteral("x,y"), 2, 2, QStringLiteral("x,@Ann y"), 7},
      {QStringLiteral("ok") + ideographicStop, 3, 3, QStringLiteral("ok") + ideographicStop + QStringLiteral(" @Ann "),
       9},
      {QStringLiteral("ok") + fullWidthComma, 3, 3, QStringLiteral("ok") + fullWidthComma + QStringLiteral("@Ann "), 8},
      {QStringLiteral("abc"), 0, 3, QStringLiteral("@Ann "), 5},
      {QStringLiteral("a(b"), 2, 2, QStringLiteral("a( @Ann b"), 8},
      {QStringLiteral("end"), -1, -1, QStringLiteral("end @Ann "), 9},
      {QStringLiteral("wait!"), 5, 5, QStringLiteral("wait!@Ann "), 10},
  };
  for (const Case& c : cases) {
    // The name comes with blanks around it; the expected texts show that they are dropped.
    const std::optional<IdTokenEdit> edit = insertIdToken(c.text, c.start, c.end, QStringLiteral(" Ann "));
    ASSERT_TRUE(edit.has_value()) << c.text.toStdString();
    EXPECT_EQ(edit->text, c.expected) << c.text.toStdString();
    EXPECT_EQ(edit->cursor, c.cursor) << c.text.toStdString();
  }
  // A name of blanks gives no edit at all, so the text does not end up with a bare "@".
  EXPECT_FALSE(insertIdToken(QStringLiteral("x"), 1, 1, QStringLiteral("  ")).has_value());
  // The typing limit does not cut a token.
  const QString full(3072, u'a');
  // Six more characters: a space, "@Ann" and the trailing space.
  EXPECT_EQ(insertIdToken(full, 3072, 3072, QStringLiteral("Ann"))->text.size(), 3072 + 6);
}

class InsertIdPickerTest : public test::AgentServiceFixture {
 protected:
  // The picker is built but not shown, so a test decides when loading starts. The friends callback
  // returns the fixture's list as it is at that moment.
  std::unique_ptr<InsertIdPickerController> open() {
    InsertIdPickerDeps deps{
        .service = *agents,
        .clock = clock,
        .texts = *texts,
        .friends = [this] { return friends; },
        .loadFriends = [this] { ++friendLoads; },
    };
    return std::make_unique<InsertIdPickerController>(std::move(deps));
  }
  static QStringList names(const QVariantList& rows) {
    QStringList out;
    for (const QVariant& r : rows) out << r.toMap().value(QStringLiteral("name")).toString();
    return out;
  }

  // The first has a remark, with blanks to trim, and so shows as "Sister"; the second has neither
  // nickname nor remark and falls back to "carl".
  QList<PickerFriend> friends{
      {QStringLiteral("u-7"), QStringLiteral("bea_w"), QStringLiteral("Bea"), QStringLiteral("  Sister "), {}},
      {QStringLiteral("u-9"), QStringLiteral("carl"), QString(), QString(), {}},
  };
  int friendLoads = 0;
};

TEST_F(InsertIdPickerTest, AQueryMatchesFriendsAndAgentsByNameOrIdAndBlanksListEverything) {
  const QString scout = devAgents().addAgent(userId, QStringLiteral("Scout"), 1);
  const QString unnamed =
      devAgents().addAgent(userId, QStringLiteral("x"), 1, {}, dev::DevAgents::Json{{"agent_name", "  "}});
  auto picker = open();
  picker->show();
  // Opening asks for the friends exactly once.
  EXPECT_EQ(friendLoads, 1);
  // Agents come from the server, so both must have arrived before the lists are compared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->agentRows().size() >= 2; }, 10'000));

  EXPECT_EQ(names(picker->friendRows()), (QStringList{QStringLiteral("Sister"), QStringLiteral("carl")}))
      << "the remark first, else the nickname, else the username";
  picker->setQuery(QStringLiteral("   "));
  EXPECT_EQ(picker->friendRows().size(), 2) << "blanks are no query";
  EXPECT_TRUE(picker->emptyText().isEmpty());
  EXPECT_TRUE(names(picker->agentRows()).contains(unnamed)) << "a blank name shows the id";

  // Matching ignores case and takes part of a word. The row keeps its display name whichever field
  // matched, so "BEA" still lists "Sister".
  struct Case {
    const char* query;
    QStringList friends;
    QStringList agents;
  } cases[] = {
      {"BEA", {QStringLiteral("Sister")}, {}},  // the nickname
      {"sis", {QStringLiteral("Sister")}, {}},  // the remark
      {"u-9", {QStringLiteral("carl")}, {}},    // the id
      {"scou", {}, {QStringLiteral("Scout")}},  // an agent's name
  };
  for (const Case& c : cases) {
    picker->setQuery(QString::fromUtf8(c.query));
    EXPECT_EQ(names(picker->friendRows()), c.friends) << c.query;
    EXPECT_EQ(names(picker->agentRows()), c.agents) << c.query;
  }
  picker->setQuery(scout);
  EXPECT_EQ(names(picker->agentRows()), QStringList{QStringLiteral("Scout")}) << "an agent's id";

  picker->setQuery(QStringLiteral("nobody"));
  // The message appears only when neither list has a match; with the blank query above it was
  // empty.
  EXPECT_EQ(picker->emptyText(), texts->text(QStringLiteral("conversations_no_match")));
  // Clearing the fixture's list is enough: the picker asks for the friends again and keeps no old
  // rows.
  friends.clear();
  picker->setQuery(QString());
  EXPECT_TRUE(picker->friendRows().isEmpty());
  EXPECT_FALSE(picker->agentRows().isEmpty());
  // The edit comes back as a map; the cursor after "hi" gets a space in front of the token.
  EXPECT_EQ(
      picker->tokenEdit(QStringLiteral("hi"), 2, 2, QStringLiteral("Scout")).toMap().value(QStringLiteral("text")),
      QStringLiteral("hi @Scout "));
}

}  // namespace
}  // namespace nolu
