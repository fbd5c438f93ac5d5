// The demo agent's queue, toolbar and tool sessions on the development back
// end, seen from a bare IM connection: messages sent while the agent works
// wait their turn and can be cancelled, reordered, held and edited; the
// toolbar follows the run and checks the echoed toolbar; "use a tool" opens
// a tool session with the user's client.
#include "DevAgentQueue.h"
#include "DevAgentToolbar.h"
#include "DevServer.h"
#include "QtPrinters.h"
#include "core/json/Json.h"

#include <gtest/gtest.h>
#include <QTest>
#include <QWebSocket>

using namespace nolu;
using nolu::dev::DevServer;

namespace {

// Upper limit of each wait, in milliseconds. A wait ends as soon as its condition holds, so the
// full time is spent only when something does not arrive.
constexpr int kQueueWaitMs = 8000;

// Gives an empty string for a value that is not an object, a missing key or a value of another
// type, so callers can compare without checks of their own. contains() has to come before the
// const operator[], which requires the key to exist.
std::string queueStr(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// A bare connection of the IM link that keeps what it receives.
class AgentLinkClient {
 public:
  // The handler is connected before the socket opens, so that no early frame is lost. The
  // constructor then waits for the connection and leaves the outcome in a public flag, since
  // ASSERT cannot be used in a constructor.
  explicit AgentLinkClient(const QString& url) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { frames_.append(Json::parse(text.toStdString())); });
    socket_.open(QUrl(url));
    connected = QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, kQueueWaitMs);
  }
  // Wraps the payload in the link's envelope. The tests find replies by cmd and content, so they
  // can leave seq at its default.
  void send(const std::string& cmd, const Json& payload, const Json& seq = 1) {
    socket_.sendTextMessage(QString::fromStdString(Json{{"cmd", cmd}, {"seq", seq}, {"payload", payload}}.dump()));
  }
  // The first frame of the kind whose payload passes `accept`, taken out.
  Json take(const std::string& cmd, const std::function<bool(const Json&)>& accept = {}) {
    // Frames that do not match stay in the list, so a test may ask for different kinds in another
    // order than they came. Among matching frames the oldest is returned, and taking it out lets
    // the next call find the one after it.
    qsizetype at = -1;
    // qWaitFor runs the event loop between its checks, which is when new frames are added. Each
    // check scans the list again from the start.
    const bool found = QTest::qWaitFor(
        [&] {
          for (qsizetype i = 0; i < frames_.size(); ++i) {
            if (queueStr(frames_[i], "cmd") == cmd && (!accept || accept(frames_[i]["payload"]))) {
              at = i;
              return true;
            }
          }
          return false;
        },
        kQueueWaitMs);
    EXPECT_TRUE(found) << "no " << cmd << " arrived";
    // After a timeout the caller gets a null value along with the recorded failure, and can test
    // for it with is_null().
    return found ? frames_.takeAt(at)["payload"] : Json();
  }
  bool connected = false;

 private:
  QWebSocket socket_;
  QList<Json> frames_;
};

// Gives each test its own server and one client logged in as alice. SetUp waits for the reply to
// the login, so a test body can send at once.
class DevAgentQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevServer::Settings settings;
    settings.userName = "alice";
    settings.password = "alice pass";
    server_ = std::make_unique<DevServer>(settings);
    ASSERT_TRUE(server_->start());
    // Long answers: time to queue behind them.
    server_->messaging()->setAgentDelays(0, 150);
    demo_ = server_->messaging()->demoSessionId();
    client_ = std::make_unique<AgentLinkClient>(server_->imUrl());
    ASSERT_TRUE(client_->connected);
    // The session is issued through the server object, so logging in by password plays no part
    // here.
    const Json grant = Json::parse(server_->issueSessionFor("alice").toStdString());
    client_->send("auth",
                  {{"token", queueStr(grant, "access_token")}, {"device_id", "windows_q"}, {"platform", "windows"}});
    // The default of -1 makes a reply without a code fail as well.
    ASSERT_EQ(client_->take("auth_ack").value("code", -1), 0);
  }
  // The text doubles as the client message id, so texts said within one test are kept different.
  void say(const std::string& text) {
    client_->send("send_msg", {{"session_id", demo_.toStdString()}, {"client_msg_id", text}, {"content", text}});
  }
  // A snapshot without a "queued" list counts as an empty queue.
  static int queued(const Json& snapshot) { return int(snapshot.value("queued", Json::array()).size()); }
  // Snapshots of other lengths are passed over, such as those with one or two entries sent while
  // the queue is still growing.
  Json snapshotWith(int n) {
    return client_->take("queue_snapshot", [n](const Json& p) { return queued(p) == n; });
  }
  // The client is declared after the server and is therefore destroyed first.
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<AgentLinkClient> client_;
  QString demo_;
};

