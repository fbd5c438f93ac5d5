// The eggs pond market against the development back end: what counts as a
// good reply (HTTP 2xx and `code` 0, nothing less), how eggs read, and the
// tab's controller paging the popular list and a search.
#include "DevEggMarket.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "audit_skills/eggs/EggMarketService.h"
#include "audit_skills/eggs/EggsPondController.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "im/SignedInClient.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>

namespace nolu {
namespace {

// An upper limit in real milliseconds: qWaitFor returns as soon as its condition holds, so the
// full time is spent only on a failure.
constexpr int kWaitMs = 10'000;

// Gives each test its own server and a market client signed in to it, and turns the client's
// coroutines into plain calls.
class EggMarket : public ::testing::Test {
 protected:
  void SetUp() override {
    signedIn = test::startSignedInServer();
    // A fatal failure here returns from SetUp before the client is signed in, and googletest then
    // skips the test body.
    ASSERT_TRUE(signedIn.server);
    test::signClientIn(*market.httpClient(), signedIn);
  }
  dev::DevEggMarket& dev() { return *signedIn.server->eggMarket(); }
  // Pages are numbered from 1 and asked for with a size of 20; the counts expected in the tests
  // below rest on both.
  ApiResult<EggSearchPage> search(const QString& keyword, int page = 1) {
    return QCoro::waitFor(market.search(keyword, page, 20));
  }

