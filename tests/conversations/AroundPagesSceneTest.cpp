// The favourites page, the local search page and the session panel in real
// QML scenes over real controllers: rows a screen reader finds by name, no
// control without a name, no QML warnings, and the first tap doing its job.
// With NOLU_SHOTS_DIR set, the frames are saved there as PNG files.
#include "ConversationListTestFixture.h"
#include "core/CommonViewsTestScene.h"
#include "core/dialogs/DialogService.h"
#include "core/theme/AppTheme.h"
#include "core/theme/Theme.h"
#include "support/KeyboardButtons.h"

#include "SceneWaits.h"
#include "SearchPeopleStandIn.h"
#include "conversations/favorites/FavoritesController.h"
#include "conversations/search/LocalSearchController.h"
#include "conversations/workdir/SessionListPanel.h"
#include "core/Container.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "im/store/Sqlite.h"
#include "sessions/favorites/UserSessionFavoriteService.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

namespace nolu::testing {
namespace {

// An agent's five work sessions in three working directories.
SessionListPanelDeps fiveWorkSessions(SessionPanelMemory& memory) {
  // The deps hold a plain pointer to the caller's memory object, so that object must outlive the
  // panel made from them. The tests declare it before the panel, which makes it the later of the
  // two to be destroyed.
  SessionListPanelDeps deps;
  deps.agentId = "agent";
  deps.memory = &memory;
  // Whole minutes, cut off rather than rounded: 600000 ms gives "10 min", the text the panel test
  // expects in a row's name, while 30000 ms gives "0 min".
  deps.timeLabel = [](qint64 ms) { return QStringLiteral("%1 min").arg(ms / 60000); };
  deps.listBindings = [](QString) -> QCoro::Task<ApiResult<QList<AgentSessionBinding>>> {
    auto b = [](QString chat, QString agent, QString cwd, qint64 at, QString title, QString status) {
      AgentSessionBinding x;
      x.pruviSessionId = chat;
      x.agentSessionId = agent;
      x.cwd = cwd;
      x.updatedAt = at;
      x.title = title;
      x.workerStatus = status;
      return x;
    };
    // Three sessions share the nolu path, one has the notes path and one has an empty path. That
    // makes three distinct directories, matching the three chips one test waits for, and three
    // sessions in the largest, matching the 3 entries the other test waits for once group 0 is
    // selected; the "deleted" one is needed to reach that number.
    co_return ApiResult<QList<AgentSessionBinding>>::success(
        QList<AgentSessionBinding>{b("c1", "ws1", "/home/demo/projects/nolu", 600000, "Fix the build", "busy"),
                                   b("", "ws2", "/home/demo/projects/nolu", 300000, "Refactor the parser", "inactive"),
                                   b("c3", "ws3", "/home/demo/projects/nolu", 120000, "Old experiment", "deleted"),
                                   b("", "ws4", "/home/demo/notes", 60000, "Weekly notes", "inactive"),
                                   b("", "ws5", "", 30000, "Scratch", "inactive")});
  };
  return deps;
}

// Holds one QML scene per test: an engine, a window and, for full pages, a root item. load() puts
// a page into the window, while openSessionPanel() opens a popup over an empty window and leaves
// root_ null, so code shared by both must go through window_ and not through root_.
class AroundScenes : public ConversationListFixture {
 protected:
  void SetUp() override {
    ConversationListFixture::SetUp();
    test::useSceneStyleAndTexts(texts_, qEnvironmentVariable("NOLU_SHOTS_LOCALE", QStringLiteral("en_US")));
  }
  void TearDown() override {
    // The scene comes down from the inside out: the item before the window that shows it, and both
    // before the engine that its bindings run in. The app-wide translations are cleared as well,
    // since texts_ is a member and a pointer to it would dangle once the fixture is gone.
    root_.reset();
    window_.reset();
    engine_.reset();
    Translations::setApp(nullptr);
    ConversationListFixture::TearDown();
  }

