// The working-directory session panel: grouping and order, its memory per
// agent, and the bind step with its messages, over scripted host operations.
#include "conversations/workdir/SessionListPanel.h"

#include <gtest/gtest.h>
#include <QCoroSignal>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <coroutine>
#include <utility>

namespace nolu::testing {
namespace {

// Feeds hand-made bindings to the JSON reader, the grouping functions and SessionListPanel, whose
// outside calls all land in Host. The panel lists through listBindings, binds through bindSession
// and answers through openChat or its signals, so a test reads the outcome from Host's members and
// from signal spies. Host also holds the SessionPanelMemory its panels share, and the panels point
// into it, so it is declared before them and must outlive them. To look at a bind midway, a test
// sets a BindGate, starts the call, checks the busy state, releases the gate and then waits for
// the task.
AgentSessionBinding binding(QString chat, QString agent, QString cwd, qint64 at, QString title = {},
                            QString status = "inactive") {
  AgentSessionBinding b;
  b.pruviSessionId = chat;
  b.agentSessionId = agent;
  b.cwd = cwd;
  b.updatedAt = at;
  // An empty title leaves the optional unset; a blank one such as "  " is stored, which the
  // display title checks rely on.
  if (!title.isEmpty()) b.title = title;
  b.workerStatus = status;
  return b;
}

TEST(AgentSessionBindingReading, OnlyAMissingValueOrJsonNullIsEmpty) {
  const auto read = [](const char* json) { return AgentSessionBinding::fromJson(Json::parse(json)); };
  // A directory and a title literally named "null" are kept.
  const AgentSessionBinding named = read(R"({"cwd":"null","title":"null","agentSessionId":"s1"})");
  EXPECT_EQ(named.cwd, QStringLiteral("null"));
  EXPECT_EQ(named.title, QStringLiteral("null"));
  const AgentSessionBinding none = read(R"({"cwd":null,"title":null,"workerStatus":"null"})");
  EXPECT_TRUE(none.cwd.isEmpty());
  EXPECT_FALSE(none.title.has_value());
  // The status differs from the directory and title above: the text "null" reads as inactive, as a
  // missing status does.
  EXPECT_EQ(none.workerStatus, QStringLiteral("inactive"));
  EXPECT_EQ(read("{}").workerStatus, QStringLiteral("inactive"));
  struct Case {
    // Raw JSON put in place of %1, so the quotes belong to the value: "1712" is a string, 17.9 a
    // number. Either form of 17.9 is cut to 17, and text that is no number gives 0.
    const char* createdAt;
    qint64 expected;
  };
  for (const Case& c : {Case{R"("1712")", 1712}, Case{"17.9", 17}, Case{R"("17.9")", 17}, Case{R"("abc")", 0}}) {
    // The toUtf8() buffer lives to the end of this full expression, so the pointer holds while
    // read parses it; a constData() kept in a variable beforehand would dangle.
    EXPECT_EQ(read(QStringLiteral(R"({"createdAt":%1})").arg(QString::fromLatin1(c.createdAt)).toUtf8().constData())
                  .createdAt,
              c.expected)
        << c.createdAt;
  }
  EXPECT_TRUE(read(R"({"archived":true})").archived);
  // Text is not converted for the flag, as it is for the time above.
  EXPECT_FALSE(read(R"({"archived":"true"})").archived);
}

TEST(DirectoryGroups, GroupedAsWrittenOrderedByNewestUnboundLast) {
  // Chosen so that a wrong order shows: the unbound entry has the newest time (900) yet belongs
  // last, and C:\work\zeta comes before D:\alpha both here and by path, so only sorting by label
  // puts alpha first.
  const QList<AgentSessionBinding> list{
      binding("c1", "a1", "/src/app", 100, "b-title"),
      binding("", "a2", "", 900),
      binding("c3", "a3", "/src/app/", 50),
      binding("c4", "a4", "/home/me/notes", 300),
      binding("c5", "a5", "/src/app", 100, "a-title"),
      binding("c6", "a6", "C:\\work\\zeta", 0),
      binding("c7", "a7", "D:\\alpha", 0),
  };
  const QList<BoundDirectoryGroup> groups = groupBindingsByDirectory(list);
  QStringList dirs;
  for (const BoundDirectoryGroup& g : groups) dirs << g.directory;
  // Ties on time (none positive) go by label; a trailing separator is a group of its own.
  EXPECT_EQ(dirs, (QStringList{"/home/me/notes", "/src/app", "/src/app/", "D:\\alpha", "C:\\work\\zeta", ""}));
  QStringList titles;
  // Both bindings in /src/app have time 100, and b-title comes first in the input, so the title
  // settles the tie.
  for (const AgentSessionBinding& b : groups[1].bindings) titles << bindingDisplayTitle(b);
  EXPECT_EQ(titles, (QStringList{"a-title", "b-title"}));

  struct Label {
    const char* dir;
    const char* label;
  } labels[] = {{"/src/app", "app"}, {"/src/app/", "app"}, {"C:\\work\\\\zeta\\", "zeta"}, {"///", "///"}};
  for (const Label& l : labels) EXPECT_EQ(directoryGroupLabel(l.dir), QString::fromUtf8(l.label)) << l.dir;
  // A blank title falls back to the agent session id, and to the chat id when that is empty too.
  EXPECT_EQ(bindingDisplayTitle(binding("c9", "", "/x", 0, "  ")), "c9");
  EXPECT_EQ(bindingDisplayTitle(binding("c9", "a9", "/x", 0, "  ")), "a9");
}

// A host whose answers the test releases by hand.
// Holds a bind until the test releases it; the bind resumes from the event
// loop, as a reply would. (Awaiting a Qt signal whose last argument is the
// private-signal tag trips the undefined-behaviour checker.)
struct BindGate {
  // Room for one waiter: a second wait() before release() would overwrite the handle, and the
  // first coroutine would stay suspended.
  std::coroutine_handle<> waiting;
  bool open = false;
  auto wait() {
    struct Awaiter {
      BindGate* gate;
      bool await_ready() const noexcept { return gate->open; }
      void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiting = h; }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }
  void release() {
    open = true;
    // The exchange empties the handle before the resume is posted, so a second release() cannot
    // resume the same coroutine again. The gate stays open, and later waits pass straight through.
    if (auto h = std::exchange(waiting, {})) QTimer::singleShot(0, [h] { h.resume(); });
  }
};

class Host {
 public:
  QList<AgentSessionBinding> bindings;
  // Unset, a load succeeds with whatever bindings holds at that moment, so a test can change the
  // list between loads.
  std::optional<ApiResult<QList<AgentSessionBinding>>> listAnswer;
  // Counts calls to the host; a count that stands still shows that a list came from memory.
  int loads = 0;
  QStringList binds;  // "cwd|agent session|title"
  ApiResult<WorkspaceBindResult> bindAnswer = ApiResult<WorkspaceBindResult>::success(WorkspaceBindResult{"new-chat"});
  // Not owned; null lets a bind finish without suspending.
  BindGate* gate = nullptr;
  QList<ChatSessionArguments> opened;
  SessionPanelMemory memory;

