// Where a user starts: the program signed in on its home page against the
// development back end. The eggs pond's rail entry opens the market, whose
// popular list pages in as it is scrolled to its end; a search narrows it
// and the clear button brings the popular list back.
#include "DevAgentApi.h"
#include "DevEggMarket.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "agents/service/AgentService.h"
#include "audit_skills/eggs/EggsPondController.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

namespace nolu {
namespace {

constexpr int kPondWaitMs = 20'000;

class EggsPondProgram : public test::ProgramAgainstDevServer {
 protected:
  QQuickItem* find(const QString& name) const { return findVisible(window, name); }
  bool click(QQuickItem* item) {
    if (!item || !test::waitUntilAtRest(item, kPondWaitMs)) return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
    return true;
  }
  void shoot(const QString& name) {
    const QString folder = qEnvironmentVariable("NOLU_TEST_SHOTS");
    if (folder.isEmpty()) return;
    test::waitForFrame(window);
    window->grabWindow().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
  }
  int cards() const {
    int n = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      if (item->objectName().startsWith(QLatin1String("eggCard_"))) ++n;
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window->contentItem());
    return n;
  }
  void openPond(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kPondWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kPondWaitMs));
    // The market registered after the first frame, before the pond opened;
    // the pond lists through it (the back end answers only a signed client).
    market = container.find<EggMarketService>();
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(market->httpClient()->options().connectTimeoutMs, 10'000);
    EXPECT_EQ(market->httpClient()->options().receiveTimeoutMs, 15'000);
    QQuickItem* entry = nullptr;
    // The side rail in a wide window, the bottom bar in a narrow one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          entry = find(QStringLiteral("railItem2"));
          if (!entry) entry = find(QStringLiteral("barItem2"));
          return entry != nullptr;
        },
        kPondWaitMs));
    ASSERT_TRUE(click(entry));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("eggsPondList")) != nullptr; }, kPondWaitMs));
    pond = container.find<EggsPondController>();
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(container.find<EggMarketService>(), market);
  }

  // The texts of the install status cards' badges shown, top to bottom.
  QStringList installBadges() const {
    QList<QQuickItem*> badges;
    collectVisible(window->contentItem(), QStringLiteral("chat_message_card_egg_install_status_badge"), badges);
    QStringList out;
    for (QQuickItem* badge : badges)
      for (QQuickItem* child : badge->childItems()) out << child->property("text").toString();
    return out;
  }

  // The texts of the tool tips open now.
  QStringList shownTips() const {
    QStringList out;
    QList<QObject*> owners{window};
    if (engine) owners << engine.get();
    for (QObject* owner : owners)
      for (QObject* o : owner->findChildren<QObject*>())
        if (o->inherits("QQuickToolTip") && o->property("opened").toBool()) out << o->property("text").toString();
    return out;
  }
  // The values of the install status cards' lines whose field reads `field`.
  QStringList cardValues(const QString& field) const {
    QList<QQuickItem*> cardItems;
    collectVisible(window->contentItem(), QStringLiteral("chat_message_card_egg_install_status"), cardItems);
    QStringList out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      const QList<QQuickItem*> children = item->childItems();
      for (int i = 0; i + 1 < children.size(); ++i)
        if (children[i]->property("text").toString() == field) out << children[i + 1]->property("text").toString();
      for (QQuickItem* child : children) walk(child);
    };
    for (QQuickItem* c : cardItems) walk(c);
    return out;
  }

  QQuickWindow* window = nullptr;
  EggsPondController* pond = nullptr;
  EggMarketService* market = nullptr;
};

