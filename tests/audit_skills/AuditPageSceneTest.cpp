// The audit page as its QML shows it, over a real page state reading a
// recorded turn from the development back end.
#include "audit_skills/AuditLinkFixture.h"
#include "audit_skills/audit/AuditDetailPageState.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickScene.h"

namespace nolu {
namespace {

class AuditPageScene : public test::AuditLinkFixture {};

TEST_F(AuditPageScene, PageShowsTheTurnAfterTheAgentIsChosen) {
  test::QmlWarningCapture warnings;
  AuditDetailPageState state(*im, clipboard, sessionId, msgId);
  state.loadDetail();
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
  test::showComponent(engine, root, window, QUrl(QStringLiteral("qrc:/Nolu/AuditSkills/qml/AuditDetailPage.qml")),
                      {{QStringLiteral("pageState"), QVariant::fromValue(&state)}}, {900, 800});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.body() == QStringLiteral("selector"); }, kWaitMs));
  state.selectTarget(server->messaging()->agentUserId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.spanModel().count() == 50; }, kWaitMs));
  test::saveSceneShot(window.get(), QStringLiteral("audit-page"), 2);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace nolu
