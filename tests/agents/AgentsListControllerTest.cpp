// The agents tab's controller over the real services and the development
// back end: what a drop sends (the batch sort items, the category updates
// one after another), what it refuses, the rename prompt, the view mode, the
// sheet's actions and the keyboard's stops and moves.
#include "agent_chat/state/AgentPresence.h"
#include "agents/AgentTestFixture.h"
#include "agents/tab/AgentsListController.h"
#include "im/ImService.h"
#include "im/TestImSignIn.h"

#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

// Runs the controller over the real services, with its neighbours replaced by recorders. A test
// first puts agents and categories into the back end, then calls makeController(), which loads
// them; whatever it adds later is seen only after reloadAll().
class AgentsListControllerTest : public test::AgentServiceFixture {
 protected:
  // An assertion in the base SetUp returns from that function only, so the failure is checked here
  // before the server is used.
  void SetUp() override {
    AgentServiceFixture::SetUp();
    if (HasFatalFailure()) return;
    // A user of their own, with nothing from the demo.
    server->messaging()->addUser(QStringLiteral("carol"), QStringLiteral("carol pass"));
    // Replaces the token and the user id held by the fixture. The services made earlier need no
    // rebuilding, because their callbacks read both members at each call.
    signIn(QStringLiteral("carol"));
  }

  // The controller's neighbours; the tests change what they need.
  AgentsListDeps listDeps(std::optional<Callback<std::optional<int>()>> tab) {
    // Services, clock, texts, preferences and presence are the fixture's own. The callbacks note
    // what they are given in the fixture's lists, and agent_share is the one feature that is on.
    return AgentsListDeps{
        .agents = *agents,
        .categories = *categories,
        .clock = clock,
        .texts = *texts,
        .prefs = prefs,
        .currentUserId = [this] { return userId; },
        .currentTab = std::move(tab),
        .presence = presence,
        .linkReady = [] { return false; },
        .reauthIfLinked = [] {},
        .openRoute = [this](QString route, QVariantMap args, QVariantMap) -> std::optional<QCoro::Task<QVariant>> {
          // The route and its arguments are kept for the test. Returning no task tells the
          // controller that there is no page result to wait for.
          routes << route;
          lastArguments = args;
          return std::nullopt;
        },
        .openPrivateChatWithPeer = [](QString, QString, qint64) -> QCoro::Task<QString> { co_return QString(); },
        .isFeatureOn = [](const QString& flag) { return flag == QLatin1String("agent_share"); },
        .toast = [this](const QString& text,
                        bool error) { toasts << (error ? QStringLiteral("E:") : QStringLiteral("S:")) + text; },
        .promptText = [this](QString title, QString hint, QString initial) -> QCoro::Task<std::optional<QString>> {
          // Each prompt is noted as "title|hint|initial text". Queued answers are used up first,
          // then promptAnswer serves every further prompt; an empty optional means cancelled,
          // which is also the default.
          prompts << title + u'|' + hint + u'|' + initial;
          if (!promptQueue.isEmpty()) co_return promptQueue.takeFirst();
          co_return promptAnswer;
        },
        .openShareSheet = [this](const AgentModel& a) { shared << a.id; },
        .showTextDialog = [](const QString&, const QString&) {},
    };
  }
  // Waits for a full reload of its own, whatever onInit() has started, then lets work posted to
  // the event loop run, so the model can be read as soon as this returns.
  void makeController(std::optional<Callback<std::optional<int>()>> tab = std::nullopt) {
    controller = std::make_unique<AgentsListController>(listDeps(std::move(tab)));
    controller->onInit();
    run(controller->reload());
    QCoreApplication::processEvents();
  }

  // For changes made in the back end behind the controller's back: until this runs, the client
  // goes on working with what it loaded before.
  void reloadAll() {
    run(controller->reload());
    QCoreApplication::processEvents();
  }

