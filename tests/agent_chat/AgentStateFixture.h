#pragma once

// One signed-in client on the development back end (on a manual clock) with
// the agent side attached as the app attaches it.

#include "agent_chat/AgentChat.h"
#include "agent_chat/state/AgentPresence.h"
#include "agent_chat/state/AgentRunOutput.h"
#include "core/wiring/Callback.h"
#include "im/agents/AgentOutputStates.h"
#include "im/send/SessionActivities.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"

#include "agent_chat/RefusingAppToolHost.h"
#include "im/SendTestFixture.h"

namespace nolu::test {

class AgentStateEndToEnd : public SendEndToEnd {
 protected:
  void SetUp() override {
    followUps_ = agentSideFollowUps();
    SendEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    agent_ = &attachAgentChat(*im_, im_->features(),
                              AgentChatDeps{
                                  .toast = [this](const QString& text) { toasts_ << text; },
                                  .hasLocalInferenceRun = [](const QString&) { return false; },
                                  .storeChanges = db_->changes(),
                                  .tools = toolHost(),
                              });
  }

  // What the app's tool server acts with; one that refuses every tool
  // session by default.
  virtual AppToolHost& toolHost() { return refusingTools_; }
  RefusingAppToolHost refusingTools_;

  AgentRunOutput& runs() { return agent_->runs; }
  AgentPresence& presence() { return agent_->presence; }
  AgentOutputStates& outputs() { return im_->features().outputs; }
  InboundStreams& streams() { return im_->features().streams; }
  SessionActivities& activity() { return im_->features().activity; }

  // The stored state of the session as "state run generation/revision", "-"
  // when none.
  QString stored(const QString& sessionId) {
    const auto s = outputs().stateOf(sessionId);
    if (!s) return QStringLiteral("-");
    return QStringLiteral("%1 %2 %3/%4")
        .arg(QString::fromStdString((*s)["state"].get<std::string>()),
             QString::fromStdString((*s)["run_id"].get<std::string>()))
        .arg((*s)["dispatch_generation"].get<qint64>())
        .arg((*s)["revision"].get<qint64>());
  }

  // A report of the session: `fields` is a JSON object text without braces.
  Json report(const QString& fields, const QString& sessionId = QString()) {
    Json p = Json::parse(QStringLiteral("{%1}").arg(fields).toStdString());
    p["session_id"] = (sessionId.isEmpty() ? session_ : sessionId).toStdString();
    return p;
  }

  // A streamed reply of bob's that is still streaming in the open chat.
  void streamInOpenChat(const QString& msgId) {
    connectLink();
    enter(session_);
    msg().sendStreamChunk(session_, bob_, msgId, 1, QStringLiteral("Part of an answer"), clock_.nowMs());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (!streams().streamingMsgIds().contains(msgId)) return false;
          for (const MessageModel& m : window().messageWindow()) {
            if (m.msg_id == msgId) return true;
          }
          return false;
        },
        kWaitMs));
  }

  // An agent's reply of the session that streams elsewhere than the open
  // chat (no link needed).
  void markStreamingElsewhere(const QString& msgId, const QString& sessionId) {
    MessageModel m;
    m.msg_id = msgId;
    m.session_id = sessionId;
    m.sender_id = bob_;
    m.sender_type = 2;
    m.msg_type = 4;
    streams().placeholders().index(m);
    streams().streamingMsgIds().insert(msgId);
  }

  bool windowShows(const QString& msgId) {
    for (const MessageModel& m : window().messageWindow()) {
      if (m.msg_id == msgId) return true;
    }
    return false;
  }

  AgentChat* agent_ = nullptr;
  QStringList toasts_;
};

}  // namespace nolu::test