  SessionListPanelDeps deps(const QString& agentId, const QString& clientType = "codex") {
    SessionListPanelDeps d;
    d.agentId = agentId;
    d.clientType = clientType;
    d.memory = &memory;
    // The agent id is ignored, so a test with two agents has to swap bindings between their loads.
    d.listBindings = [this](QString) -> QCoro::Task<ApiResult<QList<AgentSessionBinding>>> {
      ++loads;
      co_return listAnswer.value_or(ApiResult<QList<AgentSessionBinding>>::success(bindings));
    };
    // The strings are taken by value because the coroutine may suspend at the gate and outlast the
    // caller's own. The captured this lives in the closure, not in the coroutine frame, so the
    // stored function must also outlast a held bind.
    d.bindSession = [this](QString cwd, QString agentSession,
                           QString title) -> QCoro::Task<ApiResult<WorkspaceBindResult>> {
      // Noted before the wait, so a test can check the request while the gate still holds it.
      binds << cwd + "|" + agentSession + "|" + title;
      if (gate) co_await gate->wait();
      co_return bindAnswer;
    };
    d.openChat = [this](const ChatSessionArguments& a) { opened.append(a); };
    return d;
  }
};

TEST(SessionListPanel, MemoryIsPerAgentNotPerClientType) {
  Host host;
  host.bindings = {binding("c1", "a1", "/work/one", 10)};
  SessionListPanel first(host.deps("agent-1"));
  first.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first.loading(); }));
  EXPECT_EQ(host.loads, 1);

  // Another agent of the same kind must load its own list, not see agent-1's.
  host.bindings = {binding("c2", "a2", "/work/two", 10)};
  SessionListPanel second(host.deps("agent-2"));
  second.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second.loading(); }));
  EXPECT_EQ(host.loads, 2);
  EXPECT_EQ(second.selectedDirectory(), "/work/two");

  // Opening agent-1 again uses its remembered list at once.
  SessionListPanel again(host.deps("agent-1"));
  again.start();
  // Checked without running the event loop. The host now lists /work/two, so /work/one below can
  // come only from memory.
  EXPECT_FALSE(again.loading());
  EXPECT_EQ(host.loads, 2);
  EXPECT_EQ(again.selectedDirectory(), "/work/one");
}