TEST_F(EggsPondProgram, TheRailOpensTheMarketWhichPagesAsItScrollsAndSearches) {
  test::QmlWarningCapture warnings;
  ASSERT_NO_FATAL_FAILURE(openPond({1920, 1080}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pond->eggs().size() >= 20 && !pond->loading(); }, kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-1920"));

  auto* list = find(QStringLiteral("eggsPondList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        return !pond->hasMore() && !pond->loadingMore();
      },
      kPondWaitMs))
      << "eggs " << pond->eggs().size() << ", more " << pond->hasMore() << ", loading " << pond->loading() << "/"
      << pond->loadingMore() << ", contentY " << list->property("contentY").toDouble() << " from "
      << list->property("originY").toDouble() << " of " << list->property("contentHeight").toDouble() << ", height "
      << list->height();
  EXPECT_EQ(pond->eggs().size(), dev::DevEggMarket::kEggCount);
  EXPECT_GT(cards(), 0);

  QQuickItem* field = find(QStringLiteral("eggsPondSearchField"));
  ASSERT_TRUE(click(field));
  for (const QChar c : QStringLiteral("tutor")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pond->searching() && !pond->loading(); }, kPondWaitMs));
  EXPECT_EQ(pond->eggs().size(), 8);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cards() == 8; }, kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-search-1920"));

  ASSERT_TRUE(click(find(QStringLiteral("egg_market_clear_search_button"))));
  EXPECT_FALSE(pond->searching());
  EXPECT_EQ(pond->eggs().size(), dev::DevEggMarket::kEggCount);

  // A skill egg goes into the demo agent (its one candidate), and the chat
  // in which it reports opens.
  QMetaObject::invokeMethod(list, "positionViewAtBeginning");
  QQuickItem* card = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (card = find(QStringLiteral("eggCard_egg-002"))) != nullptr; }, kPondWaitMs));
  ASSERT_TRUE(click(card));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("eggDetailInstall")) != nullptr; }, kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-detail-1920"));
  // The demo agent is the one that can take it: no question asked.
  const QString agent = server->messaging()->agentUserId();
  ASSERT_TRUE(click(find(QStringLiteral("eggDetailInstall"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPondWaitMs));
  ASSERT_EQ(server->eggMarket()->installs().size(), 1u);
  const auto& sent = server->eggMarket()->installs().front();
  EXPECT_EQ(sent["install_mode"], "existing_agent");
  EXPECT_EQ(sent["target_agent_id"], agent.toStdString());
  EXPECT_FALSE(sent.contains("executor_agent_id"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

// An agent made on the back end meanwhile is offered after the pond's
// refresh; the install goes into the chosen agent, and the status card in
// the executor's chat goes from running to installed.
TEST_F(EggsPondProgram, ARefreshedAgentListIsOfferedAndTheInstallReportsInTheExecutorsChat) {
  test::QmlWarningCapture warnings;
  ASSERT_NO_FATAL_FAILURE(openPond({1280, 900}));
  AgentService* agents = container.find<AgentService>();
  ASSERT_NE(agents, nullptr);
  const auto listed = [&](const QString& id) {
    return std::any_of(agents->agents().begin(), agents->agents().end(),
                       [&](const AgentModel& a) { return a.id == id; });
  };
  const QString demo = server->messaging()->agentUserId();
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed(demo); }, kPondWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pond->eggs().isEmpty() && !pond->loading(); }, kPondWaitMs));
  const QString helper = server->agents()->addAgent(server->startUserId(), QStringLiteral("Second helper"), 3);

  ASSERT_TRUE(click(find(QStringLiteral("eggsPondRefresh"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed(helper) && !pond->loading(); }, kPondWaitMs));

  QQuickItem* card = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (card = find(QStringLiteral("eggCard_egg-002"))) != nullptr; }, kPondWaitMs));
  ASSERT_TRUE(click(card));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("eggDetailInstall")) != nullptr; }, kPondWaitMs));
  ASSERT_TRUE(click(find(QStringLiteral("eggDetailInstall"))));
  // Two agents take skills now: the target dialog asks, and its picker lists
  // the new one beside the demo agent.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("egg_market_agent_picker_field")) != nullptr; }, kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-target-1280"));
  ASSERT_TRUE(click(find(QStringLiteral("egg_market_agent_picker_field"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("egg_market_agent_option_") + helper) != nullptr; },
                              kPondWaitMs));
  ASSERT_TRUE(click(find(QStringLiteral("egg_market_agent_option_") + demo)));
  // The sheet is gone once its fade has ended (its rows hidden).
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("egg_market_agent_option_") + demo) == nullptr; }, kPondWaitMs));
  ASSERT_TRUE(click(find(QStringLiteral("eggInstallTargetConfirm"))));

  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kPondWaitMs));
  ASSERT_EQ(server->eggMarket()->installs().size(), 1u);
  EXPECT_EQ(server->eggMarket()->installs().front()["target_agent_id"], demo.toStdString());
  // The card shows running first, then the end of the install beneath it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return installBadges().size() == 2; }, kPondWaitMs))
      << installBadges().join(u',').toStdString();
  EXPECT_EQ(installBadges(), QStringList({i18n("chat_message_card_egg_install_status_running"),
                                          i18n("chat_message_card_egg_install_status_success")}));
  // The card names the agent that took the egg, as the user knows it.
  const auto demoAgent =
      std::find_if(agents->agents().begin(), agents->agents().end(), [&](const AgentModel& a) { return a.id == demo; });
  ASSERT_NE(demoAgent, agents->agents().end());
  const QString targetLine = i18n("chat_message_card_egg_install_status_target_agent") + QStringLiteral(": ");
  const QStringList named = cardValues(targetLine);
  ASSERT_FALSE(named.isEmpty());
  for (const QString& value : named) EXPECT_EQ(value, demoAgent->agent_name.trimmed());
  shoot(QStringLiteral("eggs-pond-installed-1280"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

// An egg that only hatches new agents, for a user with no agent that can
// hatch it: the details say so, and Install stays disabled with that reason
// on its tip and for assistive tools; the dialog stays until the user leaves.
TEST_F(EggsPondProgram, AnEggNoneOfTheAgentsCanTakeOffersNoInstall) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  ASSERT_NO_FATAL_FAILURE(openPond({1280, 900}));
  QQuickItem* card = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (card = find(QStringLiteral("eggCard_egg-001"))) != nullptr; }, kPondWaitMs));
  ASSERT_TRUE(click(card));
  QQuickItem* install = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (install = find(QStringLiteral("eggDetailInstall"))) != nullptr; }, kPondWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(install, kPondWaitMs));
  EXPECT_NE(find(QStringLiteral("eggNoAgent")), nullptr);
  EXPECT_FALSE(install->isEnabled());
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(install);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->text(QAccessible::Description), i18n("eggs_pond_no_agent"));
  // The pointer over it shows the reason.
  const QPoint at = install->mapToScene({install->width() / 2, install->height() / 2}).toPoint();
  QTest::mouseMove(window, at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownTips().contains(i18n("eggs_pond_no_agent")); }, kPondWaitMs))
      << shownTips().join(u',').toStdString();
  shoot(QStringLiteral("eggs-pond-no-agent-1280"));
  // A press does nothing: the dialog stays and nothing is sent.
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
  EXPECT_NE(find(QStringLiteral("eggDetailInstall")), nullptr);
  EXPECT_TRUE(server->eggMarket()->installs().empty());
  // The keyboard is on Cancel: Return leaves.
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("eggDetailInstall")) == nullptr; }, kPondWaitMs));
  EXPECT_TRUE(server->eggMarket()->installs().empty());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

