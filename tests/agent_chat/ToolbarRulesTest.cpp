// The agent toolbar's rules: the bar's four forms, tones, icons and item
// texts; what the bar draws of a snapshot (pending, queue count, groups,
// compact form); selects; the progress gauges' labels, windows, reset times
// and texts; and the bar's taps (menu or sheet, confirmation, local actions).
#include "AgentStateFixture.h"
#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/toolbar/AgentToolbarBar.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "agent_chat/toolbar/ToolbarDisplay.h"
#include "agent_chat/toolbar/ToolbarLook.h"
#include "agent_chat/toolbar/ToolbarProgress.h"
#include "core/i18n/Translations.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace nolu;
using nolu::test::AgentStateEndToEnd;

namespace {

// Sets only the three fields the rules look up most; the rest keep their defaults, so a test that
// needs a label, value or action assigns it afterwards and nothing else can sway the result.
AgentToolbarItem item(const QString& id, const QString& group = {}, const QString& kind = {}) {
  AgentToolbarItem i;
  i.item_id = id;
  i.group_id = group;
  i.kind = kind;
  return i;
}

// An option left without a label matters to toolbarValueLabel, which then falls back to the item's
// own value.
AgentToolbarOption option(const QString& id, const QString& label = {}, bool disabled = false) {
  return AgentToolbarOption{id, label, disabled};
}

// The item width cap follows the window width as well as the form: the full bar allows 240 at
// width 1000 but 188 at 800, with the same height of 36. Both compact forms expect zero for the
// icon gap and the badge width.
TEST(ToolbarLookTest, MetricsFollowTheFormAndTheWindow) {
  struct Case {
    bool compact, narrow;
    double width;
    double height, itemMax, iconGap, badgeMax;
  };
  const Case cases[] = {
      {false, false, 1000, 36, 240, 7, 96}, {false, false, 800, 36, 188, 7, 96}, {false, true, 400, 34, 164, 6, 84},
      {true, false, 1000, 34, 124, 0, 0},   {true, true, 400, 32, 108, 0, 0},
  };
  for (const Case& c : cases) {
    const ToolbarMetrics m = toolbarMetrics(c.compact, c.narrow, c.width);
    // The streamed form flags and width name the failing row of the table, since every case runs
    // through the same assertions.
    EXPECT_EQ(m.height, c.height) << c.compact << c.narrow << c.width;
    EXPECT_EQ(m.itemMaxWidth, c.itemMax) << c.compact << c.narrow << c.width;
    EXPECT_EQ(m.iconGap, c.iconGap);
    EXPECT_EQ(m.badgeMaxWidth, c.badgeMax);
  }
  // The optional fourth argument changes text sizes: for the full, wide form, 2.0 has to give a
  // label size of 13.5 and 0.5 a badge text size of 10.0.
  EXPECT_EQ(toolbarMetrics(false, false, 1000, 2.0).labelSize, 13.5);
  EXPECT_EQ(toolbarMetrics(false, false, 1000, 0.5).badgeTextSize, 10.0);
}

TEST(ToolbarLookTest, TonesIconsAndTexts) {
  // The four colours all differ, so a tone that takes the wrong palette entry cannot match by
  // chance.
  const ToolbarTonePalette p{QColor(0, 0, 255), QColor(20, 20, 20), QColor(250, 250, 250), QColor(150, 150, 150)};
  // The padded, capitalised name checks that variants are trimmed and compared without case.
  // Danger has its own fixed red instead of a palette colour.
  const ToolbarTone danger = toolbarItemTone(p, QStringLiteral(" Danger "), false);
  EXPECT_EQ(danger.foreground, QColor(0xD6, 0x49, 0x49));
  // Alpha is compared with a tolerance because QColor stores its channels as integers, so 0.10
  // does not come back exactly. Passing true as the last argument raises the danger background
  // from 0.10 to 0.18.
  EXPECT_NEAR(danger.background.alphaF(), 0.10, 0.01);
  EXPECT_NEAR(toolbarItemTone(p, QStringLiteral("danger"), true).background.alphaF(), 0.18, 0.01);
  // An unknown variant falls back to the plain onSurface foreground instead of failing. With no
  // variant at all, the true flag alone is enough to give the primary colour.
  EXPECT_EQ(toolbarItemTone(p, QStringLiteral("mystery"), false).foreground, p.onSurface);
  EXPECT_EQ(toolbarItemTone(p, QStringLiteral("accent"), false).foreground, p.primary);
  EXPECT_EQ(toolbarItemTone(p, QString(), true).foreground, p.primary);
  EXPECT_EQ(toolbarItemTone(p, QStringLiteral("ghost"), false).foreground, p.onSurface);

  // Icon names are trimmed and matched without case. An unknown name gets the settings icon, while
  // an empty name gives no icon at all, so callers must be ready for an empty path.
  EXPECT_EQ(toolbarIconFor(QStringLiteral(" STOP ")), QStringLiteral("assets/icons/toolbar_stop.svg"));
  EXPECT_EQ(toolbarIconFor(QStringLiteral("rocket")), QStringLiteral("assets/icons/toolbar_settings.svg"));
  EXPECT_TRUE(toolbarIconFor(QString()).isEmpty());
  // Every icon name maps to an asset that exists.
  for (const char* name : {"stop", "run", "check", "folder", "pause", "warning", "cpu", "ban", "terminal", "status",
                           "refresh", "spark", "where", "settings", "shield", "link", "audit", "usage"}) {
    // The ":/" prefix turns the relative asset path into a Qt resource path, so this check needs
    // the icons to be built into the test program's resources.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + toolbarIconFor(QString::fromLatin1(name)))) << name;
  }

  // The value label is chosen in order: badge text, then the label of the option matching the
  // value, then the raw value. "FAST" finds option "fast" without regard to case and shows "Fast
  // model"; once that option has no label, "FAST" is shown as it was sent.
  AgentToolbarItem model = item(QStringLiteral("m"));
  model.action_id = QStringLiteral("select_model");
  model.value = QStringLiteral("FAST");
  model.options = {option(QStringLiteral("fast"), QStringLiteral("Fast model"))};
  EXPECT_EQ(toolbarValueLabel(model), QStringLiteral("Fast model"));
  model.options = {option(QStringLiteral("fast"))};
  EXPECT_EQ(toolbarValueLabel(model), QStringLiteral("FAST"));
  model.badge_text = QStringLiteral("B");
  EXPECT_EQ(toolbarValueLabel(model), QStringLiteral("B"));
  // The badge text is already given by toolbarValueLabel for this select_model item, so the badge
  // itself stays empty and the text is not returned twice.
  EXPECT_TRUE(toolbarItemBadge(model).isEmpty());

  // A select shows its value as the badge beside its label, but not when both read the same: label
  // "Mode" with value "plan" gives "plan", and with value "Mode" gives nothing.
  AgentToolbarItem select = item(QStringLiteral("s"), {}, QStringLiteral("select"));
  select.label = QStringLiteral("Mode");
  select.value = QStringLiteral("plan");
  EXPECT_EQ(toolbarItemBadge(select), QStringLiteral("plan"));
  select.value = QStringLiteral("Mode");
  EXPECT_TRUE(toolbarItemBadge(select).isEmpty());
  AgentToolbarItem placeholder = item(QStringLiteral("p"));
  placeholder.placeholder = QStringLiteral("Pick");
  EXPECT_EQ(toolbarItemLabel(placeholder), QStringLiteral("Pick"));
  // The first argument is the confirmation text and the second its title. A title alone does not
  // ask the user.
  EXPECT_FALSE(toolbarItemNeedsConfirm(QString(), QStringLiteral("Title only")));
  EXPECT_TRUE(toolbarItemNeedsConfirm(QStringLiteral("Sure?"), QStringLiteral("Title")));
}

TEST(ToolbarDisplayTest, TheDisplayedSnapshotAndItsItems) {
  AgentToolbarSnapshot s;
  // The padded id has to match "s1" below, so session ids are compared after trimming.
  s.session_id = QStringLiteral(" s1 ");
  s.visible = true;
  s.toolbar_id = QStringLiteral("t");
  // No items: the audit item alone shows the bar; hidden or another
  // session's snapshot shows none.
  EXPECT_FALSE(displayedAgentToolbar(QStringLiteral("s1"), s, {false, false}));
  // The audit state's second flag is whether auditing is on; here it makes the added audit item
  // selected and gives it the primary variant. The snapshot itself has no items, so the count of
  // one is the audit item alone.
  const auto withAudit = displayedAgentToolbar(QStringLiteral("s1"), s, {true, true});
  ASSERT_TRUE(withAudit);
  EXPECT_EQ(withAudit->items.size(), 1);
  EXPECT_EQ(withAudit->items[0].variant, QStringLiteral("primary"));
  EXPECT_TRUE(withAudit->items[0].selected);
  s.visible = false;
  EXPECT_FALSE(displayedAgentToolbar(QStringLiteral("s1"), s, {true, false}));
  s.visible = true;
  EXPECT_FALSE(displayedAgentToolbar(QStringLiteral("s2"), s, {true, false}));

  // For the queue item, the live count passed as the last argument becomes the label. Counts up to
  // 99 are shown as they are and 100 becomes "99+"; the server's own badge "7" is cleared in the
  // result, so it cannot contradict the count.
  AgentToolbarItem queueItem = item(QStringLiteral("q"));
  queueItem.local_action = QStringLiteral("show_queue");
  queueItem.badge_text = QStringLiteral("7");
  EXPECT_EQ(decorateToolbarItem(queueItem, QStringLiteral("s1"), {}, 0).label, QStringLiteral("0"));
  EXPECT_EQ(decorateToolbarItem(queueItem, QStringLiteral("s1"), {}, 99).label, QStringLiteral("99"));
  // The third argument is the id of the item awaiting an answer. As it equals this item's id, the
  // item is both spinning and disabled, which keeps it from being tapped again.
  const AgentToolbarItem pending = decorateToolbarItem(queueItem, QStringLiteral("s1"), QStringLiteral("q"), 100);
  EXPECT_EQ(pending.label, QStringLiteral("99+"));
  EXPECT_TRUE(pending.badge_text.isEmpty());
  EXPECT_TRUE(pending.loading && pending.disabled);

  // Groups in order of first appearance; ungrouped items without an id share one.
  const QList<ToolbarGroup> groups = groupToolbarItems(
      {item(QStringLiteral("a"), QStringLiteral("g1")), item(QStringLiteral("b"), QStringLiteral("g1")),
       item(QStringLiteral("c")), item(QStringLiteral("d"), QStringLiteral("g1")), item(QString()), item(QString())});
  // The six items fall into three groups: a, b and d under g1, c on its own, and the two blank
  // ones together. d joins g1 although c stands between them, so grouping may move an item away
  // from its place in the snapshot.
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].items.size(), 3);
  EXPECT_EQ(groups[0].items[2].item_id, QStringLiteral("d"));
  EXPECT_EQ(groups[1].key, QStringLiteral("item:c"));
  EXPECT_EQ(groups[2].items.size(), 2);

  AgentToolbarSnapshot codex;
  codex.toolbar_id = QStringLiteral("AGENT-TOOLBAR:CODEX:V1");
  codex.items = {item(QStringLiteral("a"))};
  // The compact form depends on the items as well as the toolbar id: giving the single item a
  // value is enough to leave it, with the id unchanged.
  EXPECT_TRUE(isCompactCodexToolbar(codex));
  codex.items[0].value = QStringLiteral("x");
  EXPECT_FALSE(isCompactCodexToolbar(codex));
}