TEST(SessionListPanel, RemembersTheChosenDirectory) {
  Host host;
  host.bindings = {binding("c1", "a1", "/new", 20), binding("c2", "a2", "/old", 10)};
  SessionListPanel panel(host.deps("agent"));
  panel.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }));
  EXPECT_EQ(panel.selectedDirectory(), "/new");
  panel.selectGroup(1);
  // The first load chose the newest group, /new at 20; ending on /old shows that the choice
  // outlasts a reload.
  QCoro::waitFor(panel.load());
  EXPECT_EQ(panel.selectedDirectory(), "/old");
}

TEST(SessionListPanel, ALoadFailureShowsItsText) {
  Host host;
  host.listAnswer = ApiResult<QList<AgentSessionBinding>>::failure(50001, 0, "agent offline");
  SessionListPanel panel(host.deps("agent"));
  QCoro::waitFor(panel.load());
  EXPECT_FALSE(panel.loading());
  EXPECT_EQ(panel.errorText(), "agent offline");
  // A failed load leaves nothing in memory that a later panel could take for a list.
  EXPECT_FALSE(host.memory.bindings("agent").has_value());
}

TEST(SessionListPanel, OpeningAnEntryOpensOrBindsIt) {
  Host host;
  host.bindings = {binding("chat-1", "a1", "/w", 30, "Fix bug"), binding("", "a2", "/w", 20, "Resume me"),
                   binding("", "", "/w", 10, "Lost"), binding("chat-4", "a4", "/w", 5, "Gone", "deleted")};
  SessionListPanel panel(host.deps("agent"));
  QSignalSpy messages(&panel, &SessionListPanel::messageShown);
  QSignalSpy closes(&panel, &SessionListPanel::closeRequested);
  QCoro::waitFor(panel.load());

  QCoro::waitFor(panel.openEntry(host.bindings[3]));  // deleted: nothing
  QCoro::waitFor(panel.openEntry(host.bindings[2]));  // no chat, no agent session
  // The count covers both calls above: the deleted entry is silent although it has both ids, and
  // the one without ids gives the message.
  ASSERT_EQ(messages.count(), 1);
  QCoro::waitFor(panel.openEntry(host.bindings[0]));
  ASSERT_EQ(host.opened.size(), 1);
  EXPECT_EQ(host.opened[0].session_id, "chat-1");
  EXPECT_EQ(host.opened[0].title, "Fix bug");
  EXPECT_EQ(host.opened[0].type, "private");
  EXPECT_TRUE(host.binds.isEmpty());

  QCoro::waitFor(panel.openEntry(host.bindings[1]));
  EXPECT_EQ(host.binds, QStringList{"/w|a2|Resume me"});
  ASSERT_EQ(host.opened.size(), 2);
  EXPECT_EQ(host.opened[1].session_id, "new-chat");
  // One request for each chat opened; the deleted entry and the one with a message leave the panel
  // open.
  EXPECT_EQ(closes.count(), 2);
  // The remembered list still had a2 without a chat, so a successful bind drops it.
  EXPECT_FALSE(host.memory.bindings("agent").has_value()) << "the next opening loads again";
}