  // The PUTs of category updates since the last call: "id:parent:sort".
  QStringList categoryPuts() {
    QStringList out;
    for (const auto& r : devAgents().requests()) {
      // Creations, list requests and agent updates are passed over; only a PUT below the
      // categories path counts.
      if (r.method != "PUT" || !r.rawPath.startsWith("/agents/categories/")) continue;
      const Json b = bodyOf(r);
      // The prefix "/agents/categories/" has 19 characters, so the rest of the path is the id. A
      // body without a parent shows as an empty part and one without a sort order as -1, so a
      // missing field stands out in the comparison.
      out << QString::fromUtf8(r.rawPath.mid(19)) + u':' + QString::fromStdString(b.value("parent_id", "")) + u':' +
                 QString::number(b.value("sort_order", -1));
    }
    // Forgets every recorded request, not just the category updates, so anything else a test wants
    // to read must be read before this call.
    devAgents().clearRequests();
    return out;
  }
  // The items of the latest batch save, or a null value when there was none. It clears nothing, so
  // waiting for a non-null result works only for the first save after the requests were cleared.
  Json lastBatch() {
    const auto puts = sent("PUT", "/agents/batch-sort");
    return puts.isEmpty() ? Json() : bodyOf(puts.last())["items"];
  }

  // The IM link's presence, with no entries.
  ImService link{clock, test::signedOutLink(), test::quietFollowUps()};
  // Holds on to the link above, so it has to be declared after it and goes away before it.
  AgentPresence presence{link};
  std::unique_ptr<AgentsListController> controller;
  QStringList toasts;
  QStringList prompts;
  QStringList routes;
  QStringList shared;
  QVariantMap lastArguments;
  // Empty means the user cancels, so a test that expects an answer must set one.
  std::optional<QString> promptAnswer;
  QList<std::optional<QString>> promptQueue;  // answered first, in order
};

// A drop on a box files the agent one past the highest sort order there, or at 0 when the box is
// empty.
TEST_F(AgentsListControllerTest, AnAgentDroppedOnABoxGoesLastThere) {
  const QString empty = devAgents().addCategory(userId, QStringLiteral("Empty"));
  const QString full = devAgents().addCategory(userId, QStringLiteral("Full"));
  // The highest order is neither the last added nor equal to the number of agents, so a result of
  // 5 can only come from 4 + 1, not from counting three agents or from following the 2.
  for (qint64 order : {0, 4, 2})
    devAgents().addAgent(userId, QStringLiteral("In %1").arg(order), 1, full, Json{{"sort_order", order}});
  const QString mover = devAgents().addAgent(userId, QStringLiteral("Mover"), 1, QString());
  // Filed under an empty id instead of "0", to show below that it does not count towards the order
  // in the uncategorised box.
  devAgents().addAgent(userId, QStringLiteral("Loose"), 1, QString(), Json{{"category_id", ""}});
  makeController();

  // The drop starts its save and returns at once, so the request has to be waited for, unlike the
  // awaited moves further down.
  controller->dropAgentOnSection(mover, empty);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lastBatch().is_null(); }, 5000));
  EXPECT_EQ(
      lastBatch(),
      Json::array({Json{{"agent_id", mover.toStdString()}, {"category_id", empty.toStdString()}, {"sort_order", 0}}}));
  // The save is followed by a reload; the next move reads the agent from the controller, so it
  // should start from the settled state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->saving() && !controller->refreshing(); }, 5000));
  run(controller->moveAgentToCategory(*controller->findAgent(mover), full));
  EXPECT_EQ(lastBatch()[0]["sort_order"], 5);
  // The uncategorised box counts only agents filed under "0".
  run(controller->moveAgentToCategory(*controller->findAgent(mover), QStringLiteral("0")));
  EXPECT_EQ(lastBatch()[0]["category_id"], "0");
  // The agent is the first one filed under "0", so it gets 0 even though an agent without a
  // category exists.
  EXPECT_EQ(lastBatch()[0]["sort_order"], 0);
  EXPECT_TRUE(toasts.isEmpty());
  // The section it sits in refuses it; a box with child categories too.
  reloadAll();
  // The client must have reloaded to know that the agent now sits in "0"; dropping it there again
  // would change nothing.
  EXPECT_FALSE(controller->canDropAgentOnSection(mover, QStringLiteral("0")));
  devAgents().addCategory(userId, QStringLiteral("Child"), full);
  reloadAll();
  EXPECT_FALSE(controller->canDropAgentOnSection(mover, full));
  // The empty box still takes it, so the refusal just above comes from the child category, not
  // from the agent.
  EXPECT_TRUE(controller->canDropAgentOnSection(mover, empty));
}

