// The app's tool server: the JSON-RPC answers (initialize, tools/list,
// tools/call, unknown methods, notifications), each tool's arguments and
// what it opens, and the frames over the link: answered in the same tool
// session, never for a notification, and only for the chat the user has
// open with that agent.
#include "AgentStateFixture.h"
#include "agent_chat/toolserver/AppToolServer.h"
#include "core/i18n/Translations.h"
#include "support/SceneTexts.h"

#include <QCoroSignal>
#include <QTimer>

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

// The fixture is its own tool host: toolHost() hands the server this object, so what a tool opens
// lands in opened_ as short text, and what it asks the host is answered from members a test sets
// beforehand. Requests go in either straight through ask() and call() or as mcp_frame packets
// pushed over the link. Direct calls return the answer itself; over the link the answer has to be
// looked for among the frames the back end received.
class AppToolServerTest : public AgentStateEndToEnd, public AppToolHost {
 protected:
  // The tools' host records what they open and answers from the test's state.
  AppToolHost& toolHost() override { return *this; }
  // Keywords are joined untrimmed, so the record shows exactly what reached the route: "a", " b "
  // and "null" give "/local-search a| b |null". A route without arguments is recorded alone.
  void navigateToRoute(const QString& route, const QVariantMap& args) override {
    opened_ << route +
                   (args.isEmpty() ? QString() : QStringLiteral(" ") + args.value("keywords").toStringList().join('|'));
  }
  bool homeShellRunning() const override { return homeShell_; }
  void popToHomeRoute() override { opened_ << QStringLiteral("pop"); }
  void selectHomeTab(int index) override { opened_ << QStringLiteral("tab %1").arg(index); }
  void openChatPage(const QString& sid, const QString& title, const QString& type) override {
    opened_ << QStringLiteral("chat %1 %2 %3").arg(sid, title, type);
  }
  // Only "g7" exists here. Another id gives nullopt, which the open-chat tool reports as "unknown
  // session: ...".
  std::optional<SessionModel> findSession(const QString& sid) const override {
    if (sid != QLatin1String("g7")) return std::nullopt;
    SessionModel s;
    s.session_id = sid;
    s.type = QStringLiteral("group");
    s.title = QStringLiteral("Team");
    return s;
  }
  QString sessionTitle(const QString&) const override { return QStringLiteral("Team"); }
  // The three conditions must hold together. A test clears inChat_ to play a user who leaves the
  // chat while the session and agent ids stay the same.
  bool acceptsToolSession(const QString& chat, const QString& agent) const override {
    return inChat_ && chat == session_ && agent == QLatin1String("agent-1");
  }
  bool routeIsOpen(const QString& route) const override { return openRoutes_.contains(route); }
  // The user's answer: at once (`answer`), or when the test gives it.
  QCoro::Task<bool> askUser(QString title, QString message, QString confirm) override {
    // Recorded before the answer is known, so asked_ counts a question that is still open.
    asked_ << message;
    if (answer_) co_return *answer_;
    // Set just before the coroutine suspends. A test waits for this flag before it calls
    // answerLater(), because a timeout fired before the await below would be missed and the
    // question would stay open.
    waitingAnswer_ = true;
    co_await qCoro(&answered_, &QTimer::timeout);
    waitingAnswer_ = false;
    co_return later_;
  }
  // later_ is stored before the timer starts, since askUser() reads it after it resumes. The zero
  // timer fires from the event loop and not inside this call, so the test must process events
  // afterwards.
  void answerLater(bool yes) {
    later_ = yes;
    answered_.setSingleShot(true);
    answered_.start(0);
  }
  AppToolServer& tools() { return agent_->tools; }
  // Waits in a nested event loop and turns "no answer" into a null Json, which tests check with
  // is_null(). answer_ must be set when the tool asks the user: with it empty nothing would start
  // the timer, and the wait would not end.
  Json ask(const Json& frame) {
    const std::optional<Json> answer = QCoro::waitFor(tools().handleMcpRequest(frame));
    return answer.value_or(Json());
  }
  Json call(const char* name, const Json& arguments) {
    return ask(Json{{"jsonrpc", "2.0"},
                    {"id", 5},
                    {"method", "tools/call"},
                    {"params", {{"name", name}, {"arguments", arguments}}}});
  }
  // Only for answers that carry a tool result. Reading an absent key through a const Json is
  // undefined, so a protocol error, which has "error" in place of "result", must not be passed
  // here.
  static QString text(const Json& answer) {
    return QString::fromStdString(answer["result"]["content"][0]["text"].get<std::string>());
  }
  // The flag may be absent from a result; that reads as success.
  static bool isError(const Json& answer) { return answer["result"].value("isError", false); }
  QStringList opened_;
  bool homeShell_ = true;
  bool inChat_ = true;
  QStringList openRoutes_;
  QStringList asked_;
  // Yes by default, so tests that are not about the question pass straight through it. Empty makes
  // askUser() wait for answerLater().
  std::optional<bool> answer_ = true;
  bool waitingAnswer_ = false;
  bool later_ = false;
  QTimer answered_;
};