  // The order of these members matters: market is built from clock, so clock comes first, and
  // being destroyed in reverse order the client goes before the server it talks to.
  test::SignedInServer signedIn;
  SystemClock clock;
  EggMarketService market{clock};
};

TEST_F(EggMarket, PagesOfTheMarketReadWhole) {
  // A keyword of spaces alone matches the whole market instead of finding nothing.
  const ApiResult<EggSearchPage> first = search(QStringLiteral("  "));
  ASSERT_TRUE(first.ok) << first.message.toStdString();
  ASSERT_EQ(first.data->items.size(), 20u);
  EXPECT_TRUE(first.data->hasMore);
  EXPECT_EQ(first.data->page, 1);
  const EggItem& egg = first.data->items.front();
  EXPECT_EQ(egg.id, QStringLiteral("egg-001"));
  EXPECT_EQ(egg.version, 1);
  EXPECT_EQ(egg.existingAgentClientTypes, QStringList{QStringLiteral("acp")});
  EXPECT_EQ(first.data->items[1].existingAgentClientTypes, (QStringList{"claude", "codex"}));
  const ApiResult<EggSearchPage> last = search(QString(), 4);
  ASSERT_TRUE(last.ok);
  // Pages 1 to 3 take 20 eggs each, so page 4 holds what is left after 60, and hasMore turns false
  // there.
  EXPECT_EQ(last.data->items.size(), std::size_t(dev::DevEggMarket::kEggCount - 60));
  EXPECT_FALSE(last.data->hasMore);
  const ApiResult<EggSearchPage> hits = search(QStringLiteral("tutor"));
  ASSERT_TRUE(hits.ok);
  EXPECT_EQ(hits.data->items.size(), 8u);
}

// Replies that must fail, and the few odd ones that still succeed.
struct Envelope {
  const char* name;
  int status;
  const char* body;
  bool ok;
  const char* message;  // the failure's text
};

// Lets googletest show the case by its name when it fails.
void PrintTo(const Envelope& e, std::ostream* os) { *os << e.name; }

class EggMarketEnvelope : public EggMarket, public ::testing::WithParamInterface<Envelope> {};

TEST_P(EggMarketEnvelope, OnlyA2xxReplyWithCodeZeroSucceeds) {
  // The script replaces the reply to the coming request, so it has to be set before the search is
  // sent.
  dev().scriptNextReply(GetParam().status, QByteArray(GetParam().body));
  const ApiResult<EggSearchPage> r = search(QString());
  EXPECT_EQ(r.ok, GetParam().ok) << r.message.toStdString();
  if (!GetParam().ok) {
    EXPECT_EQ(r.message, QString::fromUtf8(GetParam().message));
  }
}

// Success needs both the status and the code: a 500 with code 0 fails yet still shows its own
// "boom". An empty msg falls back to "Request failed", and " market closed " is trimmed. One entry
// that is no object fails the whole page rather than being left out, while the text "0" counts as
// code 0 and an array as data is accepted.
INSTANTIATE_TEST_SUITE_P(
    Replies, EggMarketEnvelope,
    ::testing::Values(
        Envelope{"NoCode", 200, R"({"msg":"ok","data":{"list":[],"page":1}})", false, "Request failed"},
        Envelope{"ServerErrorWithCodeZero", 500, R"({"code":0,"msg":"boom","data":{}})", false, "boom"},
        Envelope{"CodeOneWithoutMessage", 200, R"({"code":1,"msg":"","data":{}})", false, "Request failed"},
        Envelope{"CodeWithMessage", 200, R"({"code":40001,"msg":" market closed ","data":{}})", false, "market closed"},
        Envelope{"NotAnObject", 200, R"([1,2])", false, "Invalid response"},
        Envelope{"AnEggThatIsNoObject", 200, R"({"code":0,"data":{"list":[3]}})", false, "Request failed"},
        Envelope{"CodeAsText", 200, R"({"code":"0","data":{"list":[],"page":1}})", true, ""},
        Envelope{"DataAnArray", 200, R"({"code":0,"data":[]})", true, ""}),
    [](const ::testing::TestParamInfo<Envelope>& info) { return std::string(info.param.name); });

// Text is trimmed and numbers are taken from text or cut to whole ones: " e1 " gives e1, "3" gives
// 3, 2.9 gives 2, and "v2" gives 0. Empty and null client types are dropped. The default colour
// stands in for a missing field only; a colour sent as empty stays empty.
TEST(EggItems, FieldsReadLeniently) {
  const EggItem a = eggItemOf(Json::parse(R"({"id":" e1 ","version":"3","install_count":2.9,
      "existing_agent_client_types":[" claude ","",null]})"));
  EXPECT_EQ(a.id, QStringLiteral("e1"));
  EXPECT_EQ(a.version, 3);
  EXPECT_EQ(a.installCount, 2);
  EXPECT_EQ(a.color, QStringLiteral("#D97706"));
  EXPECT_EQ(a.emoji, QStringLiteral("🌍"));
  EXPECT_EQ(a.existingAgentClientTypes, QStringList{QStringLiteral("claude")});
  const EggItem b = eggItemOf(Json::parse(R"({"color":"","version":"v2"})"));
  EXPECT_EQ(b.color, QString());
  EXPECT_EQ(b.version, 0);

  EXPECT_EQ(parseEggColor(QStringLiteral("#16A34A")), QColor(0x16, 0xA3, 0x4A));
  // With eight digits the alpha comes first, as in Qt's #AARRGGBB: 80 is the alpha and 16A34A the
  // colour.
  EXPECT_EQ(parseEggColor(QStringLiteral("#8016A34A"))->alpha(), 0x80);
  // An unreadable colour gives no value at all, so callers must check before using it; the leading
  // # is required.
  EXPECT_FALSE(parseEggColor(QStringLiteral("#GGGGGG")));
  EXPECT_FALSE(parseEggColor(QStringLiteral("16A34A")));
}

// The user's agents as the agent list has them, and the chats opened.
class AgentsAndChats : public EggInstallHost {
 public:
  QList<EggAgent> agents() const override { return list; }
  // Finishes at once and leaves list as it is, so a test's agents stay the ones it set.
  QCoro::Task<> reloadAgents() override {
    ++reloads;
    co_return;
  }
  // Session and title are joined into one string so that a single comparison checks both, as in
  // "<session>|Demo Agent".
  void openChat(const QString& sessionId, const QString& title) override { opened << sessionId + "|" + title; }
  QList<EggAgent> list;
  QStringList opened;
  int reloads = 0;
};

// Adds what the tab's controller needs beside the market: a host that records the chats opened,
// and toasts whose clock and frames move only when told to, so a toast raised in a test is still
// there to be counted.
class EggsPond : public EggMarket {
 protected:
  AgentsAndChats host;
  ManualClock toastClock;
  FrameScheduler toastFrames{FrameScheduler::Mode::Manual};
  ToastService toasts{toastClock, toastFrames};
  // This override replaces the base SetUp, so it has to call it itself or there would be no
  // server. The translations go first, so texts are ready before anything can ask for one.
  void SetUp() override {
    texts.setTables(loadTranslations());
    texts.setLocale(fallbackLocale());
    Translations::setApp(&texts);
    EggMarket::SetUp();
    toasts.attachHost();
  }
  // The global pointer refers to texts, which is destroyed with the fixture, so it must not
  // outlast the test.
  void TearDown() override { Translations::setApp(nullptr); }
  Translations texts;
};

TEST_F(EggsPond, ThePopularListPagesToTheEndAndASearchReplacesIt) {
  EggsPondController pond(market, toasts, host);
  pond.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loading(); }, kWaitMs));
  EXPECT_EQ(pond.eggs().size(), 20);
  // Grows 20, 40, 60, then the full count. The check for growth also ends the loop: a page that
  // added nothing while hasMore stayed true would otherwise be asked for without end.
  while (pond.hasMore()) {
    const qsizetype before = pond.eggs().size();
    pond.loadMore();
    pond.loadMore();  // a second ask while one runs does nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loadingMore(); }, kWaitMs));
    ASSERT_GT(pond.eggs().size(), before);
  }
  EXPECT_EQ(pond.eggs().size(), dev::DevEggMarket::kEggCount);
  // Four pages for the whole list shows that the doubled calls neither skipped a page nor loaded
  // one twice.
  EXPECT_EQ(pond.hotPage(), 4);

  pond.submitSearch(QStringLiteral(" tutor "));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loading(); }, kWaitMs));
  EXPECT_TRUE(pond.searching());
  EXPECT_EQ(pond.query(), QStringLiteral("tutor"));
  EXPECT_EQ(pond.eggs().size(), 8);
  // Spaces alone leave the search: the popular list shows again.
  pond.submitSearch(QStringLiteral("   "));
  // No wait is needed here: the popular list was kept during the search and returns at once with
  // all its pages, not just the first.
  EXPECT_FALSE(pond.searching());
  EXPECT_EQ(pond.eggs().size(), dev::DevEggMarket::kEggCount);
  EXPECT_EQ(toasts.count(), 0);
}

