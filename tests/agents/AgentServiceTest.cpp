// The agent service against the development back end: the shared list load,
// what a sign-out during a load leaves, the session renames it asks for, its
// failure texts, the avatar upload, and ids that must stay one path segment.
#include "agents/AgentTestFixture.h"
#include "agents/service/AgentPaths.h"

#include <QSignalSpy>
#include <QTest>

namespace nolu {
namespace {

using test::AgentServiceFixture;

// The tests call the real agent and category services, whose HTTP requests go to an in-process
// development server, and then compare three things: what the call returned, what the service now
// holds, and what the server recorded. To produce a reply the back end would not give, a test
// overrides one route with an envelope built here, and the override holds until it is cleared.
// Many failures come as HTTP 200 with a non-zero code in the body, so the status and the code are
// set apart from each other. A service's list is its state between calls, so most tests load it
// first and judge later calls against it.
dev::DevHttpResponse agentEnvelope(int status, const char* body) { return dev::DevHttpResponse::json(status, body); }

// The empty subclass gives these tests their own suite name, while the server, the services and
// the signed-in user come from the shared fixture.
class AgentServiceTest : public AgentServiceFixture {};

// QCoro tasks start when they are called, so both loads are under way before the event loop turns
// and the first answer can arrive.
TEST_F(AgentServiceTest, TwoLoadsAtOnceMakeOneRequestAndBothCompleteWithTheLists) {
  QCoro::Task<> first = agents->loadAgents();
  QCoro::Task<> second = agents->loadAgents();
  // The second caller is waited for first, so it has to complete from the shared request by itself
  // and not merely because the first caller was served.
  QCoro::waitFor(std::move(second));
  QCoro::waitFor(std::move(first));
  EXPECT_EQ(sent("GET", "/agents/list").size(), 1);
  EXPECT_TRUE(agents->loaded());
  // The expected count comes from the back end's own records, so the test does not depend on how
  // many demo agents there are.
  EXPECT_EQ(agents->agents().size(), devAgents().agentIdsOf(userId).size());
  EXPECT_FALSE(agents->isLoading());
  // A load after the first one finished is a new one.
  run(agents->loadAgents());
  EXPECT_EQ(sent("GET", "/agents/list").size(), 2);
}

// The test covers both sides of the comparison a reload makes: equal lists keep the records and
// stay silent, and a list that differs is announced once.
TEST_F(AgentServiceTest, AReloadOfTheSameListsTellsNothingAndKeepsTheRecordsWhileAChangeShowsAtOnce) {
  const QString bob = server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  devAgents().shareAgent(devAgents().addAgent(bob, QStringLiteral("Bob's helper"), 3), userId);
  run(agents->loadAgents());
  ASSERT_FALSE(agents->agents().isEmpty());
  ASSERT_EQ(agents->sharedWithMe().size(), 1);
  // QString shares its buffer between copies, so the address of the text tells whether the old
  // record is still held. A record parsed anew from the reply would have equal text at another
  // address.
  const QChar* ownText = agents->agents().first().agent_name.constData();
  const QChar* sharedText = agents->sharedWithMe().first().agent_name.constData();
  // The spies are attached after the first load, so they count only what the later loads announce.
  QSignalSpy own(agents.get(), &AgentService::agentsChanged);
  QSignalSpy shared(agents.get(), &AgentService::sharedWithMeChanged);

  run(agents->loadAgents());
  EXPECT_EQ(sent("GET", "/agents/list").size(), 2);  // asked again all the same
  EXPECT_EQ(own.count(), 0);
  EXPECT_EQ(shared.count(), 0);
  EXPECT_EQ(agents->agents().first().agent_name.constData(), ownText);
  EXPECT_EQ(agents->sharedWithMe().first().agent_name.constData(), sharedText);
  EXPECT_TRUE(agents->loaded());

  // A new agent of the user's and a new share each show with the next load.
  devAgents().addAgent(userId, QStringLiteral("Fresh one"), 1);
  // Both changes are in place before the single load that follows, so a count of 1 for each signal
  // means one announcement per list and not one per record.
  devAgents().shareAgent(devAgents().addAgent(bob, QStringLiteral("Bob's second"), 3), userId);
  run(agents->loadAgents());
  EXPECT_EQ(own.count(), 1);
  EXPECT_EQ(shared.count(), 1);
  QStringList names;
  for (const AgentModel& a : agents->agents()) names << a.agent_name;
  EXPECT_TRUE(names.contains(QStringLiteral("Fresh one"))) << names.join(u',').toStdString();
  EXPECT_EQ(agents->sharedWithMe().size(), 2);
}

// A reset must win over an answer that is still on its way, or the lists of the user who left
// would appear after the sign-out.
TEST_F(AgentServiceTest, ASignOutDuringALoadLeavesBothListsEmpty) {
  const QString bob = server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  devAgents().shareAgent(devAgents().addAgent(bob, QStringLiteral("Bob's helper"), 3), userId);
  server->stallRoute(QStringLiteral("/agents/list"));
  QCoro::Task<> load = agents->loadAgents();
  // The reset has to fall while the request is in flight. Waiting until the server reports one
  // stalled request makes sure of that, where a fixed delay would only make it likely.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->stalledCount() == 1; }, 5000));
  agents->reset();
  // Removing the override lets the later load through unhindered, and the release then frees the
  // request already held, without which the wait for the load would not end.
  server->clearRouteOverride(QStringLiteral("/agents/list"));
  server->releaseStalled(QStringLiteral("/agents/list"));
  QCoro::waitFor(std::move(load));
  EXPECT_TRUE(agents->agents().isEmpty());
  EXPECT_TRUE(agents->sharedWithMe().isEmpty());
  EXPECT_FALSE(agents->loaded());
  // The dropped answer asked for nothing more.
  EXPECT_TRUE(sent("GET", "/agents/shared-with-me").isEmpty());
  // The next load fills both lists.
  run(agents->loadAgents());
  EXPECT_FALSE(agents->agents().isEmpty());
  ASSERT_EQ(agents->sharedWithMe().size(), 1);
  EXPECT_EQ(agents->sharedWithMe().first().agent_name, QStringLiteral("Bob's helper"));
}

// Data that holds no list reads as an empty list, while one bad element or a non-zero code fails
// the whole load and leaves the former list in place.
TEST_F(AgentServiceTest, ListRepliesOfEveryShapeAndABadItem) {
  run(agents->loadAgents());
  // The size of the server's own list is what the failing cases, marked -1, must still show
  // afterwards.
  const qsizetype held = agents->agents().size();
  ASSERT_GT(held, 0);
  struct Case {
    const char* body;
    qsizetype agents;  // -1: the load fails and the list stays
  };
  // The two failures differ in kind: an array with the number 3 beside a good agent is rejected
  // whole, not cut down to that one agent, and code 10001 fails although the HTTP status is 200.
  const Case cases[] = {
      {R"({"code":0,"msg":"ok","data":{"total":0}})", 0},
      {R"({"code":0,"msg":"ok","data":null})", 0},
      {R"({"code":0,"msg":"ok","data":7})", 0},
      {R"({"code":0,"msg":"ok","data":[{"id":"a1","agent_name":"One"}]})", 1},
      {R"({"code":0,"msg":"ok","data":[{"id":"a1","agent_name":"One"},3]})", -1},
      {R"({"code":10001,"msg":"token expired","data":null})", -1},
  };
  for (const Case& c : cases) {
    // Without this reload a failing case would keep the list of the case before it. After the case
    // with the single agent "One", for example, the size would stay 1 and not the held count.
    run(agents->loadAgents());  // back to the server's list
    server->overrideRoute(QStringLiteral("/agents/list"), agentEnvelope(200, c.body));
    run(agents->loadAgents());
    server->clearRouteOverride(QStringLiteral("/agents/list"));
    EXPECT_EQ(agents->agents().size(), c.agents < 0 ? held : c.agents) << c.body;
    // The loaded flag stays set through a failed load too, since an earlier one has succeeded and
    // its list is still shown.
    EXPECT_TRUE(agents->loaded()) << c.body;
  }
}

// The service hands the rename hook two maps from agent id to name, the new names and those they
// replace. The hook here only records them and finishes at once.
TEST_F(AgentServiceTest, ARenameAsksForTheNewAndThePreviousNamesOfItsSessions) {
  QList<std::pair<AgentNames, AgentNames>> asked;
  AgentServiceDeps deps{
      .renameAgentSessions = [&asked](AgentNames names, AgentNames previous) -> QCoro::Task<> {
        asked.append({names, previous});
        co_return;
      },
  };
  // The services are built anew with the hook in place, so this has to come before the first load,
  // which is the first call recorded.
  makeServices(std::move(deps));
  run(agents->loadAgents());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].second.isEmpty());  // nothing was known before
  const AgentModel first = agents->agents().first();
  EXPECT_EQ(asked[0].first.value(first.id), first.agent_name);

