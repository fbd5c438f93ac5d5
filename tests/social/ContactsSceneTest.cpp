// The contacts tab shown alone over its controller and a friend service
// filled by friend events: rows, search results, the keyboard and the
// screen reader's names.
#include "QuickScene.h"
#include "conversations/view/ConversationViews.h"
#include "core/Clock.h"
#include "core/Container.h"
#include "social/SocialTestNeighbours.h"
#include "social/SocialViews.h"
#include "social/contacts/ContactsController.h"
#include "social/friends/FriendService.h"
#include "support/AccessibleTree.h"
#include "support/CardRowPixels.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>

namespace nolu {
namespace {

// Shows the contacts page in a real window and works it with mouse and key events, with no server
// behind it. SetUp fills the friend service through friend events and places the controller in the
// container; showPage then hands that container to a QML engine, creates the page and waits until
// the window is exposed. Callbacks write each navigation and dialog request into `opened`, which
// the first test reads after every click or key. The second test looks at pixels instead, in a
// frame grabbed while an entry is hovered.
class ContactsScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ConversationViews::staticMetaObject.className(), nullptr);
    // The ids run 100, 101, 102, and each new friend goes to the front, so 102 is the top row. One
    // arg() call fills every %1 in the text: i = 0 gives id 100, user100 and Person 100.
    for (int i = 0; i < 3; ++i) {
      friends.handleFriendEvent(Json::parse(
          QStringLiteral(
              R"({"event":"friend_added","friend":{"user_id":"%1","username":"user%1","nickname":"Person %1"}})")
              .arg(100 + i)
              .toStdString()));
    }
    ContactsDeps deps = neighbours.deps();
    // Route and peer id are joined by a space, so opening the top row is recorded as
    // "/account-info 102".
    deps.navigate = [this](const QString& route, const QVariantMap& args, const QVariantMap&) {
      opened << route + u' ' + args.value(QStringLiteral("peer_id")).toString();
    };
    deps.showAddFriendDialog = [this] { opened << QStringLiteral("addFriendDialog"); };
    // The container takes over ownership; the pointer kept here is only borrowed.
    controller = container.put<ContactsController>(std::make_unique<ContactsController>(friends, clock, deps));
  }

  // The contacts page in a 700 px window, shown.
  void showPage() {
    engine = std::make_unique<QQmlEngine>();
    SocialViews::provide(*engine, container);
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Nolu/Social/qml/ContactsPage.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    // A fatal failure here leaves only showPage, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(700, 720);
    // This sets the visual parent only. The item is still owned by `root`, and the window does not
    // delete it.
    root->setParentItem(window->contentItem());
    root->setSize({700, 720});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  ManualClock clock;
  FrameScheduler frames;
  Container container{frames};
  FriendService friends{clock, test::quietFriendDeps()};
  test::ContactsTestNeighbours neighbours{clock};
  ContactsController* controller = nullptr;
  QStringList opened;
  // Members are destroyed in reverse order: the window, then the page, then the engine, so the
  // page does not outlive the engine its bindings run in.
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(ContactsScene, FriendsShowAsRowsThatOpenTheirProfileByMouseAndKeyboard) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  ASSERT_NO_FATAL_FAILURE(showPage());
  // The rows may appear some time after the page is created, hence the wait; captured QML warnings
  // are printed if none comes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::findItem(root.get(), QStringLiteral("friendRow")) != nullptr; }, 5000))
      << warnings.warnings.join('\n').toStdString();
  test::saveSceneShot(window.get(), QStringLiteral("contacts_scene_700"), 2);
  const auto nodes = test::accessibleTree(window.get());
  EXPECT_EQ(test::accessibilityFaults(window.get(), nodes), QStringList{}) << test::describeTree(nodes).toStdString();

  // By mouse: a row opens its profile.
  QQuickItem* row = test::findItem(root.get(), QStringLiteral("friendRow"));
  // The click position is worked out from the row's place in the scene, so a row still moving
  // could be missed.
  ASSERT_TRUE(test::waitUntilAtRest(row, 5000));
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, row->mapToScene({40, row->height() / 2}).toPoint());
  EXPECT_EQ(opened, QStringList{QStringLiteral("/account-info 102")});

  // By keyboard: from the search field down into the list, then Enter.
  QQuickItem* field = test::findItem(root.get(), QStringLiteral("contactsSearchField"));
  field->forceActiveFocus();
  // The first Down only moves the focus into the list, with the top row, 102, current. The second
  // moves on to 101, which Return then opens.
  QTest::keyClick(window.get(), Qt::Key_Down);
  QQuickItem* list = test::findItem(root.get(), QStringLiteral("home_contacts_scroll"));
  ASSERT_TRUE(list->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Down);
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_EQ(opened.last(), QStringLiteral("/account-info 101"));
  // Tab walks from the list back round to the add-friend button, which
  // opens the dialog with the keyboard too.
  QQuickItem* add = test::findItem(root.get(), QStringLiteral("contactsAddFriendButton"));
  add->forceActiveFocus();
  QTest::keyClick(window.get(), Qt::Key_Space);
  EXPECT_EQ(opened.last(), QStringLiteral("addFriendDialog"));

  window->resize(1920, 1080);
  root->setSize({1920, 1080});
  test::saveSceneShot(window.get(), QStringLiteral("contacts_scene_1920"), 2);
  EXPECT_LE(list->width(), 760) << "the column keeps a readable width on a wide window";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The action card's first and last entries, hovered, round their fill with