TEST_F(EggsPond, AFailedPageIsAskedAgainAndSaysWhy) {
  EggsPondController pond(market, toasts, host);
  pond.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loading(); }, kWaitMs));
  // The HTTP status is 200, so it is the code alone that makes this page fail. The script covers
  // one request, and the later loadMore() gets a real page.
  dev().scriptNextReply(200, R"({"code":50000,"msg":"busy","data":{}})");
  pond.loadMore();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loadingMore(); }, kWaitMs));
  ASSERT_EQ(toasts.count(), 1);
  EXPECT_EQ(toasts.messageAt(0), QStringLiteral("Exception: busy"));
  EXPECT_EQ(pond.eggs().size(), 20);
  // The page number moves on only with a page that arrived. Staying at 1 makes the next call ask
  // for page 2 again, giving 20 + 20 = 40 eggs; had it moved, page 2 would be missing from the
  // list.
  EXPECT_EQ(pond.hotPage(), 1);
  pond.loadMore();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loadingMore(); }, kWaitMs));
  EXPECT_EQ(pond.eggs().size(), 40);
}

// The page over a real controller: its cards show the eggs, and Tab with
// Return submits a search from the keyboard alone.
TEST_F(EggsPond, ThePageShowsTheCardsAndSearchesByKeyboard) {
  test::QmlWarningCapture warnings;
  // Declared before the engine, root and window, so it is destroyed after them and the QML never
  // outlives the controller it is bound to.
  EggsPondController pond(market, toasts, host);
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  test::showComponent(engine, root, window, QUrl(QStringLiteral("qrc:/Nolu/AuditSkills/qml/EggsPondPage.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue(&pond)}}, {700, 900});
  // A fatal check inside a helper only leaves the helper, so the test has to stop itself before it
  // uses a missing window or root.
  ASSERT_FALSE(HasFatalFailure());
  pond.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loading() && !pond.loadingMore(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::findItem(root.get(), QStringLiteral("eggCard_egg-001")); }, kWaitMs));
  auto* field = test::findItem(root.get(), QStringLiteral("eggsPondSearchField"));
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  // The keys go to the window, which passes them to the focused item, so this works only after the
  // field has taken the focus.
  for (const QChar c : QStringLiteral("scout")) QTest::keyClick(window.get(), c.toLatin1());
  QTest::keyClick(window.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pond.searching() && !pond.loading(); }, kWaitMs));
  EXPECT_EQ(pond.eggs().size(), 8);
  test::saveSceneShot(window.get(), QStringLiteral("eggs-pond-search"), 2);
  // A tap on the list's title, beside the field, takes the focus from it.
  field->forceActiveFocus();
  auto* list = test::findItem(root.get(), QStringLiteral("eggsPondList"));
  ASSERT_NE(list, nullptr);
  // The event needs window coordinates, so the point is mapped from the list: the middle of its
  // width, 10 below its top edge.
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, list->mapToScene({list->width() / 2, 10}).toPoint());
  EXPECT_FALSE(field->hasActiveFocus());

  // Return on a focused card opens its details.
  QQuickItem* card = nullptr;
  // The lambda assigns as well as tests: card is looked up anew on each round, since the view
  // creates its cards only after the results are in, and it holds the found item once the wait
  // succeeds.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (card = test::findItem(root.get(), QStringLiteral("eggCard_egg-008"))); }, kWaitMs));
  card->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Return);
  QObject* dialog = root->findChild<QObject*>(QStringLiteral("eggDetailDialog"));
  ASSERT_NE(dialog, nullptr);
  // A popup's opened property turns true only when its enter transition is over, so the wait
  // covers the animation too.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, kWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