// The folder select brings its current choice to the front: " third " is trimmed and matched
// without case to the label "Third", so option 3 leads. The plain select, with neither the folder
// icon nor the cwd id, keeps the order it was given.
TEST(ToolbarDisplayTest, SelectsOrderTheirOptionsAndMayBeInactive) {
  AgentToolbarItem folder = item(QStringLiteral("cwd"), {}, QStringLiteral("select"));
  folder.icon = QStringLiteral("Folder");
  folder.value = QStringLiteral(" third ");
  folder.options = {option(QStringLiteral("1"), QStringLiteral("First")),
                    option(QStringLiteral("2"), QStringLiteral("Second")),
                    option(QStringLiteral("3"), QStringLiteral("Third"))};
  EXPECT_EQ(orderedSelectOptions(folder).front().option_id, QStringLiteral("3"));
  EXPECT_TRUE(selectMainText(folder, false).isEmpty());
  AgentToolbarItem plain = folder;
  plain.icon.clear();
  plain.item_id = QStringLiteral("mode");
  EXPECT_EQ(orderedSelectOptions(plain).front().option_id, QStringLiteral("1"));
  EXPECT_FALSE(isSelectInactive(plain));
  // A select is inactive when nothing in it can be chosen, which covers both a list of only
  // disabled options and an empty list.
  plain.options = {option(QStringLiteral("1"), {}, true)};
  EXPECT_TRUE(isSelectInactive(plain));
  plain.options.clear();
  EXPECT_TRUE(isSelectInactive(plain));
  // The command is trimmed and gets one leading slash if it has none. Blank input stays empty
  // rather than turning into a lone "/".
  EXPECT_EQ(normalizeSlashCommand(QStringLiteral(" review ")), QStringLiteral("/review"));
  EXPECT_EQ(normalizeSlashCommand(QStringLiteral("/init")), QStringLiteral("/init"));
  EXPECT_TRUE(normalizeSlashCommand(QStringLiteral("  ")).isEmpty());
}