  // The name is given with spaces around it, and both the hook and the list must receive it
  // trimmed, as "Renamed".
  const std::optional<AgentModel> renamed = run(agents->updateAgent(first.id, Json{{"agent_name", "  Renamed  "}}));
  ASSERT_TRUE(renamed);
  ASSERT_EQ(asked.size(), 2);
  // A single update passes on just the agent it touched, so both maps are compared whole here,
  // while after a list load only one entry is looked up.
  EXPECT_EQ(asked[1].first, (AgentNames{{first.id, QStringLiteral("Renamed")}}));
  EXPECT_EQ(asked[1].second, (AgentNames{{first.id, first.agent_name}}));
  EXPECT_EQ(agents->agents().first().agent_name, QStringLiteral("Renamed"));

  // A later list load knows the name it replaces.
  run(agents->updateAgent(first.id, Json{{"agent_name", "Third"}}));
  // The hook is called for this load as well, and the previous name must be the one from the last
  // update, "Third", and not the name from the first load.
  run(agents->loadAgents());
  EXPECT_EQ(asked.last().second.value(first.id), QStringLiteral("Third"));
}

// Three kinds of failure lead to three texts: a code with a text of its own, a code with an empty
// message, and no connection at all.
TEST_F(AgentServiceTest, FailedCreatesAndUpdatesKeepATextToShow) {
  run(agents->loadAgents());
  const QString id = agents->agents().first().id;
  server->overrideRoute(QStringLiteral("/agents/") + id,
                        agentEnvelope(200, R"({"code":10005,"msg":"slow down","data":null})"));
  // Code 10005 gets the client's rate-limit text, which takes the place of the server's "slow
  // down".
  EXPECT_FALSE(run(agents->updateAgent(id, Json{{"agent_name", "X"}})));
  EXPECT_EQ(agents->lastError(), texts->text(QStringLiteral("auth_error_rate_limit")));
  server->overrideRoute(QStringLiteral("/agents/create"), agentEnvelope(400, R"({"code":10003,"msg":""})"));
  EXPECT_FALSE(run(agents->createAgent(Json{{"agent_name", "X"}})));
  EXPECT_EQ(agents->lastError(), texts->text(QStringLiteral("common_unknown_error")));
  // A server that cannot be reached names where the client looked.
  agents->httpClient()->setBaseUrl(QStringLiteral("http://127.0.0.1:1/v1"));
  // The base address now points to port 1 of the local machine, where no server is expected, so
  // the connection fails and no envelope comes back to take a message from.
  EXPECT_FALSE(run(agents->createAgent(Json{{"agent_name", "X"}, {"provider_type", 1}})));
  EXPECT_EQ(agents->lastError(),
            texts->text(QStringLiteral("agent_error_connection_failed")).arg(QStringLiteral("http://127.0.0.1:1/v1")));
  // A success clears it.
  agents->httpClient()->setBaseUrl(server->baseUrl());
  // The create route still has its 400 reply from above, so the overrides must go before a create
  // can succeed.
  server->clearRouteOverrides();
  const std::optional<AgentModel> made = run(agents->createAgent(Json{{"agent_name", "Made"}, {"provider_type", 1}}));
  ASSERT_TRUE(made);
  EXPECT_TRUE(agents->lastError().isEmpty());
  // The new agent must stand last in the held list without the test asking for another load.
  EXPECT_EQ(agents->agents().last().id, made->id);
  // The body is compared as parsed JSON, so the order of its keys does not matter here.
  const Json body = bodyOf(sent("POST", "/agents/create").last());
  EXPECT_EQ(body, (Json{{"agent_name", "Made"}, {"provider_type", 1}}));
}

