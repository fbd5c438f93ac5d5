// Renamed agents followed into the private sessions with them: the session
// list of the messaging core as the app assembles it, a SQLite file behind it.
#include "agents/service/AgentSessionTitles.h"
#include "im/SignedInClient.h"
#include "im/sessionlist/SessionList.h"

#include <gtest/gtest.h>
#include <QCoroTask>

using namespace nolu;

namespace {

class AgentSessionTitlesTest : public test::SignedInClient {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(assembleOffline()); }
  SessionList& list() { return im_->features().sessions; }

  static SessionModel session(const QString& id, const QString& type, const QString& peer, int peerType,
                              const QString& nick, const QString& title) {
    SessionModel s;
    s.session_id = id;
    s.type = type;
    s.peer_id = peer;
    s.peer_type = peerType;
    s.peer_nickname = nick;
    s.title = title;
    return s;
  }
  QString titleOf(const QString& id) { return list().findSession(id)->title; }
  QString nickOf(const QString& id) { return list().findSession(id)->peer_nickname; }
};

TEST_F(AgentSessionTitlesTest, OnlyTitlesThatStillShowTheAgentsNameFollow) {
  list().publishSessions({
      session("s-old", "private", "a1", 2, "Helper", "Helper"),     // the old name everywhere
      session("s-blank", "private", "a1", 2, "", ""),               // nothing yet
      session("s-id", "private", "a1", 2, "Helper", "s-id"),        // the id as title
      session("s-own", "private", "a1", 2, "Helper", "My notes"),   // a title the user chose
      session("s-group", "group", "a1", 2, "Helper", "Helper"),     // a group with that id
      session("s-person", "private", "a1", 1, "Helper", "Helper"),  // a person, not an agent
      session("s-other", "private", "a2", 2, "Other", "Other"),     // another agent
  });
  for (const SessionModel& s : list().sessions()) ok(db_.upsertSessionRow(s.toMap()));

  QCoro::waitFor(renameAgentSessions(list(), &db_, {{" a1 ", " Scout "}, {"a3", ""}}, {{"a1", "Helper"}}));

  EXPECT_EQ(titleOf("s-old"), "Scout");
  EXPECT_EQ(nickOf("s-old"), "Scout");
  EXPECT_EQ(titleOf("s-blank"), "Scout");
  EXPECT_EQ(titleOf("s-id"), "Scout");
  EXPECT_EQ(titleOf("s-own"), "My notes");
  EXPECT_EQ(nickOf("s-own"), "Scout");
  EXPECT_EQ(titleOf("s-group"), "Helper");
  EXPECT_EQ(titleOf("s-person"), "Helper");
  EXPECT_EQ(titleOf("s-other"), "Other");

  // The store has the same titles as the list.
  const auto stored = rows("SELECT session_id, title FROM sessions ORDER BY session_id");
  std::map<std::string, std::string> titles;
  for (const Json& row : stored) titles[row["session_id"].get<std::string>()] = row["title"].get<std::string>();
  EXPECT_EQ(titles["s-old"], "Scout");
  EXPECT_EQ(titles["s-blank"], "Scout");
  EXPECT_EQ(titles["s-own"], "My notes");
  EXPECT_EQ(titles["s-group"], "Helper");
}

TEST_F(AgentSessionTitlesTest, AListenerThatDropsSessionsWhileRenamingIsSafe) {
  list().publishSessions({session("s1", "private", "a1", 2, "Helper", "Helper"),
                          session("s2", "private", "a1", 2, "Helper", "Helper"),
                          session("s3", "private", "a1", 2, "Helper", "Helper")});
  // The first replacement makes a listener publish a shorter list.
  bool dropped = false;
  QObject::connect(&list(), &SessionList::sessionsChanged, &list(), [&] {
    if (dropped) return;
    dropped = true;
    list().publishSessions({list().sessions().at(0)});
  });
  QCoro::waitFor(renameAgentSessions(list(), nullptr, {{"a1", "Scout"}}, {{"a1", "Helper"}}));
  ASSERT_EQ(list().sessions().size(), 1);
  EXPECT_EQ(list().sessions().at(0).title, "Scout");
}

}  // namespace