TEST(ToolbarProgressTest, LabelsWindowsAndResetTimes) {
  // This one label is replaced by the percentage, cut down to a whole number and held at zero or
  // above: 99.7 gives "99", so a gauge never reads full too early, and -3 gives "0". Other labels
  // are kept and the percentage is ignored.
  EXPECT_EQ(progressItemLabel(QStringLiteral("压缩"), 99.7), QStringLiteral("99"));
  EXPECT_EQ(progressItemLabel(QStringLiteral(" 压缩 "), -3), QStringLiteral("0"));
  EXPECT_EQ(progressItemLabel(QStringLiteral("5h"), 40), QStringLiteral("5h"));

  // The window is worked out only for items whose local action is get_rate_limits. The centre text
  // decides first and the item id second, so "rate_limit_secondary" means seven days only after
  // the centre text "5h" is cleared; without the action there is no window at all.
  AgentToolbarItem rate = item(QStringLiteral("Usage_5H"));
  rate.local_action = QStringLiteral("get_rate_limits");
  EXPECT_EQ(toolbarRateLimitWindow(rate), kRateLimitWindow5hMs);
  rate.item_id = QStringLiteral("rate_limit_secondary");
  rate.center_text = QStringLiteral("5h");
  EXPECT_EQ(toolbarRateLimitWindow(rate), kRateLimitWindow5hMs);  // the centre text comes first
  rate.center_text.clear();
  EXPECT_EQ(toolbarRateLimitWindow(rate), kRateLimitWindow7dMs);
  rate.local_action.clear();
  EXPECT_FALSE(toolbarRateLimitWindow(rate));

  // Plain digits are read as seconds since the epoch and returned in milliseconds. Numbers too
  // small to be a plausible reset time are rejected, even the ten-digit 1000000000, whereas
  // 1600000000 is accepted in the next test. ISO date text is read too, and other text gives no
  // value.
  EXPECT_EQ(parseRateLimitResetTime(QStringLiteral("1700003600")), 1'700'003'600'000LL);
  EXPECT_FALSE(parseRateLimitResetTime(QStringLiteral("12345")));
  EXPECT_FALSE(parseRateLimitResetTime(QStringLiteral("1000000000")));
  EXPECT_EQ(parseRateLimitResetTime(QStringLiteral("2023-11-14T22:13:20Z")), 1'700'000'000'000LL);
  EXPECT_FALSE(parseRateLimitResetTime(QStringLiteral("soon")));
}