TEST(SessionListPanel, CreateRunsOnceAtATimeAndOnlyThatGroupIsBusy) {
  Host host;
  host.bindings = {binding("c1", "a1", "/src/app", 30), binding("", "a2", "", 20)};
  BindGate gate;
  host.gate = &gate;
  SessionListPanel panel(host.deps("agent"));
  QCoro::waitFor(panel.load());
  // With no directory remembered the unbound group ("") is the one chosen.
  EXPECT_EQ(panel.selectedDirectory(), "");
  EXPECT_FALSE(panel.canCreate());
  panel.selectGroup(0);
  ASSERT_TRUE(panel.canCreate());

  // The task runs up to the closed gate before the call returns, so the busy state can be checked
  // at once.
  auto first = panel.createInGroup(0);
  EXPECT_EQ(panel.busyKey(), "group:/src/app");
  EXPECT_TRUE(panel.creating());
  EXPECT_FALSE(panel.canCreate());
  // This must return while the gate is closed; if it reached the gate, the wait would not end and
  // the first bind's handle would be lost.
  QCoro::waitFor(panel.createInGroup(0));  // a second tap while binding
  // The agent session is empty because a new one is wanted, and the title is the directory's
  // label.
  EXPECT_EQ(host.binds, QStringList{"/src/app||app"});
  gate.release();
  QCoro::waitFor(std::move(first));
  EXPECT_TRUE(panel.busyKey().isEmpty());
  ASSERT_EQ(host.opened.size(), 1);

  QSignalSpy messages(&panel, &SessionListPanel::messageShown);
  host.gate = nullptr;
  QCoro::waitFor(panel.createInGroup(1));  // the unbound group
  ASSERT_EQ(messages.count(), 1);
  // Still the one bind from before: a group without a directory gives a message and does not reach
  // the host.
  EXPECT_EQ(host.binds.size(), 1);
}

TEST(SessionListPanel, BindFailuresSayWhatHappened) {
  // A success without a chat id counts as a failure, a timeout is told as a pending bind, and
  // other text is shown without its "Exception: " prefix.
  struct Case {
    ApiResult<WorkspaceBindResult> answer;
    const char* key;  // translated key expected, or "" for the text itself
    QString text;
  } cases[] = {
      {ApiResult<WorkspaceBindResult>::success(WorkspaceBindResult{""}), "session_list_bind_failed", {}},
      {ApiResult<WorkspaceBindResult>::failure(1, 0, "binding_pending: wait"), "session_list_binding_pending", {}},
      {ApiResult<WorkspaceBindResult>::failure(1, 0, "request timeout"), "session_list_binding_pending", {}},
      {ApiResult<WorkspaceBindResult>::failure(1, 0, "Exception: no such dir"), "", "no such dir"},
  };
  for (const Case& c : cases) {
    Host host;
    host.bindings = {binding("", "a1", "/w", 10)};
    host.bindAnswer = c.answer;
    SessionListPanel panel(host.deps("agent"));
    QCoro::waitFor(panel.load());
    QSignalSpy messages(&panel, &SessionListPanel::messageShown);
    QCoro::waitFor(panel.openEntry(host.bindings[0]));
    ASSERT_EQ(messages.count(), 1) << c.key;
    const QString shown = messages[0][0].toString();
    // With a key, the check is that some text other than the host's raw message is shown.
    if (*c.key) {
      EXPECT_FALSE(shown.isEmpty());
      EXPECT_NE(shown, c.answer.message);
    } else {
      EXPECT_EQ(shown, c.text);
    }
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_TRUE(panel.busyKey().isEmpty());
    EXPECT_TRUE(host.memory.bindings("agent").has_value()) << "a failed bind keeps the list";
  }
}

