// The chat's side of the agent toolbar over the real messaging assembly and
// the development back end: a group's target agent follows the one agent
// the composer mentions (asked with the toolbar request, cleared on close),
// a private chat the list does not know takes its audit agent from the
// toolbar, and an edit started from the queue sheet puts the composer in
// edit mode.
#include "agent_chat/AgentChat.h"
#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/queue/QueuedMessagesSheet.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ComposerEditing.h"
#include "chat/toolbar/ChatToolbarCtrl.h"
#include "im/sessionlist/SessionList.h"

#include "ChatTestFixture.h"
#include "FakeDirectories.h"
#include "agent_chat/RefusingAppToolHost.h"

#include <QSignalSpy>

namespace nolu::test {
namespace {

// Drives the chat through its composer, toolbar and queue sheet while the agent side hangs off the
// same messaging object. Requests are checked as frames the fake server received, read with
// sent(), and answers are mostly fed in by applying snapshots or results directly. The fixture
// must be set up first, because attaching the agent side uses its im_ and db_. Tests that expect a
// request call connectLink() before anything else.
class ChatToolbarTest : public ChatEndToEnd {
 protected:
  void SetUp() override {
    // Assigned ahead of the base SetUp, so the value is already in place while that runs.
    followUps_ = agentSideFollowUps();
    ChatEndToEnd::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // lines below would use im_ and db_ that may not be set.
    if (HasFatalFailure()) return;
    // The agent side comes back by reference and only its address is kept, so nothing in this
    // class deletes it.
    agentSide_ = &attachAgentChat(*im_, im_->features(),
                                  AgentChatDeps{
                                      .toast = [this](const QString& text) { agentToasts_ << text; },
                                      .hasLocalInferenceRun = [](const QString&) { return false; },
                                      .storeChanges = db_->changes(),
                                      .tools = tools_,
                                  });
    agents_ = &directory_;
  }
  // Reads the server's list afresh on each call, which lets a wait loop poll it. After
  // clearReceived() only later requests count.
  std::vector<Json> sent(const char* kind) {
    std::vector<Json> out;
    for (const QByteArray& f : ims().receivedOf(QString::fromLatin1(kind))) out.push_back(Json::parse(f.toStdString()));
    return out;
  }
  RefusingAppToolHost tools_;
  AgentChat* agentSide_ = nullptr;
  QStringList agentToasts_;
  FakeAgentDirectory directory_;
};

TEST_F(ChatToolbarTest, AGroupsTargetIsTheOneMentionedAgentAndGoesWhenTheChatCloses) {
  connectLink();
  const QString agent = msg().agentUserId();
  ASSERT_FALSE(agent.isEmpty());
  AgentModel own;
  own.id = agent;
  own.agent_name = QStringLiteral("Demo Agent");
  directory_.own = {own};
  const QString group = msg().createSession("group", {alice_, bob_, agent}, "team");
  SessionModel listed;
  listed.session_id = group;
  listed.title = QStringLiteral("team");
  listed.type = QStringLiteral("group");
  im_->features().sessions.publishSessions({listed});
  ChatCtrl& chat = openChat(group, QStringLiteral("group"), QStringLiteral("team"));
  ChatToolbarCtrl& toolbar = chat.toolbar();
  // The members as the group's detail gives them.
  chat.setGroupMembers({Json{{"member_id", alice_.toStdString()}, {"member_type", 1}, {"nickname", "Alice"}},
                        Json{{"member_id", agent.toStdString()}, {"member_type", 2}, {"nickname", "Demo Agent"}}});
  chat.refreshMemberState(true);
  ASSERT_TRUE(chat.agentMemberIds().contains(agent));
  // Drops whatever opening the chat sent, so the count of 1 further down belongs to the mention
  // alone.
  ims().clearReceived();

  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("@Demo Agent what now?")));
  // The request crosses the link asynchronously, so the event loop has to run until the frame
  // arrives.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_toolbar_get").empty(); }, kWaitMs))
      << toolbar.mentionedToolbarAgent().toStdString();
  EXPECT_EQ(sent("agent_toolbar_get").front()["payload"]["target_agent_id"], agent.toStdString());
  EXPECT_EQ(agentSide_->toolbars.toolbarTargetAgentId(group), agent);
  // Typing on asks nothing more; dropping the mention drops the target.
  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("@Demo Agent what now? ok")));
  EXPECT_EQ(sent("agent_toolbar_get").size(), 1u);
  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("never mind")));
  EXPECT_TRUE(agentSide_->toolbars.toolbarTargetAgentId(group).isEmpty());
  // Mentioning the agent again puts the target back, so that closing the chat has something to
  // clear.
  chat.composer().setValueFromEditor(EditingValue::caretAtEnd(QStringLiteral("@Demo Agent again")));
  EXPECT_EQ(agentSide_->toolbars.toolbarTargetAgentId(group), agent);
  closeChat();
  EXPECT_TRUE(agentSide_->toolbars.toolbarTargetAgentId(group).isEmpty());
}