TEST_F(AgentServiceTest, TheAvatarGoesUpAsTheFilePartAndReplacesTheAgent) {
  run(agents->loadAgents());
  const AgentModel agent = agents->agents().first();
  // An empty picture is refused by the client, which fills in the code, the status and the text
  // itself. That no POST was recorded shows that the 400 did not come from the server.
  const ApiResult<AgentModel> empty = run(agents->uploadAgentAvatar(agent.id, QByteArray(), QStringLiteral("a.png")));
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.code, 10003);
  EXPECT_EQ(empty.statusCode, 400);
  EXPECT_EQ(empty.message, texts->text(QStringLiteral("ai_agent_avatar_upload_failed")));
  EXPECT_TRUE(sent("POST", "/agents/" + agent.id.toUtf8() + "/avatar").isEmpty());

  const QByteArray png = dev::DevServer::demoPicturePng();
  // The id has a leading space and the file name is blank. The id must be trimmed before it goes
  // into the path, and the blank name must give way to the default one.
  const ApiResult<AgentModel> up =
      run(agents->uploadAgentAvatar(QStringLiteral(" ") + agent.id, png, QStringLiteral("  ")));
  ASSERT_TRUE(up.ok) << up.message.toStdString();
  const auto posted = sent("POST", "/agents/" + agent.id.toUtf8() + "/avatar");
  ASSERT_EQ(posted.size(), 1);
  ASSERT_EQ(posted[0].parts.size(), 1);
  EXPECT_EQ(posted[0].parts[0].name, QStringLiteral("file"));
  // The default name ends in .jpg whatever the bytes are; here they are a PNG and must arrive
  // unchanged.
  EXPECT_EQ(posted[0].parts[0].fileName, QStringLiteral("agent_avatar.jpg"));
  EXPECT_EQ(posted[0].parts[0].data, png);
  EXPECT_FALSE(up.data->profile.avatar_url.isEmpty());
  // The held record must carry the new picture address as well, so a view that reads the list sees
  // it without a reload.
  EXPECT_EQ(agents->agents().first().profile.avatar_url, up.data->profile.avatar_url);
}