// A narrow dark window in Chinese, by keyboard alone: Return on a card opens
// its details, Return installs, the target dialog's field opens the picker,
// Down and Return pick the other agent, and the dialog's hint follows it.
// Each dialog lies inside the window.
TEST_F(EggsPondProgram, ANarrowDarkChineseWindowTakesAnInstallByKeyboard) {
  struct English {
    ~English() { Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US"))); }
  } restore;
  platform.prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  const QString helper = server->agents()->addAgent(server->startUserId(), QStringLiteral("第二助手"), 3);
  ASSERT_NO_FATAL_FAILURE(openPond({700, 900}));
  const auto inside = [&](const QString& name) {
    QQuickItem* item = find(name);
    if (!item) return false;
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return r.left() >= 0 && r.right() <= window->width() && r.top() >= 0 && r.bottom() <= window->height();
  };
  QQuickItem* card = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (card = find(QStringLiteral("eggCard_egg-002"))) != nullptr; }, kPondWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(card, kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-700-dark-zh"));
  card->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  // In the window, and shown whole (its fade-in over).
  const auto shown = [&](const QString& name) {
    QQuickItem* item = find(name);
    for (QQuickItem* up = item; up; up = up->parentItem())
      if (up->opacity() < 1) return false;
    return item && inside(name);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("eggDetailInstall")); }, kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-detail-700-dark-zh"));
  find(QStringLiteral("eggDetailInstall"))->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);

  QQuickItem* field = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (field = find(QStringLiteral("egg_market_agent_picker_field"))) && field->hasActiveFocus(); },
      kPondWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(field, kPondWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("eggInstallTargetConfirm")); }, kPondWaitMs));
  EXPECT_EQ(find(QStringLiteral("eggInstallTargetTitle"))->property("text").toString(),
            i18n("eggs_pond_install_dialog_title_skill"));
  shoot(QStringLiteral("eggs-pond-target-700-dark-zh"));
  QTest::keyClick(window, Qt::Key_Return);
  const QString option = QStringLiteral("egg_market_agent_option_") + helper;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(option); }, kPondWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(find(option), kPondWaitMs));
  shoot(QStringLiteral("eggs-pond-picker-700-dark-zh"));
  // The demo agent is chosen first; its label sorts before the helper's.
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(option) == nullptr; }, kPondWaitMs));
  QQuickItem* hint = find(QStringLiteral("eggInstallTargetHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->property("text").toString().contains(QStringLiteral("第二助手")))
      << hint->property("text").toString().toStdString();
  find(QStringLiteral("eggInstallTargetConfirm"))->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->eggMarket()->installs().size() == 1u; }, kPondWaitMs));
  EXPECT_EQ(server->eggMarket()->installs().front()["target_agent_id"], helper.toStdString());
}

// A tall narrow window: the first page does not fill it, so the next one is
// asked for without any scrolling.
TEST_F(EggsPondProgram, AFirstPageThatDoesNotFillTheWindowBringsTheNext) {
  ASSERT_NO_FATAL_FAILURE(openPond({1280, 3200}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pond->eggs().size() >= 40 && !pond->loadingMore(); }, kPondWaitMs));
  EXPECT_GE(pond->hotPage(), 2);
  shoot(QStringLiteral("eggs-pond-tall"));
}

}  // namespace
}  // namespace nolu