  // Returns null on failure instead of stopping the test, because gtest's ASSERT macros work only
  // in functions returning void; callers therefore wrap the call in ASSERT_NE. The controller is
  // not owned here.
  QQuickItem* load(const QString& file, QObject* controller, QSize size) {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/Nolu/Conversations/qml/") + file));
    // The controller goes in as an initial property, so it is set before the page's bindings are
    // first evaluated. Setting it after creation would let them run against a missing controller
    // and log warnings that the tests count as failures.
    root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller)}})));
    EXPECT_NE(root_, nullptr) << component.errorString().toStdString();
    if (!root_) return nullptr;
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    // This sets only the visual parent; root_ still owns the item.
    root_->setParentItem(window_->contentItem());
    // Nothing ties the page's size to the window, so it is set by hand. A test that resizes
    // window_ has to resize root_ too, or the page keeps its old size.
    root_->setSize(QSizeF(size));
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(test::waitForFrame(window_.get()));
    return root_.get();
  }

  // Searches from the window's content item and not from root_, so it also reaches what a popup
  // shows in the window's overlay.
  QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }

  // Checks that the named rows exist with the list item role, then that the whole window has no
  // accessibility faults. Names must match exactly, including the comma a row puts between its
  // parts. Both checks read the same snapshot of the tree, so call this only once the scene has
  // settled.
  void checkAccessible(const QStringList& listItems) {
    test::enableAccessibility();
    const auto nodes = test::accessibleTree(window_.get());
    for (const QString& name : listItems)
      EXPECT_NE(test::findNode(nodes, QAccessible::ListItem, name), nullptr) << name.toStdString();
    const QStringList faults = test::accessibilityFaults(window_.get(), nodes);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
  }

  // The work sessions popup over a 700 px window, open.
  void openSessionPanel(SessionListPanel& panel, std::unique_ptr<QObject>& popup) {
    // The popup is handed back through a reference because ASSERT macros need a void function. A
    // failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well. The caller owns the popup and must release it before TearDown drops the
    // window and the engine.
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(700, 640);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QQmlComponent component(engine_.get(),
                            QUrl(QStringLiteral("qrc:/Nolu/Conversations/qml/SessionListPanelView.qml")));
    // A popup is not an item and cannot be placed in the window like a page; the content item
    // given as its parent tells it which window to open in.
    popup.reset(component.createWithInitialProperties(
        {{QStringLiteral("panel"), QVariant::fromValue<QObject*>(&panel)},
         {QStringLiteral("parent"), QVariant::fromValue<QObject*>(window_->contentItem())}}));
    ASSERT_NE(popup, nullptr) << component.errorString().toStdString();
    QMetaObject::invokeMethod(popup.get(), "open");
    // Qt sets "opened" only when the enter transition has finished, so waiting for it keeps later
    // checks from seeing a half-open popup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
  }

  void saveShot(const QString& name) { test::saveSceneShot(window_.get(), name); }

  // Runs raw SQL on the fixture's store and waits for it to finish. A failure is recorded but ends
  // only this helper; the calling test goes on to its next line.
  void exec(const QString& sql) {
    auto r = QCoro::waitFor(db_.withDatabase<Done>([sql](SqliteDatabase& db) {
      db.exec(sql);
      return Done{};
    }));
    ASSERT_TRUE(r.hasValue());
  }

  test::QmlWarningCapture warnings_;
  Translations texts_;
  SearchPeopleStandIn people_;
  // Declared in this order so that destruction, which runs in reverse, also takes the item first
  // and the engine last, as TearDown does.
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<QQuickItem> root_;
};