TEST_F(DevAgentQueueTest, MessagesSentWhileTheAgentWorksWaitTheirTurn) {
  say("first long question");
  // Waiting here makes sure that the agent has the first message, so that the next three queue up
  // behind it.
  client_->take("agent_delivery_status", [](const Json& p) { return p["status"] == "received"; });
  say("second");
  say("third");
  say("fourth");
  const Json three = snapshotWith(3);
  ASSERT_EQ(three["running"].size(), 1u);
  // The server assigns the event ids, so they are read from the snapshot. Below, index 0 is
  // "second", 1 is "third" and 2 is "fourth".
  std::vector<std::string> ids, texts;
  for (const Json& q : three["queued"]) {
    ids.push_back(queueStr(q, "event_id"));
    texts.push_back(queueStr(q, "content"));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"second", "third", "fourth"}));
  // Positions count from 1, so the entry at index 2 has position 3.
  EXPECT_EQ(three["queued"][2]["position"], 3);

  const std::string sid = demo_.toStdString();
  // Names only "fourth" and "second". The reply lists just these two, without the "third" that was
  // left out.
  client_->send("queue_reorder", {{"session_id", sid}, {"ordered_event_ids", {ids[2], ids[0]}}});
  EXPECT_EQ(client_->take("queue_reorder_result")["applied_event_ids"], (Json{ids[2], ids[0]}));
  client_->send("event_hold", {{"session_id", sid}, {"event_id", ids[2]}, {"hold", true}, {"reason", "manual"}});
  EXPECT_EQ(client_->take("event_hold_result")["held"], true);
  client_->send("queue_edit", {{"session_id", sid}, {"event_id", ids[0]}, {"content", "second, edited"}});
  EXPECT_EQ(client_->take("queue_edit_result")["ok"], true);
  client_->send("event_cancel", {{"session_id", sid}, {"event_id", ids[1]}});
  EXPECT_EQ(client_->take("event_cancel_result")["ok"], true);
  // Repeats the same cancel: the event has already left the queue, so the reply says false.
  client_->send("event_cancel", {{"session_id", sid}, {"event_id", ids[1]}});
  EXPECT_EQ(client_->take("event_cancel_result")["ok"], false);
  // The snapshot after the cancel: the reordered, held and edited queue.
  const Json two = client_->take("queue_snapshot", [&](const Json& p) {
    // The length alone would not do: a snapshot with two entries may date from when the queue was
    // filling, and the oldest match wins. Asking for "fourth" at the head rules that one out.
    return queued(p) == 2 && queueStr(p["queued"][0], "event_id") == ids[2];
  });
  EXPECT_EQ(two["queued"][0]["held"], true);
  EXPECT_EQ(queueStr(two["queued"][1], "content"), "second, edited");

  // The first answer ends; the held one is passed over for the edited one.
  const Json next = client_->take("agent_delivery_status", [](const Json& p) { return p["status"] == "responded"; });
  ASSERT_FALSE(next.is_null());
  // An answer contains the text of its question, so this shows which message ran next. "fourth"
  // stood at the head, but it is held.
  const Json finish = client_->take("stream_finish", [](const Json& p) {
    return QString::fromStdString(queueStr(p, "final_content")).contains(QStringLiteral("second, edited"));
  });
  EXPECT_FALSE(finish.is_null());
}