TEST_F(ChatToolbarTest, AnUnlistedPrivateChatTakesItsAuditAgentFromTheToolbar) {
  const QString unlisted = QStringLiteral("s-unlisted");
  ChatCtrl& chat = openChat(unlisted);
  // Empty before the snapshot, which shows that the agent found afterwards came from the toolbar.
  // The snapshot is applied locally, so no link is needed.
  EXPECT_TRUE(chat.actions().auditTargetAgentId().isEmpty());
  agentSide_->toolbars.applyAgentToolbarSnapshot(Json{{"session_id", unlisted.toStdString()},
                                                      {"agent_id", "agent-9"},
                                                      {"toolbar_id", "t"},
                                                      {"visible", true},
                                                      {"items", Json::array()}});
  EXPECT_EQ(chat.actions().auditTargetAgentId(), QStringLiteral("agent-9"));
}

TEST_F(ChatToolbarTest, AnEditStartedFromTheSheetHoldsTheItemAndFillsTheComposer) {
  connectLink();
  ChatCtrl& chat = openChat(session_);
  // Puts one waiting item straight into the queue, which the sheet then shows at index 0 although
  // its position is 1.
  agentSide_->queue.applyQueueSnapshot(
      Json{{"session_id", session_.toStdString()},
           {"queued", Json::array({Json{{"event_id", "e1"}, {"position", 1}, {"content", "the waiting text"}}})}});
  auto* sheet = qobject_cast<QueuedMessagesSheet*>(chat.toolbar().openQueueSheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(chat.toolbar().openQueueSheet(), sheet);  // one sheet at a time
  // The server leaves the hold unanswered, so the test decides when the result comes and what it
  // says.
  ims().ignoreRequests(QStringLiteral("event_hold"));
  // Made before edit(), since a spy records only signals emitted after it exists.
  QSignalSpy closing(sheet, &QueuedMessagesSheet::closeRequested);
  sheet->edit(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("event_hold").empty(); }, kWaitMs));
  EXPECT_EQ(sent("event_hold").front()["payload"]["reason"], "editing");
  im_->features().queue.applyEventHoldResult(
      Json{{"session_id", session_.toStdString()}, {"event_id", "e1"}, {"ok", true}, {"held", true}});
  // wait() returns true only for a signal emitted while it waits, so the close request has to come
  // through the event loop after the hold result, not inside that call.
  ASSERT_TRUE(closing.wait(kWaitMs));
  EXPECT_EQ(chat.composer().editingQueueEventId(), QStringLiteral("e1"));
  EXPECT_EQ(chat.composer().text(), QStringLiteral("the waiting text"));
  // The sheet has only asked to be closed; closing is done here, and the sheet pointer must not be
  // used afterwards.
  chat.toolbar().closeQueueSheet();
  EXPECT_EQ(chat.toolbar().queueSheet(), nullptr);
}

}  // namespace
}  // namespace nolu::test