TEST_F(AroundScenes, FavoritesPageListsFiltersAndOpens) {
  const QString g = msg().createSession("group", {alice_, bob_}, "Release train");
  const QString p = msg().createSession("private", {alice_, bob_});
  const QString d = msg().createSession("group", {alice_, bob_}, "Design reviews 🎨 with a long name that does not fit");
  UserSessionFavoriteService service([this] { return service_->httpClient(); });
  for (const QString& id : {g, p, d}) ASSERT_TRUE(drive(service.add(id)));
  QList<ChatSessionArguments> opened;
  // findSession finds nothing here, so the names on the page cannot come from that lookup.
  FavoritesDeps deps{
      .service = service,
      .openChat = [&opened](const ChatSessionArguments& a) { opened.append(a); },
      .favoritesChanged = [] {},
      .findSession = [](const QString&) { return std::optional<SessionModel>(); },
  };
  FavoritesController page(std::move(deps));
  drive(page.load());

  ASSERT_NE(load("FavoritesPage.qml", &page, {700, 640}), nullptr);
  // The list may not exist on the first polls, hence the null check before its count is read. The
  // later wait can leave it out, as the list has been found by then.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find("favoritesList") && find("favoritesList")->property("count").toInt() == 3; }));
  checkAccessible({"Release train"});
  saveShot("favorites-700");
  window_->resize(1920, 1080);
  root_->setSize({1920, 1080});
  EXPECT_TRUE(test::waitForFrame(window_.get()));
  saveShot("favorites-1920");

  // Of the three favourites only "Design reviews…" contains the word, and it does so with a
  // capital D, so a count of 1 also shows that the filter ignores case.
  page.setQuery("design");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("favoritesList")->property("count").toInt() == 1; }));
  QQuickItem* list = find("favoritesList");
  // Focus goes to the list and not to a row, so the keys take the path of a keyboard user. One row
  // is left after the filter, so the session opened must be d.
  list->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Down);
  QTest::keyClick(window_.get(), Qt::Key_Return);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].session_id, d);
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(AroundScenes, LocalSearchPageShowsBothGroups) {
  // The word "launch" stands in the title and last message of s1, but only in the last message of
  // s2, whose title is a name. Both messages below contain it too.
  exec(
      "INSERT INTO sessions (session_id, title, type, last_message, updated_at) VALUES "
      "('s1', 'Launch plan', 'group', 'the launch moved to Friday', 10), "
      "('s2', 'Dana', 'private', 'see you at the launch', 5)");
  exec(
      "INSERT INTO messages (msg_id, session_id, content, created_at, msg_type) VALUES "
      "('m1', 's1', 'Is the launch still on for Friday? We need the 50%_off banner ready first.', 30, 1), "
      "('m2', 's2', 'launch checklist attached', 20, 1)");
  QList<ChatSessionArguments> opened;
  LocalSearchDeps deps{
      .db = db_,
      .texts = texts_,
      .people = people_,
      .findSession = [](const QString&) { return std::optional<SessionModel>(); },
      .openChat = [&opened](const ChatSessionArguments& a) { opened.append(a); },
      .openProfile = [](const QVariantMap&, const QVariantMap&) {},
  };
  LocalSearchController page(std::move(deps));
  ASSERT_NE(load("LocalSearchPage.qml", &page, {700, 640}), nullptr);
  ASSERT_NE(find("localSearchMessage"), nullptr);
  // Nothing has been searched yet, so the message item must be showing by itself.
  EXPECT_TRUE(find("localSearchMessage")->isVisible()) << "the start hint";

  QQuickItem* field = find("localSearchField");
  ASSERT_NE(field, nullptr);
  field->forceActiveFocus();
  // The query is typed key by key and sent with Return, so the test covers the way from the field
  // to the controller rather than calling the controller directly.
  for (const char c : std::string("launch")) QTest::keyClick(window_.get(), c);
  QTest::keyClick(window_.get(), Qt::Key_Return);
  // Two waits, one after the other: first the controller must have a finished result, then the
  // view must have taken it over. The count of 6 is more than the four stored rows inserted above,
  // so it is not simply a count of matches in them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.hasResult() && !page.loading(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("localSearchResults")->property("count").toInt() == 6; }));
  EXPECT_TRUE(test::waitForFrame(window_.get()));
  checkAccessible({"Launch plan, the launch moved to Friday"});
  saveShot("local-search-700");
  window_->resize(1920, 1080);
  root_->setSize({1920, 1080});
  EXPECT_TRUE(test::waitForFrame(window_.get()));
  saveShot("local-search-1920");
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
}

TEST_F(AroundScenes, SessionPanelShowsTheSelectedDirectory) {
  SessionPanelMemory memory;
  SessionListPanel panel(fiveWorkSessions(memory));
  panel.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }));
  // The group is picked only after loading has ended, since the groups are built from the bindings
  // that loading brings.
  panel.selectGroup(0);

  std::unique_ptr<QObject> popup;
  ASSERT_NO_FATAL_FAILURE(openSessionPanel(panel, popup));
  EXPECT_TRUE(test::waitForFrame(window_.get()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find("sessionListEntries") && find("sessionListEntries")->property("count").toInt() == 3; }));
  checkAccessible({"Fix the build, 10 min"});
  saveShot("session-panel-700");
  EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
  // Released here while the panel, the window and the engine are still alive. If an ASSERT leaves
  // the test early, the popup still goes before the panel, being declared after it.
  popup.reset();
}

// The work sessions popup dims the page with the app's scrim in the dark
// theme (the style's veil there is a light grey); its directory chips take
// Return as Space, ringed while they hold the keyboard.
TEST_F(AroundScenes, TheWorkSessionsPopupVeilsThePageWithTheScrimAndItsChipsAnswerReturn) {
  // The theme state is shared by the whole process, so Light is set again at the end for the tests
  // that run later.
  AppThemeState::instance().setBrightness(ThemeBrightness::Dark);
  SessionPanelMemory memory;
  SessionListPanel panel(fiveWorkSessions(memory));
  panel.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.loading(); }));
  std::unique_ptr<QObject> popup;
  ASSERT_NO_FATAL_FAILURE(openSessionPanel(panel, popup));
  // The whole list is compared, so a second veil, or one in the style's own colour, fails the
  // check.
  EXPECT_EQ(test::popupVeilColours(window_.get()), QList<QColor>{Theme().scrim()});

  QList<QQuickItem*> chips;
  // The lambda runs again on every poll, so the list is cleared first; otherwise chips from
  // earlier polls would add up. The walk is a std::function because a lambda cannot call itself by
  // name.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    chips.clear();
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if (item->objectName() == QLatin1String("sessionListChip") && item->isVisible()) chips << item;
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(window_->contentItem());
    return chips.size() == 3;
  }));
  // The order of child items need not be the order on screen. Sorting by x in the scene makes a
  // chip's place in this list comparable with the panel's selected index.
  std::sort(chips.begin(), chips.end(),
            [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).x() < b->mapToScene({}).x(); });
  const int before = panel.selectedIndex();
  // Picks a chip that is not the current one: with index 1 selected it takes 2, otherwise 1.
  // Return must therefore change the selection to be noticed.
  QQuickItem* other = chips[before == 1 ? 2 : 1];
  // The reason matters: Qt's controls show keyboard focus for a Tab focus, while a plain
  // forceActiveFocus() would not count as coming from the keyboard.
  other->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_TRUE(test::focusRingShown(other));
  QTest::keyClick(window_.get(), Qt::Key_Return);
  EXPECT_EQ(panel.selectedIndex(), before == 1 ? 2 : 1);
  EXPECT_TRUE(popup->property("opened").toBool());
  // The chips are made again for the choice: the chosen one keeps the keyboard.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The focused item is asked for afresh because the pointer in "other" may belong to a chip
    // that no longer exists.
    QQuickItem* focused = window_->activeFocusItem();
    return focused && focused->objectName() == QLatin1String("sessionListChip") && test::focusRingShown(focused) &&
           focused->property("checked").toBool();
  }));
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  popup.reset();
}

