/*
 * Drives LinkNotices with a hand-moved clock and checks after each step which of its three windows
 * (offline, connecting, resume) is still pending. The runs are data: small builders make the
 * steps, and one loop plays them in order against a fresh object and compares all three windows
 * with the flags the step carries. A second test looks at the moment a window ends, when its
 * stored end must go back to 0 and the change must be signalled. Time moves only through the
 * clock's advance, so limits are checked to the millisecond.
 */
#include "core/Clock.h"
#include "im/link/LinkNotices.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <string>
#include <vector>

using namespace nolu;

namespace {

using S = ImConnectionStage;

// One step of a run: what happens, then which windows are pending.
struct Step {
  // The kind picks the one call the loop makes; stage is read only for Stage and ms only for
  // Advance.
  enum Kind { Stage, FirstConnect, Lifecycle, Advance, SignOut } kind;
  S stage = S::disconnected;
  qint64 ms = 0;
  // These three flags are expectations for the state after the step, not inputs; the default false
  // means that the window must not be pending.
  bool offline = false;
  bool connecting = false;
  bool lifecycle = false;
};

Step stage(S s, bool offline, bool connecting, bool lifecycle = false) {
  return {Step::Stage, s, 0, offline, connecting, lifecycle};
}
Step firstConnect(bool offline, bool connecting) {
  return {Step::FirstConnect, S::disconnected, 0, offline, connecting};
}
Step lifecycle(bool offline, bool connecting) {
  return {Step::Lifecycle, S::disconnected, 0, offline, connecting, true};
}
Step advance(qint64 ms, bool offline, bool connecting, bool lifecycle = false) {
  return {Step::Advance, S::disconnected, ms, offline, connecting, lifecycle};
}
Step signOut(bool offline, bool connecting) { return {Step::SignOut, S::disconnected, 0, offline, connecting}; }

struct NoticeRun {
  std::string name;
  std::vector<Step> steps;
};

TEST(LinkNoticesTest, WindowsFollowTheStagesAndTheClock) {
  // In the first run 5999 ms leaves the window open and 1 more ends it, so the end itself no
  // longer counts as pending. The last run arms again at 3000, which moves the end from 5000 to
  // 8000: 7999 is still inside, 8000 is not.
  const std::vector<NoticeRun> runs = {
      {"the first connect of a run is quiet for 6 s, then the banner may show",
       {firstConnect(false, false), stage(S::connecting, true, false), stage(S::reconnecting, true, false),
        advance(5999, true, false), advance(1, false, false)}},
      {"a first connect that succeeds closes its window; a later drop opens the 5 s one",
       {firstConnect(false, false), stage(S::connecting, true, false), stage(S::authenticating, true, false),
        stage(S::connected, false, false), stage(S::reconnecting, false, true), advance(4999, false, true),
        advance(1, false, false)}},
      {"a link back within the window closes it; connecting keeps it open",
       {firstConnect(false, false), stage(S::connected, false, false), stage(S::disconnected, false, true),
        stage(S::connecting, false, true), stage(S::connected, false, false)}},
      {"a kick ends the first connect and closes both windows",
       {firstConnect(false, false), stage(S::connecting, true, false), stage(S::kicked, false, false)}},
      {"once connected, the connect entries start no new first connect",
       {firstConnect(false, false), stage(S::connected, false, false), firstConnect(false, false),
        stage(S::reconnecting, false, true)}},
      {"after sign-out the next connect is a first one again",
       {firstConnect(false, false), stage(S::connected, false, false), signOut(false, false),
        stage(S::disconnected, false, true), firstConnect(false, true), stage(S::connecting, true, false)}},
      {"the lifecycle window lasts 5 s from its latest arming",
       {lifecycle(false, false), advance(3000, false, false, true), lifecycle(false, false),
        advance(4999, false, false, true), advance(1, false, false, false)}},
  };
  for (const NoticeRun& run : runs) {
    SCOPED_TRACE(run.name);
    // A new clock and object for each run, so that no open window or first-connect mark leaks into
    // the next.
    ManualClock clock;
    LinkNotices notices(clock);
    int i = 0;
    for (const Step& step : run.steps) {
      SCOPED_TRACE("step " + std::to_string(i++));
      switch (step.kind) {
        case Step::Stage:
          notices.onStageChanged(step.stage);
          break;
        case Step::FirstConnect:
          notices.markFirstConnectPending();
          break;
        case Step::Lifecycle:
          notices.armLifecycleNotice();
          break;
        case Step::Advance:
          clock.advance(step.ms);
          break;
        case Step::SignOut:
          notices.resetForSignOut();
          break;
      }
      const LinkNoticeWindows w = notices.windows();
      const qint64 now = clock.nowMs();
      EXPECT_EQ(isNoticePending(w.offlineUntilMs, now), step.offline);
      EXPECT_EQ(isNoticePending(w.connectingUntilMs, now), step.connecting);
      EXPECT_EQ(isNoticePending(w.resumeUntilMs, now), step.lifecycle);
    }
  }
}

TEST(LinkNoticesTest, AWindowThatEndsIsClosedAndAnnounced) {
  ManualClock clock;
  LinkNotices notices(clock);
  QSignalSpy changed(&notices, &LinkNotices::changed);
  notices.markFirstConnectPending();
  notices.onStageChanged(S::connecting);
  EXPECT_EQ(changed.count(), 1);
  notices.onStageChanged(S::reconnecting);  // already open: nothing new
  EXPECT_EQ(changed.count(), 1);
  // The clock has not moved since the window opened, so this lands exactly on its end.
  clock.advance(LinkNotices::kOfflineWindowMs);
  // The timer closed it, so a reader sees no window at all, not a stale end.
  EXPECT_EQ(notices.windows().offlineUntilMs, 0);
  EXPECT_EQ(changed.count(), 2);
}

}  // namespace