// A drop at a position sends every agent of the target section, numbered by its new place, not
// just the one that moved.
TEST_F(AgentsListControllerTest, ADropOnATileSavesTheWholeSectionInItsNewOrder) {
  const QString box = devAgents().addCategory(userId, QStringLiteral("Box"));
  const QString a = devAgents().addAgent(userId, QStringLiteral("A"), 1, box, Json{{"sort_order", 0}});
  const QString b = devAgents().addAgent(userId, QStringLiteral("B"), 1, box, Json{{"sort_order", 1}});
  const QString c = devAgents().addAgent(userId, QStringLiteral("C"), 1, box, Json{{"sort_order", 2}});
  const QString outside = devAgents().addAgent(userId, QStringLiteral("D"), 1, QString());
  makeController();
  // The agent ids of a batch in the order they were sent, which is the order being saved.
  const auto order = [&](const Json& items) {
    QStringList ids;
    for (const Json& i : items) ids << QString::fromStdString(i["agent_id"].get<std::string>());
    return ids;
  };
  run(controller->reorderAgentsInCategory(*controller->findAgent(c), box, 0));
  // Moving C to index 0 pushes the others down: C 0, A 1, B 2. The next line checks the last of
  // these numbers.
  EXPECT_EQ(order(lastBatch()), (QStringList{c, a, b}));
  EXPECT_EQ(lastBatch()[2]["sort_order"], 2);
  // From another section, at an index past the end: last.
  run(controller->reorderAgentsInCategory(*controller->findAgent(outside), box, 99));
  // Index 99 is cut to the end of the three agents, so the newcomer becomes the fourth. The same
  // batch files it under the box, so no second request is needed to change its category.
  EXPECT_EQ(order(lastBatch()), (QStringList{c, a, b, outside}));
  EXPECT_EQ(lastBatch()[3]["category_id"], box.toStdString());

  // A shared agent goes nowhere, and no message says so.
  const QString bob = server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  const QString theirs = devAgents().addAgent(bob, QStringLiteral("Theirs"), 1, QString());
  devAgents().shareAgent(theirs, userId);
  // The shared agent must be loaded first, as the calls below dereference what findAgent()
  // returns.
  reloadAll();
  // The batches of the two reorders are still recorded; without this the check that nothing was
  // sent would fail.
  devAgents().clearRequests();
  EXPECT_FALSE(controller->canDropAgentOnTile(theirs, a));
  // Called directly, past the check above, to show that the save itself refuses an agent owned by
  // someone else.
  run(controller->reorderAgentsInCategory(*controller->findAgent(theirs), box, 0));
  run(controller->moveAgentToCategory(*controller->findAgent(theirs), box));
  EXPECT_TRUE(sent("PUT", "/agents/batch-sort").isEmpty());
  EXPECT_TRUE(toasts.isEmpty());

  // A refused save says so in the user's language, and reloads nothing.
  devAgents().failRequests(QStringLiteral("/batch-sort"), 500, 50000, QStringLiteral("down"));
  // Counted before the failing saves, so the comparison at the end shows that neither of them
  // asked for the list again.
  const int loads = sent("GET", "/agents/list").size();
  run(controller->reorderAgentsInCategory(*controller->findAgent(a), box, 2));
  run(controller->moveAgentToCategory(*controller->findAgent(a), QStringLiteral("0")));
  // The server's own word "down" does not appear: both failures are told with fixed texts, one for
  // sorting and one for moving.
  EXPECT_EQ(toasts, (QStringList{QStringLiteral("E:") + texts->text(QStringLiteral("ai_agent_sort_failed")),
                                 QStringLiteral("E:") + texts->text(QStringLiteral("ai_agent_move_failed"))}));
  EXPECT_EQ(sent("GET", "/agents/list").size(), loads);
}