// An id is percent-encoded so that a slash, question mark or hash in it cannot end the segment. No
// value comes back for an id that cannot stand as a segment at all.
TEST_F(AgentServiceTest, IdsStayOneSegmentOfThePath) {
  struct Case {
    QString id;
    std::optional<QString> segment;
  };
  // "../list" is accepted because its slash becomes %2F and the whole stays one segment, while a
  // bare "." or ".." would be resolved as a path step. A percent sign is escaped too, so "50%"
  // becomes "50%25", and other characters go byte by byte in UTF-8: the two Chinese ones give six
  // escapes.
  const Case cases[] = {
      {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
      {QStringLiteral("x?y=1#z"), QStringLiteral("x%3Fy%3D1%23z")},
      {QStringLiteral("50%"), QStringLiteral("50%25")},
      {QStringLiteral("../list"), QStringLiteral("..%2Flist")},
      {QStringLiteral(".."), std::nullopt},
      {QStringLiteral("."), std::nullopt},
      {QString(), std::nullopt},
      {QStringLiteral("智能"), QStringLiteral("%E6%99%BA%E8%83%BD")},
  };
  for (const Case& c : cases) EXPECT_EQ(agentPathSegment(c.id), c.segment) << c.id.toStdString();

  // On the wire: a hostile id reaches no other route.
  devAgents().clearRequests();
  // The delete is really sent, and it fails because no agent has that id. Read as a path, the id
  // would have named category 301.
  EXPECT_FALSE(run(agents->deleteAgent(QStringLiteral("../categories/301"))));
  ASSERT_EQ(devAgents().requests().size(), 1);
  EXPECT_EQ(devAgents().requests()[0].rawPath, QByteArray("/agents/..%2Fcategories%2F301"));
  EXPECT_FALSE(devAgents().categoryRecord(QStringLiteral("301")).is_null());
  // These three calls must fail before anything is sent: two ids are dot steps and the third is
  // blank once trimmed. The request count after them is therefore still 1.
  EXPECT_FALSE(run(agents->deleteAgent(QStringLiteral(".."))));
  EXPECT_FALSE(run(agents->updateAgent(QStringLiteral("  "), Json::object())));
  EXPECT_FALSE(run(categories->deleteCategory(QStringLiteral("."))));
  EXPECT_EQ(devAgents().requests().size(), 1);
  // Category ids go through the same escaping. Only the recorded path matters here, so the result
  // of the call is not looked at.
  run(categories->updateCategory(QStringLiteral("9?x"), QStringLiteral("N"), QStringLiteral("0")));
  EXPECT_EQ(devAgents().requests().last().rawPath, QByteArray("/agents/categories/9%3Fx"));
}

TEST_F(AgentServiceTest, DeletingAnUnknownAgentSucceedsAndChangesNothing) {
  run(agents->loadAgents());
  // This is a copy of the list, so later changes in the service do not reach it and it can serve
  // as the measure.
  const QList<AgentModel> before = agents->agents();
  const QString bob = server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  // The reply says the delete succeeded for an id the list does not hold, so the service finds
  // nothing to remove and must leave each record as it was.
  server->overrideRoute(QStringLiteral("/agents/nobody"), agentEnvelope(200, R"({"code":0,"msg":"ok","data":{}})"));
  EXPECT_TRUE(run(agents->deleteAgent(QStringLiteral("nobody"))));
  EXPECT_EQ(agents->agents(), before);
  EXPECT_FALSE(bob.isEmpty());
  // A delete of a known agent shortens the held list by one, again without a load in between.
  EXPECT_TRUE(run(agents->deleteAgent(before.first().id)));
  EXPECT_EQ(agents->agents().size(), before.size() - 1);
}

// ---- access, scopes and catalogues ----

TEST_F(AgentServiceTest, ScopesAndIpRulesSendWhatTheServerExpects) {
  run(agents->loadAgents());
  const QString id = devAgents().onlineAgentOf(userId);
  ASSERT_FALSE(id.isEmpty());
  devAgents().clearRequests();
  // A blank id is answered by the client with code 10003, status 400 and its own text. The request
  // log was cleared just before, so an empty log proves that nothing was sent.
  const ApiResult<AgentScopes> blank = run(agents->getAgentScopes(QStringLiteral("   ")));
  EXPECT_EQ(blank.code, 10003);
  EXPECT_EQ(blank.statusCode, 400);
  EXPECT_EQ(blank.message, texts->text(QStringLiteral("ai_agent_scope_target_invalid")));
  EXPECT_TRUE(devAgents().requests().isEmpty());

  // The client passes on a scope it does not know instead of filtering it, which leaves the
  // decision to the server.
  const ApiResult<AgentScopes> saved = run(
      agents->replaceAgentScopes(QStringLiteral(" ") + id, {QStringLiteral("media.upload"), QStringLiteral("bogus")}));
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(bodyOf(devAgents().requests().last()), (Json{{"scopes", Json::array({"media.upload", "bogus"})}}));
  // What the server stored comes back, not what was asked for.
  EXPECT_EQ(saved.data->scopes, QStringList{QStringLiteral("media.upload")});
  EXPECT_TRUE(saved.data->available_scopes.contains(QStringLiteral("owner.call")));

  const auto rule = run(agents->createAgentIPRule(id, QStringLiteral("  10.0.0.0/8 \n")));
  ASSERT_TRUE(rule.ok);
  // Comparing the raw bytes fixes the key order as well as the defaults: the rule type is "ban",
  // the remark is sent although it is empty, and the address has lost its spaces and line break.
  EXPECT_EQ(devAgents().requests().last().body,
            QByteArray(R"({"rule_type":"ban","ip_cidr":"10.0.0.0/8","remark":""})"));
  // There are two levels to check, the data of the result and the rule inside it, and the rule's
  // id is read through both further down.
  ASSERT_TRUE(rule.data && *rule.data);
  const auto rules = run(agents->getAgentIPRules(id));
  ASSERT_TRUE(rules.ok);
  ASSERT_EQ(rules.data->size(), 1);
  EXPECT_EQ(rules.data->first().ip_cidr, QStringLiteral("10.0.0.0/8"));
  EXPECT_TRUE(run(agents->deleteAgentIPRule(id, (*rule.data)->id)).ok);
  // A blank rule id fails like a blank agent id, even though the agent id beside it is valid.
  EXPECT_FALSE(run(agents->deleteAgentIPRule(id, QStringLiteral(" "))).ok);

  const auto logs = run(agents->getAgentConnectionLogs(id));
  ASSERT_TRUE(logs.ok);
  const dev::DevAgents::Recorded asked = devAgents().requests().last();
  // The call names no page, so these are the defaults: the first page with 30 entries.
  EXPECT_EQ(asked.query, (QList<QPair<QString, QString>>{{QStringLiteral("page"), QStringLiteral("1")},
                                                         {QStringLiteral("page_size"), QStringLiteral("30")}}));
  ASSERT_FALSE(logs.data->isEmpty());
  // The first entry is a connection still open: it has a start, and its missing end stays absent
  // instead of turning into some default time.
  EXPECT_TRUE(logs.data->first().connected_at.has_value());
  EXPECT_FALSE(logs.data->first().disconnected_at.has_value());

  // A list element that is no object fails the call.
  server->overrideRoute(QStringLiteral("/agents/") + id + QStringLiteral("/ip-rules"),
                        agentEnvelope(200, R"({"code":0,"msg":"ok","data":{"items":[1]}})"));
  const auto bad = run(agents->getAgentIPRules(id));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.code, 50001);
}