// the card and keep it inside the card's border; the middle one stays
// square. Before, each entry's fill covered the border and stood square
// past the card's rounded corners.
TEST_F(ContactsScene, TheActionCardsHoveredEntriesKeepInsideItsRoundedEdge) {
  test::QmlWarningCapture warnings;
  ASSERT_NO_FATAL_FAILURE(showPage());
  // Each case says which ends of the entry's fill must be round: the top for the first entry, the
  // bottom for the last, neither for the middle one.
  struct Case {
    const char* entry;
    bool roundTop;
    bool roundBottom;
  } cases[] = {{"contactsActionAddFriend", true, false},
               {"contactsActionScan", false, false},
               {"contactsActionRequests", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (entry = test::findItem(root.get(), QString::fromLatin1(c.entry))) != nullptr; }, 5000));
    ASSERT_TRUE(test::waitUntilAtRest(entry, 5000));
    // The card is two levels above the entry. If the page's nesting changes, this lookup has to
    // change with it.
    QQuickItem* card = entry->parentItem() ? entry->parentItem()->parentItem() : nullptr;
    ASSERT_NE(card, nullptr);
    // Evaluated in the page's own context, so the expected fill is the one the current theme gives
    // and not a fixed value.
    QQmlExpression fill(qmlContext(root.get()), root.get(), QStringLiteral("Theme.surfaceMuted"));
    // The three reference colours in order: the page behind the card, the hovered fill and the
    // card's border.
    const test::CardRowColours colours{root->property("color").value<QColor>(), fill.evaluate().value<QColor>(),
                                       card->property("border").value<QObject*>()->property("color").value<QColor>()};
    ASSERT_TRUE(colours.fill.isValid());
    QTest::mouseMove(window.get(), entry->mapToScene({entry->width() / 2, entry->height() / 2}).toPoint());
    // The fill shows between the label and the chevron.
    const QPoint inside = entry->mapToScene({entry->width() - 80, 8}).toPoint();
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // A new frame is grabbed at each try until the fill is within a distance of 2 of its
          // colour. `shot` keeps that last frame, so the edges are judged on an image in which the
          // hover fill has arrived.
          shot = window->grabWindow();
          return test::colourDistance(shot.pixelColor(inside), colours.fill) <= 2;
        },
        5000));
    const QPoint topLeft = entry->mapToScene({0, 0}).toPoint();
    // Whole pixels are needed to address the image, so the entry's size is rounded.
    const QRect rect(topLeft, QSize(qRound(entry->width()), qRound(entry->height())));
    EXPECT_EQ(test::cardRowFaults(shot, rect, c.roundTop, c.roundBottom, colours), QStringList());
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