// Each step works on the order the step before left behind, so the expected lists build on each
// other. An update reads "id:parent:sort".
TEST_F(AgentsListControllerTest, CategoryDropsSaveTheOrderOneUpdateAtATime) {
  const QString a = devAgents().addCategory(userId, QStringLiteral("A"), QStringLiteral("0"), 0);
  const QString b = devAgents().addCategory(userId, QStringLiteral("B"), QStringLiteral("0"), 1);
  const QString c = devAgents().addCategory(userId, QStringLiteral("C"), QStringLiteral("0"), 2);
  const QString d = devAgents().addCategory(userId, QStringLiteral("D"), QStringLiteral("0"), 3);
  const QString c1 = devAgents().addCategory(userId, QStringLiteral("C1"), c, 0);
  const QString c2 = devAgents().addCategory(userId, QStringLiteral("C2"), c, 1);
  const QString d1 = devAgents().addCategory(userId, QStringLiteral("D1"), d, 0);
  devAgents().addAgent(userId, QStringLiteral("Someone"), 1, QString());
  makeController();
  devAgents().clearRequests();

  run(controller->dropCategoryOnTask(a, c));
  // A lands right after C, the box it was dropped on: A, B, C, D becomes B, C, A, D. All four are
  // sent with their new numbers, even D, whose number stays 3.
  EXPECT_EQ(categoryPuts(), (QStringList{b + ":0:0", c + ":0:1", a + ":0:2", d + ":0:3"}));
  // A nested one dropped on a top-level box lands right after it.
  run(controller->dropCategoryOnTask(c1, b));
  // C1 gets the parent "0" in the same update that gives it its place, and everything after B
  // moves down by one.
  EXPECT_EQ(categoryPuts(), (QStringList{b + ":0:0", c1 + ":0:1", c + ":0:2", a + ":0:3", d + ":0:4"}));
  // Onto a nested box of another parent: the end of that parent's children.
  run(controller->dropCategoryOnTask(c2, d1));
  // Only the children of D are sent. The top level is left alone, and so is C, which has just lost
  // its last child.
  EXPECT_EQ(categoryPuts(), (QStringList{d1 + ":" + d + ":0", c2 + ":" + d + ":1"}));
  // Among its own siblings: right after the target.
  const QString d2 = c2;
  run(controller->dropCategoryOnTask(d1, d2));
  // Both are children of D already, so the parent stays and the two just swap numbers.
  EXPECT_EQ(categoryPuts(), (QStringList{d2 + ":" + d + ":0", d1 + ":" + d + ":1"}));

  // Into its own subtree: refused, with a message, nothing sent.
  EXPECT_FALSE(controller->canDropCategoryOn(d, d1));
  // Besides its own subtree, a category is refused on itself and on the uncategorised box.
  EXPECT_FALSE(controller->canDropCategoryOn(d, d));
  EXPECT_FALSE(controller->canDropCategoryOn(d, QStringLiteral("0")));
  // Runs the drop without asking canDropCategoryOn() first, so the refusal and its message come
  // from the drop itself.
  run(controller->dropCategoryOnTask(d, d1));
  EXPECT_TRUE(categoryPuts().isEmpty());
  // The list holds this one message for the whole test, so the four accepted drops before it said
  // nothing.
  EXPECT_EQ(toasts,
            QStringList{QStringLiteral("E:") + texts->text(QStringLiteral("ai_agent_category_drop_into_own_subtree"))});
}

