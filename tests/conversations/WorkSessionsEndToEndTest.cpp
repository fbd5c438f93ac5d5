// The session list panel over the IM link: the demo agent's work sessions
// listed, grouped and bound to a new chat by the development back end.
#include "ConversationListTestFixture.h"

#include "conversations/workdir/AgentSessionRequests.h"
#include "conversations/workdir/SessionListPanels.h"
#include "im/agents/AgentOutputStates.h"
#include "im/send/SessionActivities.h"

#include "DevAgentWorkSessions.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu::testing {
namespace {

class WorkSessions : public ConversationListFixture {
 protected:
  void SetUp() override {
    followUps_ = std::make_shared<test::FollowUpsWithoutPostAuth>();
    ConversationListFixture::SetUp();
    im_->connectTo(server_->imUrl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return im_->stage() == ImConnectionStage::connected; }, 10000));
    agent_ = msg().agentUserId();
    ASSERT_FALSE(agent_.isEmpty());
    drive(sync().ensureSessionsSynced(true, true));
  }
  QString agent_;
};

TEST_F(WorkSessions, TheDemoAgentsSessionsComeGroupedByDirectory) {
  SessionPanelMemory memory;
  QList<ChatSessionArguments> opened;
  SessionListPanelDeps deps = sessionListPanelDepsFor(im_->features(), agent_, "demo", msg().demoSessionId(),
                                                      [&opened](const ChatSessionArguments& a) { opened.append(a); });
  deps.memory = &memory;
  SessionListPanel panel(std::move(deps));
  panel.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }, 10000));
  ASSERT_TRUE(panel.errorText().isEmpty()) << panel.errorText().toStdString();

  QStringList dirs;
  for (const BoundDirectoryGroup& g : panel.groups()) dirs << g.directory;
  EXPECT_EQ(dirs, (QStringList{"/home/demo/projects/nolu", "/home/demo/notes", "/srv/site", ""}));
  // The listed chat takes its title from the session list.
  const AgentSessionBinding& bound = panel.groups()[0].bindings[0];
  EXPECT_EQ(bound.pruviSessionId, msg().demoSessionId());
  EXPECT_EQ(bound.title.value_or(QString()), "Demo Agent");

  // Resume the work session that has no chat yet.
  const AgentSessionBinding resume = panel.groups()[0].bindings[1];
  ASSERT_FALSE(resume.hasChat());
  QCoro::waitFor(panel.openEntry(resume));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_FALSE(opened[0].session_id.isEmpty());
  EXPECT_EQ(opened[0].title, "Refactor the parser");
  EXPECT_EQ(msg().workSessions().bindingsOf(user_)[1].chatSessionId, opened[0].session_id);

  // A new session in a directory.
  panel.selectGroup(1);
  QCoro::waitFor(panel.createInGroup(1));
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1].title, "notes");
  EXPECT_EQ(msg().workSessions().bindingsOf(user_).last().cwd, "/home/demo/notes");
  EXPECT_FALSE(memory.bindings(agent_).has_value()) << "the next opening loads again";
}

TEST_F(WorkSessions, AnotherAgentListsNothingAndABadBindSaysWhy) {
  SessionListPanel panel(sessionListPanelDepsFor(im_->features(), bob_, "demo", {}, {}));
  QCoro::waitFor(panel.load());
  EXPECT_TRUE(panel.errorText().isEmpty());
  EXPECT_TRUE(panel.groups().isEmpty());

  QSignalSpy messages(&panel, &SessionListPanel::messageShown);
  QCoro::waitFor(panel.bindAndOpen("group:/x", "/x", "x"));
  ASSERT_EQ(messages.count(), 1);
  EXPECT_TRUE(messages[0][0].toString().contains("agent_not_found"));
}

// The panels the app makes show a bound session's activity dot while the
// agent produces output there or another participant composes, and the
// list follows each change; the user's own composing is no activity.
TEST_F(WorkSessions, ThePanelsDotFollowsTheSessionsLiveActivity) {
  SessionListPanels panels(
      im_->features(), [this] { return user_; }, [](const ChatSessionArguments&) {});
  std::unique_ptr<SessionListPanel> panel(panels.open(agent_, "demo", msg().demoSessionId()));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->loading(); }, 10000));
  panel->selectGroup(0);  // the project folder, where the chat is bound
  const QString sid = msg().demoSessionId();
  const auto liveOfChat = [&] {
    for (const QVariant& e : panel->entryMaps())
      if (e.toMap().value("title").toString() == "Demo Agent") return e.toMap().value("live").toBool();
    ADD_FAILURE() << "no entry of the chat";
    return false;
  };
  EXPECT_FALSE(liveOfChat());

  QSignalSpy changed(panel.get(), &SessionListPanel::stateChanged);
  AgentOutputStates& outputs = im_->features().outputs;
  outputs.set(sid, Json::object());
  EXPECT_GE(changed.count(), 1);
  EXPECT_TRUE(liveOfChat());
  outputs.remove(sid);
  EXPECT_FALSE(liveOfChat());

  SessionActivities& activities = im_->features().activity;
  const auto composing = [&](const QString& actor, const QString& type) {
    SessionActivity a;
    a.session_id = sid;
    a.kind = QStringLiteral("composing");
    a.active = true;
    a.actor_id = actor;
    a.actor_type = type;
    return a;
  };
  activities.replaceActivities(sid, {composing(user_, "human")});
  EXPECT_FALSE(liveOfChat());
  activities.replaceActivities(sid, {composing(agent_, "agent")});
  EXPECT_TRUE(liveOfChat());
  EXPECT_FALSE(panels.open(QStringLiteral("  "), {}, {}));
}

}  // namespace
}  // namespace nolu::testing