// A title-bar button's tip goes when the dialog it opened covers it, while
// the pointer still rests on it, and stays away under the dialog's scrim;
// Return and Enter press the button as Space does, and go no further.
TEST(TitleBarButtonScene, ReturnPressesItAndItsTipHidesUnderTheDialogItOpens) {
  DialogService& dialogs = DialogService::instance();
  // Key events that a focused item does not accept go on to its parents, so pageReturns counts the
  // presses the button let through. The tooltip object is shared between items, so tipShown also
  // compares the text to be sure the tip is this button's.
  test::ViewScene scene(R"(
import Nolu.Conversations
Item {
    property int pageReturns: 0
    property int presses: 0
    readonly property bool tipShown: add.ToolTip.toolTip.visible && add.ToolTip.toolTip.text === "New chat"
    Keys.onReturnPressed: pageReturns++
    Keys.onEnterPressed: pageReturns++
    TitleBarButton { id: add; objectName: "add"; x: 100; y: 100; label: "New chat"; onActivated: presses++ }
    DialogHost {}
})",
                        QSize(600, 500));
  QQuickItem* root = scene.root();
  ASSERT_NE(root, nullptr);
  QQuickItem* add = scene.find("add");
  // Enter on the number pad arrives with the keypad modifier, so the button must not treat that as
  // a modified key. Three keys give three presses and leave pageReturns at 0.
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                       {Qt::Key_Enter, Qt::KeypadModifier},
                                       {Qt::Key_Space, Qt::NoModifier}})
    test::pressOnFocused(&scene.window(), add, key, modifiers);
  EXPECT_EQ(root->property("presses").toInt(), 3);
  EXPECT_EQ(root->property("pageReturns").toInt(), 0);
  // With Ctrl held, Return is not a press: the count stays at 3 and the key reaches the page,
  // raising pageReturns to 1.
  test::pressOnFocused(&scene.window(), add, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(root->property("presses").toInt(), 3);
  EXPECT_EQ(root->property("pageReturns").toInt(), 1);

  // Focus leaves the button first, so the tip that follows is due to the pointer. The pointer then
  // starts 30 px off the centre in both directions and moves in.
  root->forceActiveFocus();
  const QPoint centre = test::ViewScene::centreOf(add);
  QTest::mouseMove(&scene.window(), centre - QPoint(30, 30));
  QTest::mouseMove(&scene.window(), centre);
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("tipShown").toBool(); }));
  std::optional<bool> answer;
  // Awaits the dialog's answer in a coroutine so the test can go on while the dialog is open. The
  // task is moved into a parameter and so lives in the coroutine's frame, and the answer is
  // declared earlier than the coroutine that writes to it.
  auto waiting = [](QCoro::Task<bool> task, std::optional<bool>& out) -> QCoro::Task<> {
    out = co_await std::move(task);
  }(dialogs.showConfirmDialog("Leave the group?", "Leave"), answer);
  // The pointer has not moved since the tip appeared, so only the dialog can have hidden it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !root->property("tipShown").toBool(); }, 2000));
  QTest::mouseMove(&scene.window(), centre + QPoint(2, 1));
  // Proving that something does not appear needs a fixed wait; polling would pass at once. The
  // small move before it gives the covered button a chance to react to the pointer.
  QTest::qWait(700);
  EXPECT_FALSE(root->property("tipShown").toBool());
  while (dialogs.count() > 0) dialogs.dismiss(dialogs.topDialogId());
}

}  // namespace
}  // namespace nolu::testing
