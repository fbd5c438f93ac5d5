// The session list panel over the IM link: the demo agent's work sessions
// listed, grouped and bound to a new chat by the development back end.
#include "ConversationListTestFixture.h"

#include "conversations/workdir/AgentSessionRequests.h"

#include "DevAgentWorkSessions.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu::testing {
namespace {

class WorkSessions : public ConversationListFixture {
 protected:
  void SetUp() override {
    ConversationListFixture::SetUp();
    im_->postAuth = {};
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

}  // namespace
}  // namespace nolu::testing