// Several small calls share this test, and what matters in most of them is how an odd or failed
// reply differs from an empty one.
TEST_F(AgentServiceTest, CataloguesOrderingAndShares) {
  const std::optional<AgentInstallGuides> guides = run(agents->getAgentApiInstallGuides());
  ASSERT_TRUE(guides);
  EXPECT_EQ(guides->default_type, QStringLiteral("claude"));
  ASSERT_GE(guides->list.size(), 3);
  EXPECT_EQ(guides->list[1].content_mode, QStringLiteral("text"));  // not given: text
  EXPECT_TRUE(guides->list[2].isLinkGuide());
  EXPECT_FALSE(run(agents->getVoiceModels()).isEmpty());
  // Data without a list of models gives an empty result and not an error.
  server->overrideRoute(QStringLiteral("/agents/voice-models"),
                        agentEnvelope(200, R"({"code":0,"msg":"ok","data":{}})"));
  EXPECT_TRUE(run(agents->getVoiceModels()).isEmpty());

  run(agents->loadAgents());
  const QString id = agents->agents().first().id;
  Json items = Json::array({Json{{"agent_id", id.toStdString()}, {"category_id", "0"}, {"sort_order", 3}}});
  EXPECT_TRUE(run(agents->batchSortAgents(items)));
  // The caller passes a bare array, and the service wraps it under "items" before sending it.
  EXPECT_EQ(bodyOf(sent("PUT", "/agents/batch-sort").last()), (Json{{"items", items}}));
  server->overrideRoute(QStringLiteral("/agents/batch-sort"), agentEnvelope(200, R"({"code":4003,"msg":"no"})"));
  EXPECT_FALSE(run(agents->batchSortAgents(items)));

  const QString bob = server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  EXPECT_TRUE(run(agents->shareAgentTo(id, bob)));
  // The result is an optional list, so "no shares" and "could not be read" stay apart. An empty
  // list means that the server answered.
  EXPECT_EQ(run(agents->listAgentShares(id)), std::optional<QStringList>(QStringList{bob}));
  const QString shares = QStringLiteral("/agents/") + id + QStringLiteral("/shares");
  // An entry without "shared_to" is skipped and the rest are kept, so of these two only "u7"
  // remains. Agent lists are stricter and fail on an element that is no object.
  server->overrideRoute(shares,
                        agentEnvelope(200, R"({"code":0,"msg":"ok","data":{"list":[{"x":1},{"shared_to":"u7"}]}})"));
  EXPECT_EQ(run(agents->listAgentShares(id)), std::optional<QStringList>(QStringList{QStringLiteral("u7")}));
  // The shares are looked for under "list" inside the data, so a bare array yields none, even with
  // a well-formed entry in it.
  server->overrideRoute(shares, agentEnvelope(200, R"({"code":0,"msg":"ok","data":[{"shared_to":"u7"}]})"));
  EXPECT_EQ(run(agents->listAgentShares(id)), std::optional<QStringList>(QStringList()));
  // A failed load is not an empty list.
  server->overrideRoute(shares, agentEnvelope(500, R"({"code":50000,"msg":"down"})"));
  EXPECT_EQ(run(agents->listAgentShares(id)), std::nullopt);
  server->clearRouteOverrides();
  // With the overrides gone the back end answers again, and the share made with bob above is still
  // there to be revoked.
  EXPECT_TRUE(run(agents->revokeAgentShare(id, bob)));
  EXPECT_EQ(run(agents->listAgentShares(id)), std::optional<QStringList>(QStringList()));
}