// A category update the server refuses leaves the later updates of the
// save to run; once they have, the server's reason is said and the chips
// come back in the order the server has (here another device had moved D
// meanwhile). Before, the first refusal ended the save.
TEST_F(AgentsListControllerTest, ARefusedCategoryOrderSaysWhyAndShowsTheServersOrder) {
  const QString a = devAgents().addCategory(userId, QStringLiteral("A"), QStringLiteral("0"), 0);
  const QString b = devAgents().addCategory(userId, QStringLiteral("B"), QStringLiteral("0"), 1);
  const QString c = devAgents().addCategory(userId, QStringLiteral("C"), QStringLiteral("0"), 2);
  const QString d = devAgents().addCategory(userId, QStringLiteral("D"), QStringLiteral("0"), 3);
  const QString c1 = devAgents().addCategory(userId, QStringLiteral("C1"), c, 0);
  devAgents().addAgent(userId, QStringLiteral("Someone"), 1, QString());
  makeController();
  // Titles of the top-level category headers as the tab shows them. The events are run first so
  // that a pending rebuild of the lines is included; nested categories and headers of other kinds
  // are left out.
  const auto topChips = [&] {
    QCoreApplication::processEvents();
    QStringList out;
    for (const AgentTabLine& line : controller->model()->lines())
      if (line.kind == AgentTabLine::Header && line.chip == AgentTabLine::CategoryChip && line.depth == 0)
        out << line.title;
    return out;
  };
  // Every category as the client holds it matches the server's record.
  const auto matchesServer = [&] {
    for (const AgentCategory& cat : categories->categories()) {
      const Json rec = devAgents().categoryRecord(cat.id);
      // The fallbacks are values no category here has, so a record without a parent or a sort
      // order counts as a mismatch.
      if (QString::fromStdString(rec.value("parent_id", "")) != cat.parent_id ||
          rec.value("sort_order", qint64(-99)) != cat.sort_order)
        return false;
    }
    return true;
  };
  ASSERT_EQ(topChips(), (QStringList{"A", "B", "C", "D"}));
  // Adding with an id that exists rewrites that record: the server now has D at -1, before A,
  // while the client still shows it last.
  devAgents().addCategory(userId, QStringLiteral("D"), QStringLiteral("0"), -1, d);
  // Only the path of B fails, so the updates before and after it in the same save go through.
  devAgents().failRequests(QStringLiteral("/agents/categories/") + b, 500, 50001, QStringLiteral("busy"));
  devAgents().clearRequests();

  // C one place up: every update is sent, B's refused (said once, after
  // the last), and the reload shows what the server kept.
  controller->moveCategoryBy(c, -1);
  // The move was not awaited. The message comes after the last update, so once it is there and
  // saving is over, every request has been made.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty() && !controller->saving(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return topChips().last() == QLatin1String("D"); }, 5000));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("E:busy")});
  // Refused requests are recorded too, so B is in the list, and D after it shows that the save
  // went on. The server then holds A 0, C 1, B still 1 and D 3.
  EXPECT_EQ(categoryPuts(), (QStringList{a + ":0:0", c + ":0:1", b + ":0:2", d + ":0:3"}));
  EXPECT_TRUE(matchesServer());

  // A nested category dropped among the top level: the same, every one of
  // the new siblings sent.
  run(controller->dropCategoryOnTask(c1, a));
  // One more message for the second save, since the path of B still fails.
  EXPECT_EQ(toasts, (QStringList{QStringLiteral("E:busy"), QStringLiteral("E:busy")}));
  // Four top-level categories and the newcomer make five updates, the refused one included.
  EXPECT_EQ(categoryPuts().size(), 5) << "A, C1, B refused, C, D";
  EXPECT_TRUE(matchesServer());
  EXPECT_FALSE(controller->saving());
}

TEST_F(AgentsListControllerTest, RenamingAChipSendsOnlyARealNewName) {
  const QString box = devAgents().addCategory(userId, QStringLiteral("Box"), QStringLiteral("0"), 7);
  devAgents().addAgent(userId, QStringLiteral("A"), 1, box);
  makeController();
  devAgents().clearRequests();
  // The old name, an empty one and one of spaces only: none of them is a new name, so each closes
  // the prompt without a request.
  for (const char* answer : {"Box", "", "   "}) {
    promptAnswer = QString::fromLatin1(answer);
    run(controller->promptRenameCategoryTask(box));
  }
  promptAnswer = std::nullopt;  // cancelled
  run(controller->promptRenameCategoryTask(box));
  // Covers the three answers and the cancelled prompt together, as nothing was cleared in between.
  EXPECT_TRUE(categoryPuts().isEmpty());
  promptAnswer = QStringLiteral("  Tools  ");
  run(controller->promptRenameCategoryTask(box));
  const auto puts = sent("PUT", "/agents/categories/" + box.toUtf8());
  ASSERT_EQ(puts.size(), 1);
  // The name is trimmed, and the parent and the sort order go along unchanged so that renaming
  // does not move the box. The body is compared as bytes, so the order of its fields counts as
  // well.
  EXPECT_EQ(puts[0].body, QByteArray(R"({"name":"Tools","parent_id":"0","sort_order":7})"));
  // Three useless answers, one cancelled prompt and one real name: each asked exactly once, so an
  // empty name does not bring the prompt back.
  ASSERT_EQ(prompts.size(), 5);
  EXPECT_EQ(prompts[0], texts->text(QStringLiteral("ai_agent_category_rename")) + u'|' +
                            texts->text(QStringLiteral("ai_agent_category_name_hint")) + QStringLiteral("|Box"));
}

