// The small rules around the composer: the searchable option sheet of the
// agent toolbar, its rate gauge, the quick-bind panel's one-bind-at-a-time
// actions and the long message viewer's copy.
#include "chat/composer/ChatPanelActions.h"
#include "chat/composer/ToolbarSelectRules.h"

#include "support/QtPrinters.h"
#include "support/platform/FakeDesktopServices.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QCoroTimer>
#include <QTest>

namespace nolu {
namespace {

// Checks rules that need neither a scene nor a server: filtering and matching options, the gauge's
// arithmetic, the bind panel's state and the viewer's copy. The helper below reduces a filtered
// list to its ids in order, so one comparison covers both which options stay and their sequence.
// The panel runs on two coroutines given by the test, which share the test's local variables with
// it.
QStringList optionIds(const QList<AgentToolbarOption>& options) {
  QStringList ids;
  for (const auto& o : options) ids << o.option_id;
  return ids;
}

TEST(ComposerPanelRulesTest, TheOptionSheetFiltersByLabelOrIdInAnyCaseAndMarksTheCurrentValue) {
  const QList<AgentToolbarOption> options{{"gpt-fast", "Fast model"}, {"deep", "Deep Thinker"}, {"x1", "Plain", true}};
  EXPECT_EQ(optionIds(filteredToolbarOptions(options, "")), (QStringList{"gpt-fast", "deep", "x1"}));
  EXPECT_EQ(optionIds(filteredToolbarOptions(options, "THINK")), QStringList{"deep"});
  // "gpt" is found only in an id, while "THINK" above is found only in a label.
  EXPECT_EQ(optionIds(filteredToolbarOptions(options, "gpt")), QStringList{"gpt-fast"});
  EXPECT_TRUE(filteredToolbarOptions(options, "zzz").isEmpty());

  // Selection trims and ignores case but needs the whole id or label, so "fast", a part of both,
  // selects nothing.
  EXPECT_TRUE(isSelectedToolbarOption("  DEEP ", options[1]));
  EXPECT_TRUE(isSelectedToolbarOption("fast model", options[0]));
  EXPECT_FALSE(isSelectedToolbarOption("", options[0]));
  EXPECT_FALSE(isSelectedToolbarOption("fast", options[0]));
}

TEST(ComposerPanelRulesTest, TheGaugeShowsTheElapsedShareOfItsWindow) {
  // The window ends at resetAt: for 1000, 1000 and now 750 it began at 0, so 75 % has passed. The
  // last case begins at 4000 and is held at 0 instead of going negative; a zero window gives 0
  // without a division.
  struct Case {
    qint64 resetAt, window, now;
    double percent;
  } cases[] = {
      {1000, 0, 0, 0}, {1000, 1000, 1000, 100}, {1000, 1000, 2000, 100}, {1000, 1000, 750, 75}, {5000, 1000, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(toolbarGaugeElapsedPercent(c.resetAt, c.window, c.now), c.percent) << c.resetAt << " " << c.now;
}

TEST(ComposerPanelRulesTest, QuickBindBindsOneTrimmedPathAtATimeAndIgnoresACancelledBrowse) {
  QStringList bound;
  std::optional<QString> browsed;
  bool holdBind = false;
  bool released = false;
  QuickBindPanelState panel([&]() -> QCoro::Task<std::optional<QString>> { co_return browsed; },
                            [&](QString path) -> QCoro::Task<bool> {
                              bound << path;
                              while (holdBind && !released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                              co_return true;
                            });

  // An empty optional is the cancelled browse; the blank path after it trims to nothing, so
  // neither reaches the bind callback.
  QCoro::waitFor(panel.browseDirectory());
  browsed = QStringLiteral("   ");
  QCoro::waitFor(panel.browseDirectory());
  EXPECT_TRUE(bound.isEmpty());

  browsed = QStringLiteral("  /home/me/work ");
  QCoro::waitFor(panel.browseDirectory());
  EXPECT_EQ(bound, QStringList{"/home/me/work"});
  EXPECT_FALSE(panel.isBinding());

  // While one bind runs, others are ignored.
  holdBind = true;
  // The task runs at once up to the sleep in the callback, so the state is already set when this
  // call returns.
  auto running = panel.bindDirectory(QStringLiteral("/a"));
  EXPECT_TRUE(panel.isBinding());
  EXPECT_EQ(panel.bindingPath(), QStringLiteral("/a"));
  // This returns only because the call is dropped, not queued: the first bind is held until
  // released is set below.
  QCoro::waitFor(panel.bindDirectory(QStringLiteral("/b")));
  browsed = QStringLiteral("/c");
  QCoro::waitFor(panel.browseDirectory());
  released = true;
  QCoro::waitFor(std::move(running));
  EXPECT_EQ(bound, (QStringList{"/home/me/work", "/a"}));
  EXPECT_FALSE(panel.isBinding());
  EXPECT_TRUE(panel.bindingPath().isEmpty());
}

TEST(ComposerPanelRulesTest, TheLongMessageViewerCopiesTheWholeTextAndStaysChecked) {
  test::FakeClipboard clipboard;
  const QString text = QString(QStringLiteral("long line\n")).repeated(500);
  LongMessageViewerState viewer(text, &clipboard);
  EXPECT_FALSE(viewer.copied());
  viewer.copyAll();
  EXPECT_EQ(clipboard.text(), text);
  EXPECT_TRUE(viewer.copied());
  EXPECT_FALSE(LongMessageViewerState::canOpen(QString()));
}

}  // namespace
}  // namespace nolu