// ---- categories ----

TEST_F(AgentServiceTest, CategoriesAreCachedPerUser) {
  // Nothing has been stored for this user yet, so the cache read leaves the service unloaded.
  run(categories->ensureCacheLoaded());
  EXPECT_FALSE(categories->loaded());
  run(categories->refreshCategories());
  ASSERT_TRUE(categories->loaded());
  const qsizetype aliceCount = categories->categories().size();
  ASSERT_GT(aliceCount, 0);
  // The refresh also writes the cache, under a key that ends in the user's id, which is what keeps
  // two users on one device apart.
  EXPECT_TRUE(prefs.getString(QStringLiteral("agent_categories_") + userId).has_value());

  // Another user signs in: their cache, not alice's.
  categories->reset();
  server->messaging()->addUser(QStringLiteral("bob"), QStringLiteral("bob pass 1"));
  signIn(QStringLiteral("bob"));
  // After the sign-in the id in the key is bob's, so this plants an empty cache for him and leaves
  // alice's alone.
  prefs.setString(QStringLiteral("agent_categories_") + userId, QStringLiteral("[]"));
  run(categories->ensureCacheLoaded());
  EXPECT_TRUE(categories->categories().isEmpty());
  EXPECT_FALSE(categories->loaded());  // an empty cache counts for nothing
  // An empty answer from the server does count as loaded, unlike the empty cache before it,
  // because it settles that bob has no categories.
  run(categories->refreshCategories());
  EXPECT_TRUE(categories->categories().isEmpty());
  EXPECT_TRUE(categories->loaded());

  // Alice again: her cache is read at once, before the server answers.
  categories->reset();
  signIn(QStringLiteral("alice"));
  // No refresh is made after this sign-in, so the categories can only come from what alice's first
  // refresh stored.
  run(categories->ensureCacheLoaded());
  EXPECT_EQ(categories->categories().size(), aliceCount);
  EXPECT_TRUE(categories->loaded());
}