// A rename the server refuses says why and asks again with the name typed
// (before, nothing showed and the name was gone); cancelled there, nothing
// more is sent. Taken, it says so.
TEST_F(AgentsListControllerTest, ARefusedChipRenameSaysWhyAndAsksAgainWithTheTypedName) {
  const QString box = devAgents().addCategory(userId, QStringLiteral("Box"), QStringLiteral("0"), 7);
  devAgents().addAgent(userId, QStringLiteral("A"), 1, box);
  makeController();
  devAgents().clearRequests();
  devAgents().failRequests(QStringLiteral("/agents/categories/") + box, 500, 50001, QStringLiteral("busy"));
  // The first answer runs into the refusal and the second cancels the prompt that follows it.
  promptQueue = {QStringLiteral("Tools "), std::nullopt};
  run(controller->promptRenameCategoryTask(box));
  ASSERT_EQ(prompts.size(), 2);
  EXPECT_TRUE(prompts[0].endsWith(QStringLiteral("|Box")));
  // The text comes back as it was typed, with its trailing space, although a name is trimmed
  // before it is sent.
  EXPECT_TRUE(prompts[1].endsWith(QStringLiteral("|Tools "))) << prompts[1].toStdString();
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("E:"))) << toasts[0].toStdString();
  // Cancelling the second prompt sent nothing more. Reading the updates also clears them, so the
  // count at the end of the test starts from zero.
  EXPECT_EQ(categoryPuts().size(), 1);

  // Status 0 lifts the failure for this path, so the next rename is taken.
  devAgents().failRequests(QStringLiteral("/agents/categories/") + box, 0, 0, {});
  promptQueue = {QStringLiteral("Tools")};
  run(controller->promptRenameCategoryTask(box));
  EXPECT_EQ(prompts.size(), 3);
  // value() gives an empty string when the message is missing, so the test reports a mismatch
  // instead of reading past the end.
  EXPECT_EQ(toasts.value(1), QStringLiteral("S:") + texts->text(QStringLiteral("ai_agent_category_update_success")));
  EXPECT_EQ(categoryPuts().size(), 1);
}

TEST_F(AgentsListControllerTest, TheViewModeIsKeptAndAnyOtherValueIsTheCategoryView) {
  // The agent carries a host name so that the view by host has a header of its own to show later.
  devAgents().addAgent(userId, QStringLiteral("A"), 1, QString(),
                       Json{{"config", Json{{"host_meta", Json{{"hostname", "mac"}}}}}});
  // Stored before the controller is made, because the saved mode is read when it starts.
  prefs.setInt(QStringLiteral("agents_view_mode"), 5);
  makeController();
  // The unknown number is kept as it was read; only the display treats it as the category view.
  EXPECT_EQ(controller->viewMode(), 5);
  ASSERT_FALSE(controller->model()->lines().isEmpty());
  EXPECT_NE(controller->model()->lines().first().chip, AgentTabLine::HostChip);
  controller->toggleViewMode();
  // Going on from 5 leads to 0, not 1: a value other than the host view's counts as something to
  // toggle back to a known mode.
  EXPECT_EQ(controller->viewMode(), 0);
  controller->toggleViewMode();
  EXPECT_EQ(controller->viewMode(), 1);
  // The toggle writes the new mode to the preferences at once, so the next start finds it.
  EXPECT_EQ(prefs.getInt(QStringLiteral("agents_view_mode")), 1);
  EXPECT_EQ(controller->model()->lines().first().title, QStringLiteral("mac"));
}

