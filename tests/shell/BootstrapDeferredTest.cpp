/*
 * Checks two start-up pieces with hand-driven clock and frames, so every coroutine is either
 * finished or parked at a known point when an expectation runs. The first test gives DeferredStart
 * a plan of recording steps and compares the order they ran in and the log. The second feeds
 * documents to OpenDocumentHook through a fake channel, as the answer to its opening question or
 * as delivered calls. They queue until the navigator is ready, then open singly, because the fake
 * page stays suspended until the test resumes it.
 */
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/bootstrap/OpenDocumentHook.h"
#include "core/platform/NativeChannels.h"
#include "shell/bootstrap/DeferredStart.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace nolu;

namespace {

// The list is captured by reference and the name as a bare pointer, so both must outlive the
// factory. The name is added before the outcome is chosen, so a failing step shows up too.
StepFactory recording(QStringList& ran, const char* name, bool ok) {
  return [&ran, name, ok]() -> QCoro::Task<StepOutcome> {
    ran << QString::fromLatin1(name);
    co_return ok ? StepOutcome::success() : StepOutcome::failure(QStringLiteral("no server"));
  };
}

// The display name derives from the handle: "first" gives "first.md", while an empty handle still
// gives ".md", so only the handle is missing then.
QVariantMap document(const QString& handle, const QByteArray& bytes) {
  return {{QStringLiteral("descriptor"), QVariantMap{{QStringLiteral("handle"), handle},
                                                     {QStringLiteral("displayName"), handle + QStringLiteral(".md")}}},
          {QStringLiteral("bytes"), bytes}};
}

// A platform that answers the initial-document question.
class ChannelsWithInitialDocument : public NativeChannels {
 public:
  QCoro::Task<PlatformResult<QVariant>> invoke(QString channel, QString method, QVariant) override {
    calls << channel + QLatin1Char(' ') + method;
    co_return PlatformResult<QVariant>(QVariant(document(QStringLiteral("first"), "# one")));
  }
  QStringList calls;
};

}  // namespace

TEST(BootstrapDeferredTest, GroupFailuresAreSkippedASequentialFailureEndsTheRun) {
  struct Case {
    const char* name;
    bool deepLinkOk;
    QStringList ran;
    bool completed;
  };
  // Step a fails in both rows, yet b and DeepLinkService still run. In the second row
  // DeepLinkService is the last name, because its failure keeps the two steps after it from
  // starting.
  const Case cases[] = {
      {"all fine", true, {"a", "b", "DeepLinkService", "PushTapHandler", "OssService"}, true},
      {"deep links fail", false, {"a", "b", "DeepLinkService"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    QStringList ran;
    DeferredPlan plan;
    plan.group = {{QStringLiteral("a"), recording(ran, "a", false)}, {QStringLiteral("b"), recording(ran, "b", true)}};
    plan.sequential = {{QStringLiteral("DeepLinkService"), recording(ran, "DeepLinkService", c.deepLinkOk)},
                       {QStringLiteral("PushTapHandler"), recording(ran, "PushTapHandler", true)},
                       {QStringLiteral("OssService"), recording(ran, "OssService", true)}};
    ManualClock clock;
    DeferredStart start(clock);
    auto task = start.run(plan);
    // No step suspends and the clock is not advanced, so the whole plan has to finish inside
    // run().
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(ran, c.ran);
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 Deferred init started")));
    EXPECT_EQ(log.contains(QStringLiteral("✅ Deferred init completed")), c.completed);

    // Once per process: a second run does nothing.
    ran.clear();
    // This holds after the failed row too: a run that ended early still counts as the one run of
    // this object.
    auto again = start.run(plan);
    EXPECT_TRUE(ran.isEmpty());
  }
}

TEST(BootstrapDeferredTest, DocumentsWaitForTheNavigatorAndOpenOneAfterAnother) {
  FrameScheduler frames(FrameScheduler::Mode::Manual);
  bool navigatorReady = false;
  QStringList opened;
  std::vector<std::coroutine_handle<>> open;  // pages the user has not closed yet
  struct PageAwaiter {
    std::vector<std::coroutine_handle<>>* open;
    bool await_ready() const noexcept { return false; }
    // Handing the handle to the test keeps the page open: openPage cannot return until close()
    // resumes it.
    void await_suspend(std::coroutine_handle<> h) { open->push_back(h); }
    void await_resume() const noexcept {}
  };
  ChannelsWithInitialDocument channels;
  OpenDocumentHookDeps c{
      .channels = &channels,
      .frames = frames,
      .navigatorReady = [&] { return navigatorReady; },
      .openPage = [&](QByteArray bytes, TextDocumentDescriptor d) -> QCoro::Task<bool> {
        opened << d.handle() + QLatin1Char('=') + QString::fromUtf8(bytes);
        co_await PageAwaiter{&open};
        co_return true;
      },
  };
  OpenDocumentHook hook(c);

  // The document that started the program arrives before the first route.
  auto armed = hook.arm();
  EXPECT_EQ(channels.calls, QStringList{"pub.zqv.nolu/text_document getInitialDocument"});
  EXPECT_TRUE(channels.hasMethodCallHandler(QString::fromLatin1(NativeChannels::kTextDocument)));
  EXPECT_EQ(hook.pendingCount(), 1);
  EXPECT_TRUE(opened.isEmpty());
  // Changing the flag notifies nobody; the hook reads it again on the pumped frame.
  navigatorReady = true;
  frames.pumpFrame();
  EXPECT_EQ(opened, QStringList{"first=# one"});

  // Two more in quick succession: the next opens when the previous closes.
  channels.deliver(QString::fromLatin1(NativeChannels::kTextDocument), QStringLiteral("documentOpened"),
                   document(QStringLiteral("second"), "2"));
  channels.deliver(QString::fromLatin1(NativeChannels::kTextDocument), QStringLiteral("documentOpened"),
                   document(QStringLiteral("third"), "3"));
  // The first page is still open but no longer counted: pending covers only the documents that
  // wait.
  EXPECT_EQ(hook.pendingCount(), 2);
  auto close = [&open] {
    // Needs at least one open page. The handle leaves the list before it is resumed, since
    // resuming runs the hook on into the next openPage, which adds a new handle to the same list.
    auto h = open.front();
    open.erase(open.begin());
    h.resume();
  };
  close();
  EXPECT_EQ(opened, (QStringList{"first=# one", "second=2"}));
  close();
  EXPECT_EQ(opened.last(), QStringLiteral("third=3"));
  close();
  EXPECT_FALSE(hook.isDraining());

  // Without a handle, of another shape, or another method: ignored.
  channels.deliver(QString::fromLatin1(NativeChannels::kTextDocument), QStringLiteral("documentOpened"),
                   document(QString(), "x"));
  channels.deliver(QString::fromLatin1(NativeChannels::kTextDocument), QStringLiteral("documentOpened"),
                   QVariant(QStringLiteral("not a map")));
  channels.deliver(QString::fromLatin1(NativeChannels::kTextDocument), QStringLiteral("somethingElse"),
                   document(QStringLiteral("fourth"), "4"));
  // The navigator is ready and nothing is draining, so an accepted document would show up here or
  // in the pending count.
  EXPECT_EQ(opened.size(), 3);
  EXPECT_EQ(hook.pendingCount(), 0);
}