// The request bodies are compared byte by byte, which fixes their key order and shows which
// optional keys are left out.
TEST_F(AgentServiceTest, CategoryRequestsAndTheirFailures) {
  run(categories->refreshCategories());
  const std::optional<AgentCategory> made = run(categories->createCategory(QStringLiteral("Ops"), QStringLiteral("0")));
  ASSERT_TRUE(made);
  EXPECT_EQ(sent("POST", "/agents/categories/create").last().body, QByteArray(R"({"name":"Ops","parent_id":"0"})"));
  run(categories->updateCategory(made->id, QStringLiteral("Ops 2"), QStringLiteral("0")));
  EXPECT_EQ(sent("PUT", "/agents/categories/" + made->id.toUtf8()).last().body,
            QByteArray(R"({"name":"Ops 2","parent_id":"0"})"));
  // The sort order is sent only when the caller gives one; the update before this one had no such
  // key.
  run(categories->updateCategory(made->id, QStringLiteral("Ops 2"), QStringLiteral("0"), 4));
  EXPECT_EQ(sent("PUT", "/agents/categories/" + made->id.toUtf8()).last().body,
            QByteArray(R"({"name":"Ops 2","parent_id":"0","sort_order":4})"));
  EXPECT_TRUE(run(categories->deleteCategory(made->id)));
  EXPECT_TRUE(sent("DELETE", "/agents/categories/" + made->id.toUtf8()).last().body.isEmpty());

  server->overrideRoute(QStringLiteral("/agents/categories/301"), agentEnvelope(200, R"({"code":4004,"msg":""})"));
  // The reply has code 4004 with an empty message, so the general text stands in. A message that
  // is present is shown as it came, as the next reply checks.
  EXPECT_FALSE(run(categories->deleteCategory(QStringLiteral("301"))));
  EXPECT_EQ(categories->lastError(), texts->text(QStringLiteral("common_unknown_error")));
  server->overrideRoute(QStringLiteral("/agents/categories/301"),
                        agentEnvelope(200, R"({"code":10005,"msg":"too fast"})"));
  EXPECT_FALSE(run(categories->deleteCategory(QStringLiteral("301"))));
  EXPECT_EQ(categories->lastError(), QStringLiteral("too fast"));  // no rate-limit text for categories
}

}  // namespace
}  // namespace nolu