TEST_F(AgentsListControllerTest, TheSheetOffersWhatTheUserMayDo) {
  // Three agents that differ in what matters here: an own one of kind 3 with a session, an own one
  // of kind 4, and one of kind 3 that belongs to someone else.
  const QString api = devAgents().addAgent(userId, QStringLiteral("Api"), 3, QString(),
                                           Json{{"introduction", "   "}, {"session_id", "s-9"}});
  const QString voice =
      devAgents().addAgent(userId, QStringLiteral("Voice"), 4, QString(), Json{{"introduction", " Hello there "}});
  const QString bob = server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  const QString theirs = devAgents().addAgent(bob, QStringLiteral("Theirs"), 3, QString());
  devAgents().shareAgent(theirs, userId);
  makeController();
  // The action names of a sheet in the order they are offered, so the comparisons below fix the
  // order as well.
  const auto actions = [&](const QString& id) {
    QStringList out;
    for (const QVariant& a : controller->agentSheet(id).value(QStringLiteral("actions")).toList())
      out << a.toMap().value(QStringLiteral("action")).toString();
    return out;
  };
  // The own agent of kind 3 gets everything. Kind 4 loses sharing, scopes and connection security,
  // and an agent of another user keeps only the two actions that change nothing.
  EXPECT_EQ(actions(api), (QStringList{"new_chat", "profile", "config", "share", "scope", "conn_security"}));
  EXPECT_EQ(actions(voice), (QStringList{"new_chat", "profile", "config"}));
  EXPECT_EQ(actions(theirs), (QStringList{"new_chat", "profile"}));
  EXPECT_FALSE(controller->agentSheet(theirs).value(QStringLiteral("owned")).toBool());
  // An introduction of spaces only becomes empty, and one with text loses the spaces around it.
  EXPECT_EQ(controller->agentSheet(api).value(QStringLiteral("introduction")).toString(), QString());
  EXPECT_EQ(controller->agentSheet(voice).value(QStringLiteral("introduction")).toString(),
            QStringLiteral("Hello there"));

  controller->runAgentAction(api, QStringLiteral("profile"));
  EXPECT_EQ(routes.last(), QStringLiteral("/account-info"));
  EXPECT_EQ(lastArguments.value(QStringLiteral("session_id")).toString(), QStringLiteral("s-9"));
  EXPECT_EQ(lastArguments.value(QStringLiteral("peer_type")).toString(), QStringLiteral("2"));
  controller->runAgentAction(voice, QStringLiteral("profile"));
  // For an agent without a session the argument is left out altogether, not passed as an empty
  // string.
  EXPECT_FALSE(lastArguments.contains(QStringLiteral("session_id")));
  controller->runAgentAction(api, QStringLiteral("scope"));
  EXPECT_EQ(routes.last(), QStringLiteral("/agent/scopes"));
  EXPECT_EQ(lastArguments.value(QStringLiteral("provider_type")).toInt(), 3);
  controller->runAgentAction(theirs, QStringLiteral("config"));  // not theirs to change
  // Still the route of the step before, so the refused action opened nothing.
  EXPECT_EQ(routes.last(), QStringLiteral("/agent/scopes"));
  controller->runAgentAction(api, QStringLiteral("share"));
  EXPECT_EQ(shared, QStringList{api});
  // The action is checked again when it runs, not just when the sheet is built, so calling it
  // directly does not share the agent either.
  controller->runAgentAction(theirs, QStringLiteral("share"));
  EXPECT_EQ(shared, QStringList{api});
}

