// Where a user starts: the program's own assembly signed in against the
// development back end, a group on the home list, and the server's member
// changes that name no one, so the program asks the group's detail whether
// the user is still a member.
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "auth/login/LoginController.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "im/ImService.h"
#include "shell/ProgramAgainstDevServer.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

constexpr int kMembershipWaitMs = 20'000;

class GroupMembershipProgram : public test::ProgramAgainstDevServer {
 protected:
  // The shown tile of this title; null when it is not listed.
  QQuickItem* tile(QQuickWindow* window, const QString& title) const {
    QList<QQuickItem*> tiles;
    collectVisible(window->contentItem(), QStringLiteral("conversationTile"), tiles);
    for (QQuickItem* t : tiles)
      if (t->property("title").toString() == title) return t;
    return nullptr;
  }
  // Whether a shown item of the window reads this text.
  static bool showsText(QQuickItem* item, const QString& text) {
    if (!item || !item->isVisible()) return false;
    if (item->property("text").toString() == text) return true;
    for (QQuickItem* child : item->childItems())
      if (showsText(child, text)) return true;
    return false;
  }
  QString previewOf(QQuickWindow* window, const QString& title) const {
    QQuickItem* t = tile(window, title);
    return t ? t->property("preview").toString() : QString();
  }
};

TEST_F(GroupMembershipProgram, AMemberRemovedWithoutBeingNamedSeesTheGroupLeaveTheList) {
  dev::DevMessaging& m = *server->messaging();
  const QString alice = server->startUserId();
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString carol = server->addUser(QStringLiteral("carol"), QStringLiteral("carol pass"));
  const QString team = m.createSession(QStringLiteral("group"), {alice, bob, carol}, QStringLiteral("Team"));
  ASSERT_FALSE(team.isEmpty());
  m.postMessage(team, bob, 1, QStringLiteral("Hello from the team"));
  m.setRemovalsNamed(false);

  QQuickWindow* window = showProgram({1280, 720});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kMembershipWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kMembershipWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile(window, QStringLiteral("Team")) != nullptr; }, kMembershipWaitMs));
  // The server's events come over the link.
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.need<ImService>().isAuthenticated(); }, kMembershipWaitMs));

  // Another member goes: the group's detail still answers, the group stays
  // listed, and its chat says that members left.
  m.removeMember(team, carol);
  ASSERT_TRUE(openConversation(window, QStringLiteral("Team"), kMembershipWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(window->contentItem(), i18n("chat_system_member_removed")); },
                              kMembershipWaitMs));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kMembershipWaitMs));
  EXPECT_NE(tile(window, QStringLiteral("Team")), nullptr);

  // Alice goes: the detail refuses her, and the group leaves her list.
  m.removeMember(team, alice);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tile(window, QStringLiteral("Team")) == nullptr; }, kMembershipWaitMs))
      << "still listed with " << previewOf(window, QStringLiteral("Team")).toStdString();
  // Its history is cleared on this device, and the server is told so.
  const auto resetsOf = [&](const QString& sid) {
    int n = 0;
    for (const QByteArray& frame : server->imServer()->receivedOf(QStringLiteral("session_history_reset")))
      if (QString::fromStdString(Json::parse(frame.toStdString())["payload"].value("session_id", std::string())) == sid)
        ++n;
    return n;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return resetsOf(team) == 1; }, kMembershipWaitMs)) << resetsOf(team);
  // And stays gone once the list is read from the server again.
  ASSERT_TRUE(serverRoundTrip());
  QTest::qWait(500);
  EXPECT_EQ(tile(window, QStringLiteral("Team")), nullptr);
}

}  // namespace
}  // namespace nolu