TEST(ToolbarProgressTest, DurationsAndDetailTexts) {
  // Builds the expected text from the same translation keys as the code, so the test holds in any
  // language. The results are trimmed because a unit's translation may end in a space.
  const auto u = [](qint64 n, const char* key) { return QString::number(n) + i18n(key); };
  const qint64 minute = 60'000, hour = 60 * minute;
  EXPECT_EQ(formatResetDuration(90 * minute), (u(1, "time_unit_hour") + u(30, "time_unit_minute")).trimmed());
  EXPECT_EQ(formatResetDuration(59'000), u(59, "time_unit_second").trimmed());
  // Days appear only above 24 hours: exactly 24 hours stays in hours, while 25 becomes one day and
  // one hour. A zero part is dropped, so 72 hours is just three days.
  EXPECT_EQ(formatResetDuration(24 * hour), u(24, "time_unit_hour").trimmed());
  EXPECT_EQ(formatResetDuration(25 * hour), (u(1, "time_unit_day") + u(1, "time_unit_hour")).trimmed());
  EXPECT_EQ(formatResetDuration(72 * hour), u(3, "time_unit_day").trimmed());

  const qint64 now = 1'700'000'000'000LL;
  const QString used = i18n("rate_limit_used"), left = i18n("rate_limit_remaining");
  // The percentage is limited to 100 before the remainder is taken, so 120 gives 100% used and 0%
  // left instead of a negative rest. Whole numbers carry no decimal, unlike 37.5 and 62.5.
  EXPECT_EQ(rateLimitDetailText(QString(), 37.5, now), used + ": 37.5%\n" + left + ": 62.5%");
  EXPECT_EQ(rateLimitDetailText(QString(), 120, now), used + ": 100%\n" + left + ": 0%");
  EXPECT_EQ(rateLimitDetailText(QStringLiteral("1600000000"), 40, now).split('\n').last(),
            i18n("rate_limit_already_reset"));
  // 1700005400 is 5400 seconds after now, which is 90 minutes. The reset line comes last in the
  // text, so only that line is compared.
  EXPECT_EQ(rateLimitDetailText(QStringLiteral("1700005400"), 40, now).split('\n').last(),
            i18n("rate_limit_resets_in").replace(QStringLiteral("$time$"), formatResetDuration(90 * minute)));

  AgentToolbarItem compact = item(QStringLiteral("ctx"));
  compact.local_action = QStringLiteral("thread_compact");
  compact.percent = 40;
  // With no text of its own the item gets a generated seven-line message. A text sent with the
  // item replaces it whole, and its outer spaces are kept.
  EXPECT_EQ(threadCompactConfirmText(compact).split('\n').size(), 7);
  compact.confirm_text = QStringLiteral(" Own text ");
  EXPECT_EQ(threadCompactConfirmText(compact), QStringLiteral(" Own text "));

  AgentToolbarSnapshot received;
  AgentToolbarItem other = item(QStringLiteral("other"));
  received.items = {compact, other};
  // Compaction is blocked by the flag in the last argument or by another item of the received
  // toolbar that is still loading. The whole snapshot is passed in because the compaction item
  // alone cannot show the second case.
  EXPECT_FALSE(isCompactionBlocked(compact, received, false));
  EXPECT_TRUE(isCompactionBlocked(compact, received, true));
  received.items[1].loading = true;
  EXPECT_TRUE(isCompactionBlocked(compact, received, false));
  // A blocked compaction gives no tap action, and neither does a gauge that has no local action
  // and no description to show.
  EXPECT_EQ(progressTapFor(compact, true, now).kind, ProgressTap::Nothing);
  AgentToolbarItem silent = item(QStringLiteral("p"), {}, QStringLiteral("progress"));
  EXPECT_EQ(progressTapFor(silent, false, now).kind, ProgressTap::Nothing);
}

// ---------------------------------------------------------------- the bar

class ToolbarBarTest : public AgentStateEndToEnd {
 protected:
  // A fatal assertion in the base SetUp only returns from that function, so the check below it
  // stops this one from using objects that were never made. The open chat is set before the bar is
  // built because the bar shows only for the session that is open.
  void SetUp() override {
    AgentStateEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    im_->openChat().setSessionId(session_);
    // The snapshots here are the test's own, not the back end's answers.
    ims().ignoreRequests(QStringLiteral("agent_toolbar_get"));
    // The callbacks stand in for the app around the bar and note what they were asked in the
    // fixture's own fields. They capture this, and the struct is given the fixture's toolbars,
    // queue and client, so the bar must be gone before the fixture is torn down.
    AgentToolbarBarDeps deps{
        .toolbars = agent_->toolbars,
        .queue = agent_->queue,
        .im = *im_,
        .sessionId = session_,
        .audit = [this] { return audit_; },
        .setAuditEnabled = [this](bool on) { audit_.enabled = on; },
        .agentWorking = [] { return false; },
        .sessionsAgentId = [] { return QStringLiteral("agent-1"); },
        .agentNameAndClientType =
            [](const QString&) {
              return std::pair{QStringLiteral("Demo"), QStringLiteral("codex")};
            },
        .isVisitorSession = [] { return false; },
        .closeVisitor = []() -> QCoro::Task<bool> { co_return true; },
        .banVisitor = []() -> QCoro::Task<bool> { co_return true; },
        .insertComposerText = [](const QString&) {},
        .recordSkillUse = [](const QString&) {},
        .browseRemoteFiles = [this] { toasts_ << QStringLiteral("browse remote files"); },
        .confirm = [this](QString title, QString message, QString, bool) -> QCoro::Task<bool> {
          // The prompt is recorded before the answer is given, and answer_ is read at that moment,
          // so a test must set it before the tap that leads to the question.
          asked_ << title + QStringLiteral("|") + message;
          co_return answer_;
        },
        .nowMs = [] { return qint64(0); },
    };
    bar_ = std::make_unique<AgentToolbarBar>(std::move(deps));
    // In Fatal mode a model that breaks Qt's rules, for example by wrong row signals, aborts the
    // run at that point rather than failing a later assertion.
    tester_ = std::make_unique<QAbstractItemModelTester>(&bar_->items(),
                                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  // The order matters: the tester watches the bar's model, and the bar works with objects of the
  // base fixture. Leaving this to the member destructors would be too late, since those run after
  // the base TearDown.
  void TearDown() override {
    tester_.reset();
    bar_.reset();
    AgentStateEndToEnd::TearDown();
  }
  // Hands the snapshot straight to the toolbars, so no link is needed. The revision is the same on
  // every call; the test that shows a second snapshot passes a different toolbar id with it.
  void show(const Json& items, const char* toolbarId = "agent-toolbar:demo:v1") {
    agent_->toolbars.applyAgentToolbarSnapshot(Json{{"session_id", session_.toStdString()},
                                                    {"agent_id", "agent-1"},
                                                    {"toolbar_id", toolbarId},
                                                    {"revision", 3},
                                                    {"visible", true},
                                                    {"items", items}});
  }
  // Rows are looked up by item id at each use because a new snapshot or a partly filled bar
  // changes their positions. The result is -1 when the item has no row.
  int rowOf(const QString& id) {
    for (int i = 0; i < bar_->items().count(); ++i)
      if (bar_->items().rows()[i].item.item_id == id) return i;
    return -1;
  }
  // The item id carries the count: 7 gives "sel7" with options o0 to o6.
  static Json selectWith(int n) {
    Json options = Json::array();
    for (int i = 0; i < n; ++i) options.push_back(Json{{"option_id", "o" + std::to_string(i)}, {"label", "Option"}});
    return Json{{"item_id", "sel" + std::to_string(n)}, {"kind", "select"}, {"options", options}};
  }
  std::unique_ptr<AgentToolbarBar> bar_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
  // Read and changed by the bar through the audit and setAuditEnabled callbacks, so a test can
  // both prepare the state and see what a tap did to it.
  ToolbarAuditState audit_;
  QStringList asked_;
  bool answer_ = true;
};

TEST_F(ToolbarBarTest, SevenOptionsOpenAMenuAndEightASheet) {
  show(Json::array({selectWith(7), selectWith(8)}));
  ASSERT_TRUE(bar_->shown());
  QSignalSpy menu(bar_.get(), &AgentToolbarBar::selectMenuRequested);
  QSignalSpy sheet(bar_.get(), &AgentToolbarBar::selectSheetRequested);
  bar_->tap(rowOf(QStringLiteral("sel7")));
  bar_->tap(rowOf(QStringLiteral("sel8")));
  // The counts are read right after the taps, so the requests must be emitted within tap() itself
  // and not on a later turn of the event loop.
  EXPECT_EQ(menu.count(), 1);
  EXPECT_EQ(sheet.count(), 1);
  EXPECT_EQ(bar_->selectOptions(rowOf(QStringLiteral("sel8"))).size(), 8);
}

TEST_F(ToolbarBarTest, TheBarShowsOnlyTheOpenSessionsVisibleToolbarAndSpinsThePendingItem) {
  EXPECT_FALSE(bar_->shown());
  show(Json::array({Json{{"item_id", "stop"}, {"action_id", "stop_output"}, {"label", "Stop"}},
                    Json{{"item_id", "q"}, {"local_action", "show_queue"}, {"group_id", "g"}}}));
  ASSERT_TRUE(bar_->shown());
  EXPECT_EQ(bar_->items().rows()[rowOf(QStringLiteral("q"))].label, QStringLiteral("0"));
  // Only the queue changes here, yet the toolbar item's label moves from "0" to "1": the bar has
  // to follow the queue without a new toolbar snapshot.
  agent_->queue.applyQueueSnapshot(Json{{"session_id", session_.toStdString()},
                                        {"queued", Json::array({Json{{"event_id", "e"}, {"position", 1}}})}});
  EXPECT_EQ(bar_->items().rows()[rowOf(QStringLiteral("q"))].label, QStringLiteral("1"));
  // The stop item before it has no group, so q opens group "g" and is marked as its start.
  EXPECT_TRUE(bar_->items().rows()[rowOf(QStringLiteral("q"))].groupStart);
  // Another chat opens: no bar.
  im_->openChat().setSessionId(QStringLiteral("elsewhere"));
  EXPECT_FALSE(bar_->shown());
  // Returning to the session must bring the bar back from the snapshot already held, as none is
  // applied again before the taps below.
  im_->openChat().setSessionId(session_);
  connectLink();
  bar_->tap(rowOf(QStringLiteral("stop")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("agent_toolbar_action")).isEmpty(); }, kWaitMs));
  // The row is read only after the request has reached the server, when the item is pending. The
  // spinner and the inactive state come from the bar, not from a changed snapshot.
  const AgentToolbarItemsModel::Row& stop = bar_->items().rows()[rowOf(QStringLiteral("stop"))];
  EXPECT_TRUE(stop.item.loading);
  EXPECT_TRUE(stop.inactive);
  EXPECT_TRUE(asked_.isEmpty());  // no confirmation without both texts
}

TEST_F(ToolbarBarTest, ServerActionsAskWhenTheItemSaysSoAndLocalActionsOpenTheirViews) {
  connectLink();
  show(Json::array({Json{{"item_id", "danger"}, {"confirm_title", "Really?"}, {"confirm_text", "It cannot be undone"}},
                    Json{{"item_id", "q"}, {"local_action", "show_queue"}},
                    Json{{"item_id", "sessions"}, {"local_action", "list_sessions"}},
                    Json{{"item_id", "files"}, {"local_action", "browse_files"}},
                    Json{{"item_id", "rate"},
                         {"kind", "progress"},
                         {"local_action", "get_rate_limits"},
                         {"percent", 40},
                         {"progress_desc", "rate_limit_used"}}}));
  answer_ = false;
  bar_->tap(rowOf(QStringLiteral("danger")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !asked_.isEmpty(); }, kWaitMs));
  EXPECT_EQ(asked_.first(), QStringLiteral("Really?|It cannot be undone"));
  // An absence can only be checked after giving a wrongly sent request time to arrive, hence the
  // short wait after the declined question.
  QTest::qWait(50);
  EXPECT_TRUE(ims().receivedOf(QStringLiteral("agent_toolbar_action")).isEmpty());

  QSignalSpy queueSheet(bar_.get(), &AgentToolbarBar::queueSheetRequested);
  QSignalSpy sessions(bar_.get(), &AgentToolbarBar::sessionsRequested);
  QSignalSpy detail(bar_.get(), &AgentToolbarBar::progressDetailRequested);
  bar_->tap(rowOf(QStringLiteral("q")));
  bar_->tap(rowOf(QStringLiteral("sessions")));
  bar_->tap(rowOf(QStringLiteral("files")));
  bar_->tap(rowOf(QStringLiteral("rate")));
  EXPECT_EQ(queueSheet.count(), 1);
  ASSERT_EQ(sessions.count(), 1);
  // The third argument is the client type, which comes from the agentNameAndClientType callback in
  // SetUp.
  EXPECT_EQ(sessions.first().at(2).toString(), QStringLiteral("codex"));
  // The browse callback writes to toasts_, so this list shows that the files item reached it
  // exactly once.
  EXPECT_EQ(toasts_, QStringList{QStringLiteral("browse remote files")});
  ASSERT_EQ(detail.count(), 1);
  // The item's progress_desc is a translation key, and the detail request carries its translated
  // text.
  EXPECT_EQ(detail.first().at(0).toString(), i18n("rate_limit_used"));
  // Nothing of these went to the server.
  EXPECT_TRUE(ims().receivedOf(QStringLiteral("agent_toolbar_action")).isEmpty());
}

TEST_F(ToolbarBarTest, TheAuditSwitchAsksOnlyToTurnOn) {
  // Auditing is available but off. The toolbar shown next has no items, so the audit switch is the
  // only reason for the bar to appear.
  audit_ = {true, false};
  show(Json::array());
  ASSERT_TRUE(bar_->shown());
  const int row = rowOf(QStringLiteral("conversation_audit_toggle"));
  ASSERT_GE(row, 0);
  answer_ = false;
  bar_->tap(row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked_.size() == 1; }, kWaitMs));
  EXPECT_FALSE(audit_.enabled);
  answer_ = true;
  bar_->tap(row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return audit_.enabled; }, kWaitMs));
  // Turning auditing off goes through without a question: the count stays at two, one for the
  // declined tap and one for the accepted tap.
  bar_->tap(rowOf(QStringLiteral("conversation_audit_toggle")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !audit_.enabled; }, kWaitMs));
  EXPECT_EQ(asked_.size(), 2);
}