// Two agents can take the egg: the target dialog asks which, in the
// hatcher's words first; choosing the skill agent in the picker (sorted by
// label, by keyboard) turns the title, hint and button to the skill's, and
// the install goes to that agent.
TEST_F(EggsPond, WithTwoAgentsTheTargetDialogAsksAndThePickerSwitchesToTheSkillAgent) {
  test::QmlWarningCapture warnings;
  // Hen can hatch a new agent, as its last value says; Sky can only take the egg as a skill,
  // through its codex type.
  host.list = {{"h1", "Hen", "hermes", 3, 1, true}, {"s1", "Sky", "codex", 3, 1, false}};
  EggsPondController pond(market, toasts, host);
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  test::showComponent(engine, root, window, QUrl(QStringLiteral("qrc:/Nolu/AuditSkills/qml/EggsPondPage.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue(&pond)}}, {700, 900});
  ASSERT_FALSE(HasFatalFailure());
  pond.start();
  QQuickItem* card = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (card = test::findItem(root.get(), QStringLiteral("eggCard_egg-002"))); }, kWaitMs));
  card->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Return);
  QObject* detail = root->findChild<QObject*>(QStringLiteral("eggDetailDialog"));
  // The next Return must not be sent before the dialog is fully open, or it could land on the card
  // again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return detail->property("opened").toBool(); }, kWaitMs));
  // With two candidates this Return leads to the question of the target instead of starting an
  // install.
  QTest::keyClick(window.get(), Qt::Key_Return);
  QObject* target = root->findChild<QObject*>(QStringLiteral("eggInstallTargetDialog"));
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return target->property("opened").toBool(); }, kWaitMs));
  // A missing object gives an empty string, so a renamed item shows up as a failed comparison and
  // not as a crash.
  const auto text = [&](const char* name) {
    QObject* o = root->findChild<QObject*>(QString::fromLatin1(name));
    return o ? o->property("text").toString() : QString();
  };
  EXPECT_EQ(text("eggInstallTargetTitle"), i18n("eggs_pond_install_dialog_title"));
  EXPECT_TRUE(text("eggInstallTargetHint").contains(QStringLiteral("Hen")))
      << text("eggInstallTargetHint").toStdString();
  test::saveSceneShot(window.get(), QStringLiteral("eggs-pond-target"), 2);

  // The field opens the picker on the chosen agent; Up reaches the other.
  QTest::keyClick(window.get(), Qt::Key_Return);
  QObject* picker = root->findChild<QObject*>(QStringLiteral("eggAgentPicker"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, kWaitMs));
  const QVariantList rows = picker->property("rows").toList();
  ASSERT_EQ(rows.size(), 2);
  // Sky comes before Hen because labels begin with the client type, and codex sorts before hermes.
  // Hen, chosen at first, is therefore in row 1, and a single Up reaches Sky in row 0.
  EXPECT_EQ(rows[0].toMap().value("id"), QStringLiteral("s1"));
  QTest::keyClick(window.get(), Qt::Key_Up);
  QTest::keyClick(window.get(), Qt::Key_Return);
  // The picker has to be gone before the dialog's new texts are read and the scene is saved.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->property("opened").toBool(); }, kWaitMs));
  EXPECT_EQ(target->property("selectedId").toString(), QStringLiteral("s1"));
  EXPECT_EQ(text("eggInstallTargetTitle"), i18n("eggs_pond_install_dialog_title_skill"));
  EXPECT_EQ(text("eggInstallTargetConfirm"), i18n("eggs_pond_install_confirm_skill"));
  EXPECT_TRUE(text("eggInstallTargetHint").contains(QStringLiteral("Sky")));
  test::saveSceneShot(window.get(), QStringLiteral("eggs-pond-target-skill"), 2);

  // Emits the button's clicked signal by name, which runs its handler without depending on where
  // the button is drawn.
  QMetaObject::invokeMethod(root->findChild<QObject*>(QStringLiteral("eggInstallTargetConfirm")), "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dev().installs().size() == 1; }, kWaitMs));
  const auto& sent = dev().installs().front();
  EXPECT_EQ(sent["install_mode"], "existing_agent");
  EXPECT_EQ(sent["target_agent_id"], "s1");
  // An install into an existing agent names that agent as the target and sends no executor;
  // creating a new one is the reverse.
  EXPECT_FALSE(sent.contains("executor_agent_id"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

// Hen can hatch and so precedes Sky, though it is listed second. Off can hatch too but is dropped,
// its fifth value being 2 where the kept ones have 1. Sky's own type is compared in lower case, so
// "Codex" meets the egg's "codex".
TEST(EggInstallCandidates, HatchersComeFirstAndTypesCompareExactly) {
  const QList<EggAgent> agents = {{"s1", "Sky", "Codex", 3, 1, false},
                                  {"h1", "Hen", "openclaw", 3, 1, true},
                                  {"h2", "Off", "hermes", 3, 2, true},
                                  {"x1", "Remote", "claude", 1, 1, false}};
  EggItem both;
  both.canCreateAgent = true;
  both.existingAgentClientTypes = {QStringLiteral("codex")};
  QStringList ids;
  for (const EggAgent& a : eggInstallCandidates(both, agents)) ids << a.id;
  EXPECT_EQ(ids, (QStringList{"h1", "s1"}));
  EggItem capitalised;
  capitalised.existingAgentClientTypes = {QStringLiteral("Claude")};
  // The egg's types are not lowered: "Claude" finds no agent here, and without canCreateAgent the
  // hatchers don't count either.
  EXPECT_TRUE(eggInstallCandidates(capitalised, agents).isEmpty());
  // The label is the type in lower case and the name; with an empty name the id stands in, marked
  // with #.
  EXPECT_EQ(eggAgentOptionLabel({"a7", "", "Zed", 3, 1, false}), QStringLiteral("zed: #a7"));
}

// The server keeps asking for an executor: each candidate it names is tried
// once, then the install fails instead of asking forever.
TEST_F(EggsPond, AnExecutorAskedForAgainAndAgainEndsTheInstall) {
  EggItem egg;
  egg.id = QStringLiteral("egg-001");
  egg.version = 1;
  // The candidate with the empty id can't be asked and is passed over, which leaves a1 as the one
  // to try.
  const QByteArray ask =
      R"({"code":0,"data":{"status":"choose_executor","candidates":[{"agent_id":""},{"agent_id":"a1"}]}})";
  // More replies than the install may use, so that one which kept asking would show in the number
  // left: 5 scripted less 2 requests is 3.
  for (int i = 0; i < 5; ++i) dev().scriptNextReply(200, ask);
  const ApiResult<EggInstallResult> r = QCoro::waitFor(
      requestEggInstall(market, egg, QString(), QStringLiteral("k1"), QStringLiteral("create_new"), QString()));
  // Each reply was a good one with code 0, so the failure comes from the install running out of
  // candidates, not from the transport.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, i18n("eggs_pond_install_choose_executor_missing"));
  // The first ask and the one retry with a1, nothing more.
  EXPECT_EQ(dev().scriptedLeft(), 3);
}

TEST_F(EggsPond, AHatchOpensTheExecutorsChatAndRefreshesTheCounts) {
  // The back end's own demo agent is used so that the chat it returns can be compared with its
  // known demo session.
  const QString agent = signedIn.server->messaging()->agentUserId();
  host.list = {{agent, "Demo Agent", "openclaw", 3, 1, true}};
  EggsPondController pond(market, toasts, host);
  pond.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.loading(); }, kWaitMs));
  const QVariantList candidates = pond.candidatesFor(0);
  ASSERT_EQ(candidates.size(), 1);
  pond.install(0, agent);
  // Already true before the event loop has run, so the install counts as under way from the call
  // itself and not from the first reply.
  EXPECT_TRUE(pond.installing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond.installing(); }, kWaitMs));
  ASSERT_EQ(dev().installs().size(), 1u);
  const Json& sentBody = dev().installs().front();
  // The chosen agent is the one that does the hatching here, so its id travels as the executor and
  // there is no target.
  EXPECT_EQ(sentBody["install_mode"], "create_new");
  EXPECT_EQ(sentBody["executor_agent_id"], agent.toStdString());
  EXPECT_FALSE(sentBody.contains("target_agent_id"));
  EXPECT_EQ(host.opened, QStringList{signedIn.server->messaging()->demoSessionId() + "|Demo Agent"});
  ASSERT_EQ(toasts.count(), 1);
  EXPECT_EQ(toasts.messageAt(0), i18n("eggs_pond_install_started"));
}

}  // namespace
}  // namespace nolu
