// The in-app banner an approval request raises when it arrives in a session
// that is not on screen.
#include "agent_chat/cards/ApprovalBanner.h"
#include "core/Clock.h"
#include "core/banner_inapp/InAppNotificationService.h"
#include "core/i18n/Translations.h"

#include "QtPrinters.h"
#include "im/SendTestFixture.h"

#include <gtest/gtest.h>

namespace nolu::test {
namespace {

// A markdown link whose parameters are percent-encoded: "rm%20-rf%20build" has to reach the banner
// as "rm -rf build".
const char* kApproval =
    "[Run](nolu://card/exec_approval?approval_id=a1&approval_slug=a1&command=rm%20-rf%20build&host=h"
    "&allowed_decisions=allow-once,deny)";

TEST(ApprovalBannerTest, AnApprovalCardShowsItsCommandAndANewOneReplacesItForSixSeconds) {
  ManualClock clock;
  InAppNotificationService banners(clock);
  // The empty session type is the case that falls back to "private" below.
  ASSERT_TRUE(showApprovalRequestBanner(QLatin1String(kApproval), QStringLiteral("s1"), QString(), &banners));
  EXPECT_EQ(banners.sessionId(), QStringLiteral("s1"));
  EXPECT_EQ(banners.sessionType(), QStringLiteral("private")) << "the default type";
  EXPECT_EQ(banners.title(), i18n("notification_approval_request"));
  EXPECT_EQ(banners.body(), QStringLiteral("rm -rf build"));

  clock.advance(4000);
  ASSERT_TRUE(
      showApprovalRequestBanner(QLatin1String(kApproval), QStringLiteral("s2"), QStringLiteral("group"), &banners));
  // The clock now stands at 8000. The first banner would have ended at 6000; the second was shown
  // at 4000 and lasts until 10000.
  clock.advance(4000);
  EXPECT_EQ(banners.sessionId(), QStringLiteral("s2")) << "the second banner restarted the six seconds";
  // Reaches 10000 exactly, so the banner is gone at six seconds and not only after them.
  clock.advance(2000);
  EXPECT_FALSE(banners.hasBanner());
}

TEST(ApprovalBannerTest, NothingShowsForOtherTextsOrWithoutTheBannerService) {
  ManualClock clock;
  InAppNotificationService banners(clock);
  const char* others[] = {
      "nolu://card/exec_approval?approval_id=a1",  // refused payload: no card
      "nolu://card/exec_status?status=running&summary=x",
      "please see nolu://card/exec_approval",
  };
  // The last text names the card address in a sentence but has no parameters, so it makes no card.
  for (const char* text : others)
    EXPECT_FALSE(showApprovalRequestBanner(QLatin1String(text), QStringLiteral("s1"), QString(), &banners)) << text;
  EXPECT_FALSE(banners.hasBanner());
  // A valid card with a null service: the function reports false and does not use the pointer.
  EXPECT_FALSE(showApprovalRequestBanner(QLatin1String(kApproval), QStringLiteral("s1"), QString(), nullptr));
}

// Over the messaging assembly and the development back end, wired as the app
// wires it: an agent's request in a session not on screen raises the banner,
// a person's card link does not.
class ApprovalBannerEndToEnd : public SendEndToEnd {
 protected:
  // The callback is the join between messaging and banners: it passes content, session and type on
  // and drops the returned bool, so the tests look at banners_ instead.
  void SetUp() override {
    SendEndToEnd::SetUp();
    approvalBanner_ = [this](const QString& content, const QString& sessionId, const QString& sessionType) {
      showApprovalRequestBanner(content, sessionId, sessionType, &banners_);
    };
    startClient();
    msg().setDemoAgentEnabled(false);
    connectLink();
  }
  // Built on the clock of the base fixture, which exists before this member does.
  InAppNotificationService banners_{clock_};
};

TEST_F(ApprovalBannerEndToEnd, AnAgentsRequestInASessionOffScreenRaisesItAndAPersonsLinkDoesNot) {
  const QString ops = msg().createSession("group", {alice_, bob_, msg().agentUserId()}, QStringLiteral("Ops"));
  msg().postMessage(ops, bob_, 1, QLatin1String(kApproval));
  // No banner is expected, so there is no event to wait for, only a fixed time. The person's link
  // goes first: a banner seen later can then only come from the agent's message, which has the
  // same content.
  QTest::qWait(300);
  EXPECT_FALSE(banners_.hasBanner()) << "a person's approval link";

  msg().postMessage(ops, msg().agentUserId(), 2, QLatin1String(kApproval));
  ASSERT_TRUE(QTest::qWaitFor([&] { return banners_.hasBanner(); }, kWaitMs));
  EXPECT_EQ(banners_.sessionId(), ops);
  EXPECT_EQ(banners_.sessionType(), QStringLiteral("group"));
  EXPECT_EQ(banners_.body(), QStringLiteral("rm -rf build"));
}

}  // namespace
}  // namespace nolu::test