TEST_F(ToolbarBarTest, ACompactionAsksFirstAndIsBlockedWhileTheAgentWorks) {
  connectLink();
  show(Json::array({Json{{"item_id", "ctx"},
                         {"kind", "progress"},
                         {"local_action", "thread_compact"},
                         {"center_text", "压缩"},
                         {"percent", 63.2}}}));
  const int row = rowOf(QStringLiteral("ctx"));
  // The centre text gives way to the percentage cut to a whole number, so 63.2 is drawn as "63".
  EXPECT_EQ(bar_->items().rows()[row].ringLabel, QStringLiteral("63"));
  bar_->tap(row);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !ims().receivedOf(QStringLiteral("agent_toolbar_action")).isEmpty(); }, kWaitMs));
  // One question was asked by the time the request arrived. The item brings no title, so the
  // prompt starts with the app's own compaction title.
  ASSERT_EQ(asked_.size(), 1);
  EXPECT_TRUE(asked_.first().startsWith(i18n("chat_toolbar_thread_compact_confirm_title")));
}

// A full toolbar makes its controls a few at a time, one event loop turn
// each, and a snapshot arriving meanwhile is what the bar ends with; the
// model stays consistent throughout (the tester is fatal).
TEST_F(ToolbarBarTest, AFullToolbarArrivesAFewRowsATurnAndEndsAsTheNewestSnapshot) {
  const auto many = [](const char* prefix, int n) {
    Json items = Json::array();
    for (int i = 0; i < n; ++i)
      items.push_back(Json{{"item_id", prefix + std::to_string(i)}, {"action_id", "noop"}, {"label", "Item"}});
    return items;
  };
  show(many("a", AgentToolbarLimits::kItems));
  // The first rows are made within the call that applies the snapshot, so the bar is never empty
  // while it waits for the event loop, but their number is bounded.
  EXPECT_LE(bar_->items().count(), int(AgentToolbarItemsModel::kRowsATurn) + 2);
  QCoreApplication::processEvents();
  // One turn must add rows without finishing: the count lies strictly between one batch and the
  // full limit. That leaves the fill under way when the next snapshot arrives, which is the case
  // this test is after.
  const int afterOneTurn = bar_->items().count();
  EXPECT_GT(afterOneTurn, int(AgentToolbarItemsModel::kRowsATurn));
  EXPECT_LT(afterOneTurn, AgentToolbarLimits::kItems);
  show(many("b", 40), "agent-toolbar:demo:v2");
  // b39 is the last item of the second snapshot, so its row marks the end of the fill. After that
  // no row of the first snapshot may remain, and b0 must be at the very front.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(QStringLiteral("b39")) >= 0; }, kWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(rowOf(QStringLiteral("a0")), -1);
  EXPECT_EQ(rowOf(QStringLiteral("b0")), 0);
  EXPECT_LE(bar_->items().count(), 40 + 2);
}

}  // namespace