TEST_F(DevAgentQueueTest, TheToolbarFollowsTheRunAndRefusesAStaleOne) {
  const std::string sid = demo_.toStdString();
  client_->send("agent_toolbar_get", {{"session_id", sid}});
  // Kept for its revision, which is sent further down once it is out of date.
  const Json idle = client_->take("agent_toolbar_get_resp")["snapshot"];
  ASSERT_EQ(idle["toolbar_id"], dev::DevAgentToolbar::kToolbarId);
  // Item 0 is the stop button. Its disabled flag shows whether a run is going on, and the later
  // waits watch it for the start and the end.
  EXPECT_EQ(idle["items"][0]["item_id"], "stop");
  EXPECT_EQ(idle["items"][0]["disabled"], true);
  EXPECT_EQ(idle["items"][3]["options"].size(), 8u);

  say("a long question");
  // The run has to have changed the toolbar before the idle revision counts as old, hence the wait
  // for an enabled stop button.
  const Json running = client_->take(
      "agent_toolbar_sync", [](const Json& p) { return p["snapshot"]["items"][0]["disabled"] == false; })["snapshot"];
  // An action echoing an old revision is refused as a mismatch.
  client_->send("agent_toolbar_action", {{"session_id", sid},
                                         {"toolbar_id", dev::DevAgentToolbar::kToolbarId},
                                         {"revision", idle["revision"]},
                                         {"item_id", "stop"},
                                         {"action_id", "stop_output"},
                                         {"client_action_id", "c1"},
                                         {"event", "click"},
                                         {"option_id", ""}});
  const Json refused = client_->take("agent_toolbar_action_ack");
  EXPECT_EQ(refused["accepted"], false);
  EXPECT_EQ(refused["code"], "toolbar_mismatch");
  // Read from the server just before use, because the toolbar can change again after a sync. Apart
  // from the revision and the client action id, the action is the one refused above.
  const qint64 current = server_->messaging()->agentToolbar().revisionOf(demo_);
  client_->send("agent_toolbar_action", {{"session_id", sid},
                                         {"toolbar_id", dev::DevAgentToolbar::kToolbarId},
                                         {"revision", current},
                                         {"item_id", "stop"},
                                         {"action_id", "stop_output"},
                                         {"client_action_id", "c2"},
                                         {"event", "click"},
                                         {"option_id", ""}});
  EXPECT_EQ(client_->take("agent_toolbar_action_ack")["accepted"], true);
  // The accepted stop has to show in two places: the output status becomes "stopped", and the
  // toolbar disables its stop button again.
  EXPECT_FALSE(client_->take("agent_output_status", [](const Json& p) { return p["state"] == "stopped"; }).is_null());
  EXPECT_FALSE(
      client_->take("agent_toolbar_sync", [](const Json& p) { return p["snapshot"]["items"][0]["disabled"] == true; })
          .is_null());
}

TEST_F(DevAgentQueueTest, UsingAToolOpensAToolSessionForTheChat) {
  say("please use a tool");
  // From here the test plays the user's app. The server sends JSON-RPC messages inside mcp_frame,
  // in the order initialize, initialized notification, tools/list and tool call, and goes on after
  // each answer.
  const Json init = client_->take("mcp_frame");
  EXPECT_EQ(init["session_id"], demo_.toStdString());
  EXPECT_EQ(init["agent_id"], server_->messaging()->agentUserId().toStdString());
  EXPECT_EQ(init["frame"]["method"], "initialize");
  const Json tool = init["mcp_session_id"];
  // An answer carries the tool session the server opened and the id of the request it belongs to.
  const auto answer = [&](const Json& id, const Json& result) {
    client_->send("mcp_frame",
                  {{"mcp_session_id", tool}, {"frame", {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}}});
  };
  answer(init["frame"]["id"], {{"serverInfo", {{"name", "nolu-app-mcp"}}}});
  // A notification expects no answer, so the next frame is taken straight away.
  EXPECT_EQ(client_->take("mcp_frame")["frame"]["method"], "notifications/initialized");
  const Json list = client_->take("mcp_frame");
  EXPECT_EQ(list["frame"]["method"], "tools/list");
  // Offers a single tool, the one the following call has to name.
  answer(list["frame"]["id"], {{"tools", Json::array({Json{{"name", "nolu_local_search"}}})}});
  const Json call = client_->take("mcp_frame");
  EXPECT_EQ(call["frame"]["params"]["name"], "nolu_local_search");
  answer(call["frame"]["id"], {{"content", Json::array({Json{{"type", "text"}, {"text", "opened"}}})}});
  // The result "opened" has to come back in a chat message. Searching the dumped payload keeps the
  // check independent of the field that holds the text.
  const Json said = client_->take("push_msg", [](const Json& p) {
    return QString::fromStdString(p.dump()).contains(QStringLiteral("The app answered: opened"));
  });
  EXPECT_FALSE(said.is_null());
}

}  // namespace