TEST_F(AppToolServerTest, ProtocolMethodsAnswerWithTheRequestsId) {
  const Json init = ask(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json::object()}});
  EXPECT_EQ(init["id"], 1);
  EXPECT_EQ(init["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "nolu-app-mcp");
  EXPECT_EQ(init["result"]["serverInfo"]["version"], "1.0.0");
  EXPECT_EQ(init["result"]["capabilities"]["tools"], Json::object());
  // The id comes back in its own type: a text id stays text.
  EXPECT_EQ(ask(Json{{"id", "a"}, {"method", "initialize"}})["id"], "a");
  // The id null is an id; no id at all is a notification.
  EXPECT_TRUE(ask(Json{{"id", nullptr}, {"method", "initialize"}})["id"].is_null());
  EXPECT_TRUE(ask(Json{{"method", "initialize"}}).is_null());
  // These two frames do carry an id and still get no answer: here the method name decides, not the
  // missing id.
  EXPECT_TRUE(ask(Json{{"id", 3}, {"method", "notifications/initialized"}}).is_null());
  EXPECT_TRUE(ask(Json{{"id", 3}, {"method", "notifications/cancelled"}}).is_null());

  // ping is not among the server's methods, so it gets the JSON-RPC code for an unknown method.
  // The link tests below use it as a cheap frame that is sure to be answered.
  const Json ping = ask(Json{{"id", 9}, {"method", "ping"}});
  EXPECT_EQ(ping["error"]["code"], -32601);
  EXPECT_EQ(ping["error"]["message"], "Method not found: ping");
  // A frame without a method counts as one with an empty name, hence nothing after the colon. A
  // method of the wrong type is treated differently, see the malformed frames at the end of this
  // test.
  EXPECT_EQ(ask(Json{{"id", 9}})["error"]["message"], "Method not found: ");

  // Held in an optional so that the language can be ended halfway through the test with reset().
  std::optional<test::ScopedAppTexts> chinese(std::in_place, QStringLiteral("zh_CN"));
  const Json list = ask(Json{{"id", 2}, {"method", "tools/list"}});
  QStringList names;
  for (const Json& t : list["result"]["tools"]) names << QString::fromStdString(t["name"].get<std::string>());
  EXPECT_EQ(names.join(','), QStringLiteral("nolu_local_search,nolu_open_chat,nolu_open_page"));
  // Index 2 relies on the order of names checked just above.
  const Json& page = list["result"]["tools"][2];
  // A page added to or removed from the tool changes this number.
  EXPECT_EQ(page["inputSchema"]["properties"]["page"]["enum"].size(), 20u);
  const QString chineseText = QString::fromStdString(page["description"].get<std::string>());
  EXPECT_TRUE(chineseText.startsWith(QStringLiteral("打开 APP 内的指定页面")) &&
              chineseText.contains(QStringLiteral("me(") + appToolPageTitle(QStringLiteral("me")) + u')'))
      << "the tools are described in the interface language: " << chineseText.toStdString();
  // Five line breaks, so the description of the search tool has six lines.
  EXPECT_EQ(QString::fromStdString(list["result"]["tools"][0]["description"].get<std::string>()).count('\n'), 5);
  // Asked again in another language, they are described in that one.
  chinese.reset();
  // Created only after the Chinese texts were reset, so the two language settings do not overlap.
  test::ScopedAppTexts english(QStringLiteral("en_US"));
  const Json listed = ask(Json{{"id", 3}, {"method", "tools/list"}});
  const QString described = QString::fromStdString(listed["result"]["tools"][2]["description"].get<std::string>());
  EXPECT_TRUE(described.contains(QStringLiteral("me(") + appToolPageTitle(QStringLiteral("me")) + u')'))
      << described.toStdString();
  EXPECT_TRUE(described.startsWith(QStringLiteral("Opens a given page"))) << described.toStdString();

  // Wrong shapes refuse the frame (no answer).
  QString malformed;
  // A notification gives no answer either; the filled malformed text is what tells a refused frame
  // from it.
  EXPECT_FALSE(QCoro::waitFor(tools().handleMcpRequest(Json{{"id", 1}, {"method", 5}}, &malformed)));
  EXPECT_FALSE(malformed.isEmpty());
  // Emptied so that the next check cannot pass on the text left by the first frame.
  malformed.clear();
  EXPECT_FALSE(QCoro::waitFor(
      tools().handleMcpRequest(Json{{"id", 1}, {"method", "tools/call"}, {"params", Json::array()}}, &malformed)));
  EXPECT_FALSE(malformed.isEmpty());
}

// The tools answer in the interface language, as everything the app says.
TEST_F(AppToolServerTest, ToolsCheckTheirArgumentsAndOpenWhatTheyName) {
  // The table below spells out English sentences such as "Opened About for the user.", so the
  // language has to be fixed.
  test::ScopedAppTexts english(QStringLiteral("en_US"));
  struct Case {
    const char* name;
    Json arguments;
    bool error;
    QString text;
    const char* opened;
  };
  const QString page = i18n("app_tool_result_page");
  // The leading space in the first name shows that tool names are trimmed, while "Settings" shows
  // that page ids are not guessed at. A tab page first pops to the home route and then selects its
  // tab, in that order. Keywords that are all blank are refused; otherwise they pass on as given,
  // so " b " keeps its spaces and null becomes the text "null".
  const Case cases[] = {
      {" nolu_open_page", {{"page", "me"}}, false, page.arg(appToolPageTitle("me")), "pop|tab 4"},
      {"nolu_open_page", {{"page", "Settings"}}, true, "unknown page: Settings", ""},
      {"nolu_open_page", {{"page", "about"}}, false, "Opened About for the user.", "/settings/about"},
      {"nolu_open_page", Json::object(), true, "page required", ""},
      {"nolu_local_search", {{"keywords", {" ", ""}}}, true, "keywords required", ""},
      {"nolu_local_search",
       {{"keywords", {"a", " b ", nullptr}}},
       false,
       "Opened the local search results for the user, keywords: a  b  null",
       "/local-search a| b |null"},
      {"nolu_open_chat", {{"session_id", "g7"}}, false, "Opened the chat for the user.", "chat g7 Team group"},
      {"nolu_open_chat", {{"session_id", "nope"}}, true, "unknown session: nope", ""},
      {"nolu_open_chat", {{"session_id", 12}}, true, "execution_failed: ", ""},
      {"nolu_teleport", Json::object(), true, "unknown tool: nolu_teleport", ""},
  };
  for (const Case& c : cases) {
    opened_.clear();
    const Json answer = call(c.name, c.arguments);
    EXPECT_EQ(isError(answer), c.error) << c.name << " " << c.arguments.dump();
    // Only the start is compared, because the row with the numeric session id ends in failure
    // details that the table does not fix.
    EXPECT_TRUE(text(answer).startsWith(c.text)) << text(answer).toStdString();
    EXPECT_EQ(opened_.join('|'), QString::fromUtf8(c.opened)) << c.name << " " << c.arguments.dump();
  }
  // Without the home shell a tab is its route.
  homeShell_ = false;
  opened_.clear();
  // contacts is a tab page like me above, but neither a pop nor a tab selection is recorded here.
  call("nolu_open_page", {{"page", "contacts"}});
  EXPECT_EQ(opened_, QStringList{QStringLiteral("/home/contacts")});
}

TEST_F(AppToolServerTest, FramesOverTheLinkAreAnsweredOnlyForTheOpenChatsAgent) {
  connectLink();
  // A null agent or an empty chat leaves its key out of the payload, which is a different case
  // from a wrong value. sessionId is a Json so that a number can be sent as well.
  const auto frame = [&](const Json& rpc, const QString& chat, const char* agent, const Json& sessionId = "m1") {
    Json payload = Json{{"mcp_session_id", sessionId}, {"frame", rpc}};
    if (!chat.isEmpty()) payload["session_id"] = chat.toStdString();
    if (agent) payload["agent_id"] = agent;
    ims().push(dev::ImSocketServer::frame(QStringLiteral("mcp_frame"), 1, payload));
  };
  // Nothing clears this record during the test, so the sizes checked below are totals: 1 after
  // initialize, 2 after the closing ping.
  const auto answers = [&] { return ims().receivedOf(QStringLiteral("mcp_frame")); };
  frame(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}}, session_, "agent-1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() == 1; }, kWaitMs));
  const Json answer = Json::parse(answers().first().toStdString());
  EXPECT_EQ(answer["payload"]["mcp_session_id"], "m1");
  EXPECT_EQ(answer["payload"]["frame"]["result"]["protocolVersion"], "2024-11-05");
  // The sequence number is the time of the manual clock. Nothing advances it here, so the
  // comparison can be exact.
  EXPECT_EQ(answer["seq"], clock_.nowMs());

  // Nothing answers: a notification, another chat, another agent, no tool
  // session, a frame that is a list, a session id that is no text.
  frame(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, session_, "agent-1");
  // tools/list would normally be answered; without an id it is a notification like the one before.
  frame(Json{{"jsonrpc", "2.0"}, {"method", "tools/list"}}, session_, "agent-1");
  frame(Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}, QStringLiteral("other"), "agent-1");
  frame(Json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/list"}}, session_, "agent-2");
  frame(Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/list"}}, session_, nullptr);
  frame(Json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/list"}}, session_, "agent-1", "");
  frame(Json::array({1}), session_, "agent-1");
  frame(Json{{"jsonrpc", "2.0"}, {"id", 6}, {"method", "tools/list"}}, session_, "agent-1", 7);
  opened_.clear();
  // A call with a visible effect: a missing answer alone would not prove that the tool did not
  // run.
  frame(Json{{"jsonrpc", "2.0"},
             {"id", 8},
             {"method", "tools/call"},
             {"params", {{"name", "nolu_open_page"}, {"arguments", {{"page", "about"}}}}}},
        QStringLiteral("other"), "agent-1");
  // A last answered frame: everything before it was handled in order.
  frame(Json{{"jsonrpc", "2.0"}, {"id", 9}, {"method", "ping"}}, session_, "agent-1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers().size() == 2; }, kWaitMs));
  // Leaves time for a late answer to one of the frames above, which would raise the count to 3.
  QTest::qWait(50);
  EXPECT_EQ(answers().size(), 2);
  EXPECT_EQ(Json::parse(answers().last().toStdString())["payload"]["frame"]["error"]["code"], -32601);
  EXPECT_TRUE(opened_.isEmpty());  // a frame of another chat moved nothing
}

// A tool that moves the user asks first, one question at a time; a no, a
// page already open, or a user who left the chat moves nothing.
TEST_F(AppToolServerTest, ToolsThatMoveTheUserAskFirstAndActOnlyOnAYes) {
  const Json page{{"page", "about"}};
  Json answer = call("nolu_open_page", page);
  EXPECT_FALSE(isError(answer));
  EXPECT_EQ(asked_.size(), 1);
  EXPECT_EQ(opened_, QStringList{QStringLiteral("/settings/about")});

  struct Case {
    const char* name;
    Json arguments;
    bool yes;
    bool inChat;
    const char* openRoute;
    bool asks;
    const char* text;
  };
  // The table keeps pointers into this string, so it must outlive the loop. Taking it from i18n
  // makes the comparison hold in whichever language is active.
  const std::string declined = i18n("app_tool_error_declined").toStdString();
  // Every row ends in an error and opens nothing; asks tells whether the user was troubled at all.
  // The rows with an open route would get a yes, yet no question is put, so the open page is
  // checked before the user is asked.
  const Case cases[] = {
      {"nolu_open_page", page, false, true, "", true, declined.c_str()},
      {"nolu_open_page", page, true, true, "/settings/about", false, "already open: about"},
      {"nolu_local_search", {{"keywords", {"x"}}}, false, true, "", true, declined.c_str()},
      {"nolu_local_search", {{"keywords", {"x"}}}, true, true, "/local-search", false, "already open: /local-search"},
      {"nolu_open_chat", {{"session_id", "g7"}}, false, true, "", true, declined.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.arguments.dump());
    opened_.clear();
    asked_.clear();
    answer_ = c.yes;
    inChat_ = c.inChat;
    openRoutes_ = QString::fromLatin1(c.openRoute).isEmpty() ? QStringList() : QStringList{c.openRoute};
    answer = call(c.name, c.arguments);
    EXPECT_TRUE(isError(answer));
    EXPECT_EQ(text(answer), QString::fromUtf8(c.text));
    EXPECT_EQ(asked_.size(), c.asks ? 1 : 0);
    EXPECT_TRUE(opened_.isEmpty());
  }
}

TEST_F(AppToolServerTest, AQuestionHoldsUpNoPacketAndAUserWhoLeftTheChatEndsTheAgentsSay) {
  connectLink();
  openRoutes_.clear();
  // With no ready answer askUser() suspends, which keeps the first call open while other packets
  // arrive.
  answer_.reset();
  const auto frame = [&](int id, const char* method, const Json& params = Json()) {
    Json rpc{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) rpc["params"] = params;
    ims().push(dev::ImSocketServer::frame(QStringLiteral("mcp_frame"), 1,
                                          Json{{"mcp_session_id", "m1"},
                                               {"session_id", session_.toStdString()},
                                               {"agent_id", "agent-1"},
                                               {"frame", rpc}}));
  };
  // Looks an answer up by its id and not by its position, because answers overtake each other
  // here: 2 and 3 arrive while 1 still waits. Null means not answered so far.
  const auto answerTo = [&](int id) -> Json {
    for (const QByteArray& f : ims().receivedOf(QStringLiteral("mcp_frame"))) {
      const Json j = Json::parse(f.toStdString());
      if (j["payload"]["frame"]["id"] == id) return j["payload"]["frame"];
    }
    return Json();
  };
  const Json openAbout{{"name", "nolu_open_page"}, {"arguments", {{"page", "about"}}}};
  frame(1, "tools/call", openAbout);
  // The later frames may go out only once the question is open; otherwise the refusal of the
  // second move would not be tested.
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitingAnswer_; }, kWaitMs));
  // While the user thinks: the next packets are answered, a second move is refused.
  frame(2, "tools/list");
  frame(3, "tools/call", Json{{"name", "nolu_open_page"}, {"arguments", {{"page", "help"}}}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answerTo(2).is_null() && !answerTo(3).is_null(); }, kWaitMs));
  // The second move fails at once as a tool error. It is not queued behind the first, and no
  // second question appears.
  EXPECT_EQ(answerTo(3)["result"]["isError"], true);
  EXPECT_EQ(asked_.size(), 1);
  EXPECT_TRUE(answerTo(1).is_null());
  // The user left the chat before saying yes: nothing moves, and the agent's
  // later frames are not even answered.
  inChat_ = false;
  // The yes arrives when inChat_ is already false, so acceptance on arrival is not enough: the
  // chat has to be checked again after the answer.
  answerLater(true);
  // Frame 1 was accepted when it came in, so it still gets an answer, an error; frames 4 and 5
  // arrive after the user left and get none.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answerTo(1).is_null(); }, kWaitMs));
  EXPECT_EQ(answerTo(1)["result"]["isError"], true);
  EXPECT_TRUE(opened_.isEmpty());
  frame(4, "tools/call", openAbout);
  frame(5, "ping");
  // Silence cannot be waited for, so the test gives the frames a fixed time in which an answer
  // would have shown up.
  QTest::qWait(100);
  EXPECT_TRUE(answerTo(4).is_null());
  EXPECT_TRUE(answerTo(5).is_null());
  EXPECT_TRUE(opened_.isEmpty());
}

}  // namespace