TEST(SessionListPanel, AClosedPanelIgnoresALateBind) {
  Host host;
  host.bindings = {binding("", "a1", "/w", 10)};
  BindGate gate;
  host.gate = &gate;
  SessionListPanel panel(host.deps("agent"));
  QCoro::waitFor(panel.load());
  QSignalSpy messages(&panel, &SessionListPanel::messageShown);
  auto bind = panel.openEntry(host.bindings[0]);
  EXPECT_EQ(panel.busyKey(), "entry:a1");
  // Dismissing does not stop the bind: it still resumes and ends, but its success opens no chat
  // and shows no message.
  panel.dismiss();
  gate.release();
  QCoro::waitFor(std::move(bind));
  EXPECT_TRUE(host.opened.isEmpty());
  EXPECT_EQ(messages.count(), 0);

  // A new panel for the agent starts idle.
  SessionListPanel next(host.deps("agent"));
  next.start();
  EXPECT_TRUE(next.busyKey().isEmpty());
}

// The view's entries keep their rows while the same sessions are listed: a
// bind that runs and ends changes the rows' states in place; another
// directory, or a reload that lists other sessions, remakes them.
TEST(SessionListPanel, TheEntriesChangeInPlaceWhileTheSameSessionsAreListed) {
  Host host;
  host.bindings = {binding("c1", "a1", "/w", 30, "One"), binding("", "a2", "/w", 20, "Two"),
                   binding("c3", "a3", "/other", 10, "Three")};
  BindGate gate;
  host.gate = &gate;
  SessionListPanel panel(host.deps("agent"));
  QCoro::waitFor(panel.load());
  QAbstractItemModel* entries = panel.entryList();
  // Writes a row as its title, then * if busy and - if disabled, so "Two*-" is the entry being
  // bound.
  const auto shown = [&] {
    QStringList out;
    for (int i = 0; i < entries->rowCount(); ++i) {
      const QVariantMap e = entries->data(entries->index(i, 0), Qt::UserRole).toMap();
      out << e.value("title").toString() + (e.value("busy").toBool() ? "*" : "") +
                 (e.value("enabled").toBool() ? "" : "-");
    }
    return out;
  };
  ASSERT_EQ(entries->roleNames().value(Qt::UserRole), "modelData");
  EXPECT_EQ(shown(), (QStringList{"One", "Two"}));
  // The spies start after the first load, so its own reset is not counted.
  QSignalSpy resets(entries, &QAbstractItemModel::modelReset);
  QSignalSpy changes(entries, &QAbstractItemModel::dataChanged);

  auto bind = panel.openEntry(host.bindings[1]);
  // A running bind disables both rows, but only its own is marked busy.
  EXPECT_EQ(shown(), (QStringList{"One-", "Two*-"}));
  gate.release();
  QCoro::waitFor(std::move(bind));
  EXPECT_EQ(shown(), (QStringList{"One", "Two"}));
  EXPECT_EQ(resets.count(), 0);
  // Two rows, changed once when the bind starts and once when it ends, make 4.
  EXPECT_EQ(changes.count(), 4) << "each row twice";

  panel.selectGroup(1);
  EXPECT_EQ(shown(), QStringList{"Three"});
  EXPECT_EQ(resets.count(), 1);
  // Time 5 puts Four after Three, which has 10.
  host.bindings.append(binding("c4", "a4", "/other", 5, "Four"));
  QCoro::waitFor(panel.load());
  EXPECT_EQ(shown(), (QStringList{"Three", "Four"}));
  EXPECT_EQ(resets.count(), 2);
}

}  // namespace
}  // namespace nolu::testing