TEST_F(AgentsListControllerTest, TheKeyboardWalksChipsAndTilesAndMovesThem) {
  const QString box = devAgents().addCategory(userId, QStringLiteral("Box"));
  const QString a = devAgents().addAgent(userId, QStringLiteral("A"), 1, box, Json{{"sort_order", 0}});
  const QString b = devAgents().addAgent(userId, QStringLiteral("B"), 1, box, Json{{"sort_order", 1}});
  devAgents().addAgent(userId, QStringLiteral("L"), 1, QString());
  makeController();
  // Writes a stop as "line/slot" to keep the expectations short.
  const auto stop = [](const QVariantMap& s) {
    return QStringLiteral("%1/%2")
        .arg(s.value(QStringLiteral("line")).toInt())
        .arg(s.value(QStringLiteral("slot")).toInt());
  };
  // The chip, its tiles, then the tiles of the uncategorised box (its chip is no stop).
  EXPECT_EQ(stop(controller->focusStop(-1, -2, QStringLiteral("first"))), QStringLiteral("0/-1"));
  EXPECT_EQ(stop(controller->focusStop(0, -1, QStringLiteral("next"))), QStringLiteral("1/0"));
  EXPECT_EQ(stop(controller->focusStop(1, 0, QStringLiteral("next"))), QStringLiteral("1/1"));
  // The line below has a single tile, so going down from the second column ends on its slot 0; the
  // lines in between are no stops and are skipped.
  EXPECT_EQ(stop(controller->focusStop(1, 1, QStringLiteral("down"))), QStringLiteral("4/0"));
  EXPECT_EQ(stop(controller->focusStop(4, 0, QStringLiteral("up"))), QStringLiteral("1/0"));
  EXPECT_EQ(stop(controller->focusStop(1, 1, QStringLiteral("last"))), QStringLiteral("4/0"));
  EXPECT_EQ(stop(controller->stopOfAgent(b)), QStringLiteral("1/1"));
  EXPECT_EQ(stop(controller->stopOfCategory(box)), QStringLiteral("0/-1"));

  // A is first in the box, so it can move later but not earlier.
  EXPECT_FALSE(controller->canMoveAgentBy(a, box, -1));
  EXPECT_TRUE(controller->canMoveAgentBy(a, box, 1));
  controller->moveAgentBy(a, box, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lastBatch().is_null(); }, 5000));
  // One step later swaps the two: B is sent first and A second, the whole box in its new order.
  EXPECT_EQ(lastBatch()[0]["agent_id"], b.toStdString());
  EXPECT_EQ(lastBatch()[1]["agent_id"], a.toStdString());
  // The request alone does not prove that the tab has followed; this waits until the model shows A
  // in the second slot.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return controller->stopOfAgent(a).value(QStringLiteral("slot")).toInt() == 1; }, 5000));
  // Move targets: every category without children but its own, then uncategorised.
  const QVariantList targets = controller->moveTargets(a);
  // The one category there is holds the agent already, so only the uncategorised box is left.
  ASSERT_EQ(targets.size(), 1);
  EXPECT_EQ(targets[0].toMap().value(QStringLiteral("id")).toString(), QStringLiteral("0"));
}

TEST_F(AgentsListControllerTest, TheTabReloadsWhenItIsShownAndReadsTheCacheAhead) {
  const QString box = devAgents().addCategory(userId, QStringLiteral("Box"));
  devAgents().addAgent(userId, QStringLiteral("A"), 1, box);
  int tab = 0;
  AgentsListDeps deps = listDeps([&tab]() -> std::optional<int> { return tab; });
  // The preference store is optional; the controller has to start and load without one.
  deps.prefs = std::nullopt;
  // Built by hand, because makeController() reloads straight away and would hide whether a hidden
  // tab asks for anything.
  controller = std::make_unique<AgentsListController>(std::move(deps));
  devAgents().clearRequests();
  controller->onInit();
  QCoreApplication::processEvents();
  EXPECT_TRUE(devAgents().requests().isEmpty());  // another tab: nothing asked
  tab = 1;
  controller->onCurrentTabChanged();
  // Showing the tab starts the reload without a task to await, so its end is read from
  // refreshing().
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->refreshing(); }, 5000));
  EXPECT_EQ(sent("GET", "/agents/list").size(), 1);
  EXPECT_EQ(sent("GET", "/agents/categories/list").size(), 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(controller->isEmpty());
  // Switching back and forth reloads each time the tab is shown.
  controller->onCurrentTabChanged();  // still 1: nothing new
  tab = 0;
  controller->onCurrentTabChanged();
  tab = 1;
  controller->onCurrentTabChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->refreshing(); }, 5000));
  // Nothing was cleared since the start, so this is the total: one load for each time the tab was
  // shown. The call with an unchanged tab and the one that left it added none.
  EXPECT_EQ(sent("GET", "/agents/list").size(), 2);
}

}  // namespace
}  // namespace nolu
