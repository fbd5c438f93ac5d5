// The conversations page in a real QML scene over a list controller with a
// small model: tiles with names a screen reader finds, opening by click and
// by Enter, the menu by keyboard, and a row that slides when it moves to
// the top. With NOLU_SHOTS_DIR set, the frames are saved there as PNG files.
#include "conversations/view/ConversationTileRules.h"
#include "conversations/view/ConversationViews.h"
#include "conversations/view/ListMotion.h"
#include "core/Container.h"
#include "core/FrameScheduler.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/theme/AppTheme.h"
#include "support/AccessibleTree.h"
#include "support/LogCapture.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"
#include "support/QuickScene.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QAbstractListModel>
#include <QDir>
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

namespace nolu {
namespace {

// The rows as the list model gives them to the view.
struct PageSceneRow {
  // seed() fills these fields by position, so their order matters: a field put in the middle would
  // shift the values after it without an error wherever the types convert. New fields belong at
  // the end.
  QString key;
  QString title;
  QString preview;
  QString timeLabel;
  // unread is the full count and badge the part that is shown as a number; a muted row can have 7
  // and 0.
  int unread = 0;
  int badge = 0;
  bool mention = false;
  bool mutedUnread = false;
  bool muted = false;
  bool pinned = false;
  bool group = false;
  bool draft = false;
  bool voiceCall = false;
  bool favorite = false;
  bool visitorGroup = false;
  bool active = false;
};

// A writable list model with the roles the page reads by name. Tests may edit rows freely before
// the page is loaded; after that they go through change(), move() or a begin/end reset pair, since
// the view learns of nothing else and would keep stale tiles.
class PageSceneRows : public QAbstractListModel {
  Q_OBJECT
 public:
  enum {
    // The enum, data() and roleNames() have to be kept in step: a role without a name cannot be
    // reached from QML, and one without a case in data() reads as undefined there.
    Key = Qt::UserRole + 1,
    SessionId,
    SessionIds,
    Title,
    Preview,
    TimeLabel,
    Unread,
    Badge,
    BadgeText,
    Mention,
    MutedUnread,
    Muted,
    Pinned,
    ThreadCount,
    VisitorGroup,
    Visitor,
    Group,
    AvatarColor,
    AvatarUrl,
    Members,
    Draft,
    VoiceCall,
    Active,
    Favorite
  };

  QList<PageSceneRow> rows;

  // A list has no children, so a valid parent has to give 0, as Qt asks of flat models.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    const PageSceneRow& r = rows.at(index.row());
    switch (role) {
      case Key:
        return r.key;
      case SessionId:
        // The session id is what follows the last colon of the key: "private:2:a1" gives "a1" and
        // "session:g1" gives "g1".
        return r.key.section(':', -1);
      case SessionIds:
        return QStringList{r.key.section(':', -1)};
      case Title:
        return r.title;
      case Preview:
        return r.preview;
      case TimeLabel:
        return r.timeLabel;
      case Unread:
        return r.unread;
      case Badge:
        return r.badge;
      case BadgeText:
        // Counts from 1 to 99 are written as they are and 100 or more as "99+", so the seeded 120
        // reads "99+". Below 1 the text is empty.
        return r.badge < 1 ? QString() : r.badge >= 100 ? QStringLiteral("99+") : QString::number(r.badge);
      case Mention:
        return r.mention;
      case MutedUnread:
        return r.mutedUnread;
      case Muted:
        return r.muted;
      case Pinned:
        return r.pinned;
      case ThreadCount:
        // The count stays at 1 for each row, so no row here stands for several sessions by itself;
        // the test of the session sheet sends its sessions with a signal instead.
        return 1;
      case VisitorGroup:
        return r.visitorGroup;
      case Visitor:
        return false;
      case Group:
        return r.group;
      case AvatarColor:
        return QColor(0x4C, 0x6E, 0xF5);
      case AvatarUrl:
        // Without a picture or members a tile falls back to the initial, the item that the test of
        // the marks looks for as avatarInitial.
        return QString();
      case Members:
        return QVariantList();
      case Draft:
        return r.draft;
      case VoiceCall:
        return r.voiceCall;
      case Active:
        return r.active;
      case Favorite:
        return r.favorite;
    }
    // Qt's own roles, such as Qt::DisplayRole, end here and get an invalid QVariant.
    return {};
  }
  QHash<int, QByteArray> roleNames() const override {
    // These strings are the contract with the QML tiles: renaming one breaks the bindings that use
    // it, and the C++ still compiles.
    return {{Key, "key"},
            {SessionId, "sessionId"},
            {SessionIds, "sessionIds"},
            {Title, "title"},
            {Preview, "preview"},
            {TimeLabel, "timeLabel"},
            {Unread, "unreadCount"},
            {Badge, "badgeCount"},
            {BadgeText, "badgeText"},
            {Mention, "hasMention"},
            {MutedUnread, "hasMutedUnread"},
            {Muted, "isMuted"},
            {Pinned, "isPinned"},
            {ThreadCount, "threadCount"},
            {VisitorGroup, "isVisitorGroup"},
            {Visitor, "isVisitor"},
            {Group, "isGroup"},
            {AvatarColor, "avatarColor"},
            {AvatarUrl, "avatarUrl"},
            {Members, "members"},
            {Draft, "hasDraft"},
            {VoiceCall, "hasVoiceCall"},
            {Active, "isActive"},
            {Favorite, "isFavorite"}};
  }
  // Gives QML one row as a map from role name to value, as ListModel.get() does. It walks
  // roleNames(), so a new role turns up here without a change.
  Q_INVOKABLE QVariantMap get(int index) const {
    QVariantMap map;
    const auto names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
      map.insert(QString::fromUtf8(it.value()), data(this->index(index), it.key()));
    return map;
  }
  // Compares whole keys and returns the first match, or -1 when the key is not in the list.
  Q_INVOKABLE int indexOfKey(const QString& key) const {
    for (int i = 0; i < rows.size(); ++i)
      if (rows.at(i).key == key) return i;
    return -1;
  }
  // Changes row `row` in place, as the list's model tells a row's change.
  void change(int row, const std::function<void(PageSceneRow&)>& edit) {
    // The edit comes before the signal because the view reads the new values while handling it. No
    // roles are named, which by Qt's rule means that any of them may have changed.
    edit(rows[row]);
    Q_EMIT dataChanged(index(row), index(row));
  }
  using QAbstractListModel::beginResetModel;
  using QAbstractListModel::endResetModel;
  void move(int from, int to) {
    // Qt wants the row before which the moved one is to land, counted before the move, while
    // QList::move takes the final index. Moving 5 to 0 passes 0; moving 0 to 2 passes 3. from and
    // to must differ, as beginMoveRows refuses a move onto itself.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rows.move(from, to);
    endMoveRows();
  }
};

// What the page asks of the list controller.
class PageSceneController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* model READ model CONSTANT)
  Q_PROPERTY(QString searchQuery MEMBER searchQuery NOTIFY searchQueryChanged)
  Q_PROPERTY(bool hasSessions MEMBER hasSessions CONSTANT)
  Q_PROPERTY(int favoritesRevision MEMBER favoritesRevision CONSTANT)
 public:
  // The model is a plain member and dies with the controller, so the controller has to outlive the
  // page that shows it.
  PageSceneRows rows;
  // Writing through the property emits searchQueryChanged when the value changes; assigning this
  // member from C++ does not.
  QString searchQuery;
  // Stays true when a test clears the rows, so the page can tell a list with nothing to show from
  // an account without conversations.
  bool hasSessions = true;
  int favoritesRevision = 0;
  // Calls are recorded in order and tests compare the whole list, so a call too many fails just
  // like a missing one.
  QList<int> opened;
  QList<int> profiles;
  QStringList actions;
  QStringList openedSessions;
  QStringList newSessions;
  QStringList profileKeys;

  QObject* model() { return &rows; }
  Q_INVOKABLE void openRow(int index) { opened << index; }
  Q_INVOKABLE void openProfile(int index) { profiles << index; }
  Q_INVOKABLE bool isFavorite(const QString&) const { return false; }
  // Recorded as key, space, action, for example "private:2:a1 pin".
  Q_INVOKABLE void runRowAction(const QString& key, const QString& action) { actions << key + u' ' + action; }
  // Keys of single peers qualify; "session:" and "visitor:" keys do not.
  Q_INVOKABLE bool canStartNewSessionForKey(const QString& key) const { return key.startsWith("private:"); }
  Q_INVOKABLE void startNewSessionForKey(const QString& key) { newSessions << key; }
  Q_INVOKABLE void openProfileOfKey(const QString& key) { profileKeys << key; }
  Q_INVOKABLE void openSessionOfRow(int index, const QString& sessionId) {
    // Recorded as row index, space, session id, so "5 s2" is session s2 of row 5.
    openedSessions << QString::number(index) + u' ' + sessionId;
  }

 Q_SIGNALS:
  void searchQueryChanged();
  // This class never emits it; a test does, in place of a controller that finds several sessions
  // behind a row.
  void sessionChooserRequested(const QString& key, const QVariantList& sessions);
};

// Builds the page over the recording controller. SetUp() prepares the container, texts and rows
// but no scene, so a test can still change the locale or the rows before it calls load(), which
// makes the engine, the page and the window.
class ConversationsPageScene : public ::testing::Test {
 protected:
  void SetUp() override {
    Container::setApp(&container);
    test::useSceneStyleAndTexts(texts);
    // fake owns the object and controller is a plain pointer to it for the tests. The pointer is
    // taken first because ownership is moved away at the end, after seed() has used it.
    auto owned = std::make_unique<PageSceneController>();
    controller = owned.get();
    seed();
    fake = std::move(owned);
  }
  void TearDown() override {
    // The page goes first, while the window, the engine and the controller its bindings read still
    // exist. The controller follows only after the engine, so no QML is left to look at it.
    root.reset();
    window.reset();
    engine.reset();
    fake.reset();
    container.reset();
    // The app-wide pointer refers to a member of this fixture and must be cleared before the
    // member is destroyed, or the next user would follow a dangling pointer.
    Container::setApp(nullptr);
    Translations::setApp(nullptr);
  }

  void seed() {
    // Tests rely on these positions: 0 is the pinned agent, 4 is Dana, 5 the code reviewer and 6
    // Eli. A row added in front shifts the indexes they expect from openRow and move().
    auto& r = controller->rows.rows;
    r << PageSceneRow{"private:2:a1",
                      "Research assistant",
                      "Here is the summary you asked for",
                      "09:41",
                      3,
                      3,
                      false,
                      false,
                      false,
                      true};
    r << PageSceneRow{"session:g1",
                      "Weekend hiking club 🏔️ with a very long name that never ends on a narrow window",
                      "@you are you coming on Saturday?",
                      "Mon",
                      1,
                      1,
                      true,
                      false,
                      false,
                      false,
                      true};
    r << PageSceneRow{"private:1:u2", "林小雨", "好的，明天见", "Sun", 0, 0, false, false, false, false, false, true};
    // Muted with 7 unread and badge 0: the messages count as muted unread and no number is called
    // for.
    r << PageSceneRow{"session:g2", "Release train", "Build 42 is green", "12/01", 7, 0, false, true, true, false,
                      true};
    r << PageSceneRow{"private:1:u3", "Dana", "See you", "11/30"};
    // favorite lies behind draft and voiceCall in the struct, so it is set by name instead of
    // spelling out the defaults before it.
    r.last().favorite = true;
    r << PageSceneRow{"private:2:a2", "Code reviewer 🤖", "Two comments on the diff", "11/29", 120, 120};
    // Eli has every flag and count at its default, which is why the tests of marks and looks
    // switch states on and off on this row.
    r << PageSceneRow{"private:1:u4", "Eli", "👍", "11/20"};
  }

  // A failed ASSERT in here returns from load() alone, not from the test, so callers check
  // HasFatalFailure() before they touch the scene.
  void load(QSize size) {
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    // Has to come before the page is created, because the page's first bindings run during
    // creation.
    ConversationViews::provide(*engine, container, texts);
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Nolu/Conversations/qml/ConversationsPage.qml")));
    // The controller is passed as an initial property so that it is set before the bindings are
    // first evaluated; set afterwards, they would first run against null. If the root is not an
    // item the cast gives null, which the next line reports.
    root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(controller)}})));
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    // This sets the visual parent only. The window does not own the page, so root still has to be
    // released on its own.
    root->setParentItem(window->contentItem());
    // An item placed by hand does not follow the window's size, so it gets the same size
    // explicitly.
    root->setSize(QSizeF(size));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Tests click at positions read from the items, so they wait until the window is exposed and a
    // frame has been drawn.
    ASSERT_TRUE(test::waitForFrame(window.get()));
  }

  // Searches below the page itself. Popups hang elsewhere in the window and are reached with
  // findShown().
  QList<QQuickItem*> findAll(const QString& name) const {
    QList<QQuickItem*> out;
    collect(root.get(), name, out);
    return out;
  }
  QQuickItem* find(const QString& name) const {
    const auto all = findAll(name);
    return all.isEmpty() ? nullptr : all.first();
  }
  // An item anywhere in the window, popups included.
  QQuickItem* findShown(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out.isEmpty() ? nullptr : out.first();
  }
  // The menu of that name once it has opened, or none within two seconds.
  QObject* openedMenu(const char* name) const {
    // A Qt Quick popup is a QObject and not an item, so it is looked up among the object children;
    // collect() would miss it. "opened" turns true when the opening transition is over, which
    // makes positions and focus final.
    QObject* menu = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
          menu = root->findChild<QObject*>(name);
          return menu && menu->property("opened").toBool();
        },
        2'000);
    // After a timeout menu may point to a menu that exists but never opened, so the result of the
    // wait decides.
    return opened ? menu : nullptr;
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item) return;
    // Walks the visual tree depth first, a parent before its children, since tiles made by a view
    // are its visual children. Hidden items are collected as well; callers that care ask
    // isVisible().
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  // Finds only tiles the view has made so far, hence the waits for the tile count before it is
  // called. Gives null when no tile has the title.
  QQuickItem* tileTitled(const QString& title) const {
    for (QQuickItem* tile : findAll(QStringLiteral("conversationTile")))
      if (tile->property("title").toString() == title) return tile;
    return nullptr;
  }

  void saveShot(const QString& name) { test::saveSceneShot(window.get(), name); }

  // Members are destroyed from the bottom up: page, window, engine, controller, the same order as
  // in TearDown(). The capture comes first in the list so that it is there before any QML runs and
  // goes last.
  test::QmlWarningCapture warnings;
  Container container{FrameScheduler::app()};
  Translations texts;
  PageSceneController* controller = nullptr;
  std::unique_ptr<PageSceneController> fake;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QQuickItem> root;
};

TEST_F(ConversationsPageScene, ShowsNamedTilesAndOpensOneByClickAndByEnter) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* list = find("conversationList");
  ASSERT_NE(list, nullptr);
  // Seven is the number of seeded rows. The view makes its tiles in its own time, and a lookup by
  // title before that could come back empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  QQuickItem* dana = tileTitled("Dana");
  ASSERT_NE(dana, nullptr);
  // Every tile is in the accessible tree by its title; nothing shown lacks a name.
  test::enableAccessibility();
  const auto nodes = test::accessibleTree(window.get());
  EXPECT_NE(test::findNode(nodes, QAccessible::ListItem, "Dana"), nullptr);
  EXPECT_NE(test::findNode(nodes, QAccessible::ListItem, QStringLiteral("林小雨")), nullptr);
  const QStringList faults = test::accessibilityFaults(window.get(), nodes);
  EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
  saveShot("page-1280-en");

  QTest::mouseClick(window.get(), Qt::LeftButton, {},
                    dana->mapToScene({dana->width() / 2, dana->height() / 2}).toPoint());
  // Dana is the fifth seeded row, index 4.
  EXPECT_EQ(controller->opened, QList<int>{4});

  list->forceActiveFocus();
  // The click left row 4 current, so Down goes to 5 and Return opens it. Had the click not moved
  // the current row, a different index would be recorded.
  QTest::keyClick(window.get(), Qt::Key_Down);
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_EQ(controller->opened, (QList<int>{4, 5}));
  // Any QML warning raised since the fixture was built fails the test, which catches broken
  // bindings that leave the picture intact.
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ConversationsPageScene, ShiftF10OpensTheRowMenuAndAnEntryActsOnTheRowByKey) {
  load({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* list = find("conversationList");
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus();
  // Shift+F10 is the usual keyboard shortcut for a context menu. Nothing was clicked before, so it
  // acts on the list's first row.
  QTest::keyClick(window.get(), Qt::Key_F10, Qt::ShiftModifier);
  QObject* menu = openedMenu("conversationRowMenu");
  ASSERT_NE(menu, nullptr);
  // The first row, an agent's, is pinned with unread messages; it also
  // offers the agent's work sessions (before delete).
  const QVariantList entries = menu->property("entries").toList();
  ASSERT_EQ(entries.size(), 6);
  EXPECT_EQ(entries.at(0).toMap().value("textKey"), "conversations_unpin");
  EXPECT_EQ(entries.at(1).toMap().value("textKey"), "conversations_mark_read");
  EXPECT_EQ(entries.at(4).toMap().value("action"), "workSessions");
  EXPECT_EQ(entries.at(5).toMap().value("action"), "delete");
  saveShot("menu-700-en");
  // The signal is declared in QML and has no C++ member to point to, so the spy needs the string
  // form with the exact parameter types.
  QSignalSpy chosen(menu, SIGNAL(chosen(QString, QString)));
  // No arrow key is pressed first: Return takes the entry the menu starts on. Its action is "pin"
  // although the text offers to unpin, as one action name serves both directions.
  QTest::keyClick(window.get(), Qt::Key_Return);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), "private:2:a1");
  EXPECT_EQ(chosen.at(0).at(1).toString(), "pin");
  // The key and not the row index reaches the controller, so the action still meets the right
  // conversation if the rows move while the menu is open.
  EXPECT_EQ(controller->actions, QStringList{"private:2:a1 pin"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// On the desktop the row menu is a menu: a right-click opens it at the
// pointer without opening the row, the keyboard is inside it at once, and a
// click on an entry acts on that row only, never on the row under the menu.
TEST_F(ConversationsPageScene, RightClickOpensTheRowMenuAtThePointerAndItsClicksStayInIt) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  QQuickItem* dana = tileTitled("Dana");
  ASSERT_NE(dana, nullptr);
  // The point is kept for the later right-clicks as well; the rows do not move in this test, so it
  // stays on Dana's tile.
  const QPoint at = dana->mapToScene({dana->width() / 3, dana->height() / 2}).toPoint();
  QTest::mouseClick(window.get(), Qt::RightButton, {}, at);
  QObject* menu = openedMenu("conversationRowMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(controller->opened.isEmpty());
  // The same menu object can show as a menu or as a bottom sheet, and asMenu tells which one
  // opened.
  EXPECT_TRUE(menu->property("asMenu").toBool());
  auto* popupItem = qvariant_cast<QQuickItem*>(menu->property("contentItem"));
  ASSERT_NE(popupItem, nullptr);
  const QPointF topLeft = popupItem->mapToScene({0, 0});
  // The content item starts inside the popup's padding, so its corner lies near the pointer and
  // not exactly on it; 12 is the slack allowed.
  EXPECT_NEAR(topLeft.x(), at.x(), 12);
  EXPECT_NEAR(topLeft.y(), at.y(), 12);
  QQuickItem* entries = findShown("rowMenuEntries");
  ASSERT_NE(entries, nullptr);
  // Without the focus in the menu, the Down and Return sent below would drive the list behind it.
  EXPECT_TRUE(entries->hasActiveFocus());
  saveShot("row-context-menu-1280-en");
  {
    // Named for a screen reader, as every scroll bar and entry of the page,
    // and read as a menu with its entries right inside it.
    test::enableAccessibility();
    const auto nodes = test::accessibleTree(window.get());
    EXPECT_EQ(test::accessibilityFaults(window.get(), nodes), QStringList{}) << test::describeTree(nodes).toStdString();
    const test::AccessibleNode* popup = test::findNode(nodes, QAccessible::PopupMenu, "Dana");
    ASSERT_NE(popup, nullptr) << test::describeTree(nodes).toStdString();
    QStringList items;
    // The nodes stand parent before child, each with its depth, so the ones after the popup that
    // lie deeper are its descendants; the first one that is not deeper ends the walk. The number
    // written is the depth below the popup, and an extra layer between would turn "1 MenuItem"
    // into "2 MenuItem".
    for (auto it = nodes.begin() + (popup - nodes.data()) + 1; it != nodes.end() && it->depth > popup->depth; ++it)
      items << QString::number(it->depth - popup->depth) + u' ' + test::describe(*it).section(u' ', 0, 0);
    // Five entries, because Dana is a person and the entry for work sessions is for agents.
    EXPECT_EQ(items, QStringList(5, QStringLiteral("1 MenuItem"))) << test::describeTree(nodes).toStdString();
  }

  // Down then Enter: the second entry (Dana has nothing unread: mark unread).
  QTest::keyClick(window.get(), Qt::Key_Down);
  QTest::keyClick(window.get(), Qt::Key_Return);
  // The action is called "read" in both directions, also where the entry's text offers to mark the
  // row unread.
  EXPECT_EQ(controller->actions, QStringList{"private:1:u3 read"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));

  // A click on "Pin" pins that row and opens nothing, whatever lies below.
  QTest::mouseClick(window.get(), Qt::RightButton, {}, at);
  ASSERT_NE(openedMenu("conversationRowMenu"), nullptr);
  // Entries are named "rowMenu_" and their action, and live in the popup, so they are looked up
  // from the window's content.
  QQuickItem* pin = findShown("rowMenu_pin");
  ASSERT_NE(pin, nullptr);
  const QPoint pinAt = pin->mapToScene({pin->width() / 2, pin->height() / 2}).toPoint();
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, pinAt);
  EXPECT_EQ(controller->actions, (QStringList{"private:1:u3 read", "private:1:u3 pin"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
  // Turns the event loop a little longer, so that an opening set off late by the click would still
  // be recorded before the check.
  QTest::qWait(50);
  EXPECT_TRUE(controller->opened.isEmpty()) << "row " << controller->opened.value(0) << " opened under the menu";

  // A click outside closes the menu and is not a click on a row.
  QTest::mouseClick(window.get(), Qt::RightButton, {}, at);
  ASSERT_NE(openedMenu("conversationRowMenu"), nullptr);
  QQuickItem* eli = tileTitled("Eli");
  ASSERT_NE(eli, nullptr);
  // Near the right edge of Eli's tile, away from the menu, which opened a third of the way into
  // Dana's.
  QTest::mouseClick(window.get(), Qt::LeftButton, {},
                    eli->mapToScene({eli->width() - 20, eli->height() / 2}).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
  EXPECT_TRUE(controller->opened.isEmpty());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A menu opened near the window's edge keeps the window's margin: the row
// menu wherever the pointer is, the add menu under its button at the right.
TEST_F(ConversationsPageScene, MenusOpenedNearTheWindowsEdgeKeepItsMargin) {
  load({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  const qreal margin = 8;
  const auto expectInside = [&](QObject* menu, const char* what) {
    // The content item's parent is the popup's whole frame with its padding; measuring the content
    // alone would let the frame reach into the margin.
    auto* item = qvariant_cast<QQuickItem*>(menu->property("contentItem"))->parentItem();
    const QRectF r(item->mapToScene({0, 0}), item->size());
    EXPECT_GE(r.left(), margin) << what;
    EXPECT_LE(r.right(), window->width() - margin) << what;
    EXPECT_GE(r.top(), margin) << what;
    EXPECT_LE(r.bottom(), window->height() - margin) << what;
  };
  QQuickItem* eli = tileTitled("Eli");
  ASSERT_NE(eli, nullptr);
  // Eli is the last row, so the menu is opened as low as the list goes and the bottom margin is
  // tried as well.
  const qreal y = eli->mapToScene({0, eli->height() / 2}).y();
  // Where the menu (240 wide) would end at the edge, just short of it, at it.
  for (const qreal x : {window->width() - 240.0, window->width() - 244.0, window->width() - 2.0}) {
    // In the 700 wide window the menu would end at 700 from x = 460 and at 696 from x = 456, both
    // past the limit of 692; from x = 698 just 2 of it would fit. Each time it has to be moved
    // left.
    SCOPED_TRACE(x);
    QTest::mouseClick(window.get(), Qt::RightButton, {}, QPointF(x, y).toPoint());
    QObject* menu = openedMenu("conversationRowMenu");
    ASSERT_NE(menu, nullptr);
    expectInside(menu, "row menu");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // The next right-click has to find the menu fully closed, or it would count as a click outside
    // that closes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
  }
  QQuickItem* add = findShown("addMenuButton");
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, add->mapToScene({add->width() / 2, add->height() / 2}).toPoint());
  QObject* addMenu = openedMenu("addMenu");
  ASSERT_NE(addMenu, nullptr);
  expectInside(addMenu, "add menu");
  saveShot("add-menu-700-en");
}

// The bottom sheet (a long press) takes its clicks too: its entries lie
// over other rows of the list.
TEST_F(ConversationsPageScene, AClickOnTheSheetDoesNotReachTheRowUnderIt) {
  load({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  QQuickItem* first = tileTitled("Research assistant");
  ASSERT_NE(first, nullptr);
  const QPoint at = first->mapToScene({first->width() / 2, first->height() / 2}).toPoint();
  QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
  // The button stays down while this wait runs the event loop, and that is what lets the press
  // grow into a long press.
  QObject* menu = openedMenu("conversationRowMenu");
  // Released before the ASSERT on the menu, so that a failure does not leave the button held down.
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->property("asMenu").toBool());
  EXPECT_TRUE(controller->opened.isEmpty())
      << "the release after the long press opened row " << controller->opened.value(0);
  for (const char* name : {"rowMenu_mute", "rowMenu_pin"}) {
    QQuickItem* entry = findShown(name);
    ASSERT_NE(entry, nullptr) << name;
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      entry->mapToScene({entry->width() / 2, entry->height() / 2}).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
    QTest::qWait(50);
    // The first entry closed the sheet, so it is opened again by another long press for the
    // second; after the last entry nothing needs it.
    if (std::string(name) == "rowMenu_mute") {
      QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
      ASSERT_NE(openedMenu("conversationRowMenu"), nullptr);
      QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    }
  }
  // Both entries lie over other rows, and still both actions name the row that was pressed, in the
  // order of the clicks.
  EXPECT_EQ(controller->actions, (QStringList{"private:2:a1 mute", "private:2:a1 pin"}));
  EXPECT_TRUE(controller->opened.isEmpty()) << "rows opened under the sheet: " << controller->opened.size();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The add menu lists its three actions; none can run in this client yet,
// and each says so instead of doing nothing silently.
TEST_F(ConversationsPageScene, TheAddMenuOpensFromItsButtonAndSaysWhatIsNotAvailableYet) {
  load({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* button = find("addMenuButton");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(window.get(), Qt::LeftButton, {},
                    button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
  QObject* menu = openedMenu("addMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->property("count").toInt(), 3);
  QSignalSpy chosen(menu, SIGNAL(chosen(QString)));
  const QString notYet = texts.text(QStringLiteral("conversations_not_available_yet"));
  for (int i = 0; i < 3; ++i) {
    QQuickItem* item = nullptr;
    // itemAt() belongs to the QML menu and is called by name, so the argument and return types
    // given here must match its signature.
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i)));
    ASSERT_NE(item, nullptr);
    // The entry is disabled and says why in a label of its own, found inside the item because each
    // entry has one of the same name.
    EXPECT_FALSE(item->isEnabled()) << i;
    QList<QQuickItem*> labels;
    collect(item, QStringLiteral("addMenuNotAvailable"), labels);
    ASSERT_EQ(labels.size(), 1) << i;
    EXPECT_TRUE(labels.first()->isVisible());
    EXPECT_EQ(labels.first()->property("text").toString(), notYet);
  }
  // Waits for the end of the fade, so that the saved frame shows the menu at full strength.
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opacity").toDouble() == 1.0; }, 2'000));
  saveShot("add-menu-700-en");
  {
    // Named for a screen reader, as every scroll bar and entry of the page.
    test::enableAccessibility();
    const auto nodes = test::accessibleTree(window.get());
    EXPECT_EQ(test::accessibilityFaults(window.get(), nodes), QStringList{}) << test::describeTree(nodes).toStdString();
    EXPECT_NE(test::findNode(nodes, QAccessible::PopupMenu, texts.text(QStringLiteral("a11y_conversations_add_menu"))),
              nullptr)
        << test::describeTree(nodes).toStdString();
  }
  QQuickItem* addFriend = nullptr;
  ASSERT_TRUE(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, addFriend), Q_ARG(int, 1)));
  QTest::mouseClick(window.get(), Qt::LeftButton, {},
                    addFriend->mapToScene({addFriend->width() / 2, addFriend->height() / 2}).toPoint());
  QTest::qWait(50);
  // Index 1 is a disabled entry: the click reaches it but must not be passed on as a choice.
  EXPECT_EQ(chosen.count(), 0);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The title bar's buttons are plain items, not Controls, and the clear
// button is made with the first query: both still answer to Tab, Space, the
// pointer and a screen reader as buttons do.
TEST_F(ConversationsPageScene, TheBarButtonsAndTheClearButtonWorkByKeyPointerAndScreenReader) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* favorites = find("favoritesButton");
  QQuickItem* add = find("addMenuButton");
  QQuickItem* field = find("conversationSearchField");
  ASSERT_TRUE(favorites && add && field);
  test::enableAccessibility();
  const auto nodes = test::accessibleTree(window.get());
  EXPECT_NE(test::findNode(nodes, QAccessible::Button, texts.text(QStringLiteral("favorites_title"))), nullptr);
  EXPECT_NE(test::findNode(nodes, QAccessible::Button, texts.text(QStringLiteral("a11y_conversations_add_menu"))),
            nullptr);

  // Focus from the keyboard shows; Tab goes on from one button to the next,
  // then to the search field; Space on the add button opens its menu.
  favorites->forceActiveFocus(Qt::TabFocusReason);
  // visualFocus depends on how the focus came: by Tab it is shown, by the mouse press further down
  // it is not.
  EXPECT_TRUE(favorites->property("visualFocus").toBool());
  QTest::keyClick(window.get(), Qt::Key_Tab);
  EXPECT_TRUE(add->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Tab);
  EXPECT_TRUE(field->hasActiveFocus());
  // Goes back one stop, which checks the order in reverse and puts the focus on the button that
  // Space is to press.
  QTest::keyClick(window.get(), Qt::Key_Backtab);
  ASSERT_TRUE(add->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Space);
  QObject* menu = openedMenu("addMenu");
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
  // A press takes the focus without showing it; released off the button,
  // it does nothing (this button would open the favourites page).
  QSignalSpy activated(favorites, SIGNAL(activated()));
  QTest::mousePress(window.get(), Qt::LeftButton, {},
                    favorites->mapToScene({favorites->width() / 2, favorites->height() / 2}).toPoint());
  EXPECT_TRUE(favorites->hasActiveFocus());
  EXPECT_FALSE(favorites->property("visualFocus").toBool());
  // Three heights below the button's top is well outside it, so press and release do not make a
  // click.
  QTest::mouseRelease(window.get(), Qt::LeftButton, {},
                      favorites->mapToScene({favorites->width() / 2, favorites->height() * 3}).toPoint());
  EXPECT_EQ(activated.count(), 0);

  // No clear button until there is a query; then it shows at once, after
  // the field in the tab order, and a click clears the query.
  EXPECT_EQ(find("conversationSearchClear"), nullptr);
  field->forceActiveFocus();
  QTest::keyClick(window.get(), 'r');
  QTest::keyClick(window.get(), 'e');
  EXPECT_EQ(controller->searchQuery, QStringLiteral("re"));
  // Looked up without a wait: the button has to exist as soon as the query stops being empty.
  QQuickItem* clear = find("conversationSearchClear");
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(clear->isVisible());
  // The field's right edge may touch the button's left edge but not pass it, so typed text never
  // runs under the button.
  EXPECT_LE(field->mapToScene({field->width(), 0}).x(), clear->mapToScene({0, 0}).x());
  QTest::keyClick(window.get(), Qt::Key_Tab);
  EXPECT_TRUE(clear->hasActiveFocus());
  QTest::mouseClick(window.get(), Qt::LeftButton, {},
                    clear->mapToScene({clear->width() / 2, clear->height() / 2}).toPoint());
  EXPECT_EQ(controller->searchQuery, QString());
  EXPECT_EQ(field->property("text").toString(), QString());
  // Once made, the button is hidden and not destroyed, so from here on its visibility is asked and
  // the same pointer stays in use.
  EXPECT_FALSE(clear->isVisible());
  EXPECT_TRUE(field->hasActiveFocus());
  // By key as well: the focus comes back to the field, not past the list.
  QTest::keyClick(window.get(), 'x');
  QTest::keyClick(window.get(), Qt::Key_Tab);
  ASSERT_TRUE(clear->hasActiveFocus());
  QTest::keyClick(window.get(), Qt::Key_Space);
  // Space on the button must clear the query just as the click did, and hiding the focused button
  // must not lose the focus.
  EXPECT_EQ(controller->searchQuery, QString());
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ConversationsPageScene, ARowMovingToTheTopSlidesFromItsOldPlace) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  QQuickItem* tile = tileTitled("Code reviewer 🤖");
  ASSERT_NE(tile, nullptr);
  const double rowHeight = tile->height();
  // The place before the move is noted here, because the offset and the final position are both
  // measured against it.
  const double wasAt = tile->mapToScene({0, 0}).y();
  // A move and not a reset: the view keeps the tile's item, so the pointer stays valid and the
  // tile can carry on from its old place. The offset is read with no event loop turn in between,
  // so it must be set while the move is handled.
  controller->rows.move(5, 0);
  // Drawn where it was, then sliding home; at rest its scene place is the
  // top row's.
  EXPECT_NEAR(tile->property("offset").toDouble(), 5 * rowHeight, 0.5);
  EXPECT_GT(tile->property("lastTrigger").toInt(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tile->property("offset").toDouble() == 0; }, 2'000));
  // Five rows up from where it was: with the offset back at 0, the drawn place and the layout's
  // place are the same.
  EXPECT_NEAR(tile->mapToScene({0, 0}).y(), wasAt - 5 * rowHeight, 0.5);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ConversationsPageScene, AnEntryOfSeveralSessionsOpensTheChosenOneFromItsSheet) {
  load({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  // Builds one session in the form the sheet reads; the keys are the names its tiles look up.
  const auto session = [](const char* id, const char* title, int unread, bool pinned, bool muted) {
    return QVariantMap{{"sessionId", id},       {"title", title},     {"preview", "last words"}, {"timeLabel", "Mon"},
                       {"unreadCount", unread}, {"isPinned", pinned}, {"isMuted", muted},        {"isFavorite", false}};
  };
  Q_EMIT controller->sessionChooserRequested(
      "private:2:a2", {session("s1", "Refactor the parser", 2, true, false),
                       session("s2", "Release notes", 0, false, true), session("s3", "", 150, false, false)});
  QObject* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        sheet = root->findChild<QObject*>("conversationThreadSheet");
        return sheet && sheet->property("opened").toBool();
      },
      2'000));
  // The signal carries the key and the sessions but no title, so the page has to find the title
  // through its row.
  EXPECT_EQ(sheet->property("rowTitle").toString(), QStringLiteral("Code reviewer 🤖"));
  test::enableAccessibility();
  const auto nodes = test::accessibleTree(window.get());
  EXPECT_NE(test::findNode(nodes, QAccessible::ListItem, "Release notes"), nullptr);
  // A session without a title is still named.
  EXPECT_NE(test::findNode(nodes, QAccessible::ListItem, "Untitled conversation"), nullptr);
  saveShot("threads-700-en");
  EXPECT_EQ(test::accessibilityFaults(window.get(), nodes), QStringList{}) << test::describeTree(nodes).toStdString();
  EXPECT_NE(test::findNode(nodes, QAccessible::Dialog, "Code reviewer 🤖"), nullptr)
      << test::describeTree(nodes).toStdString();
  // A right-click on a session opens its menu (pin, mute, favourite) as a
  // menu over the sheet; Escape closes it and leaves the sheet as it was.
  QList<QQuickItem*> threadTiles;
  // The sheet is a popup, so its tiles are collected from the window's content and not from the
  // page.
  collect(window->contentItem(), QStringLiteral("threadTile"), threadTiles);
  ASSERT_EQ(threadTiles.size(), 3);
  QQuickItem* last = threadTiles.at(2);
  QTest::mouseClick(window.get(), Qt::RightButton, {}, last->mapToScene({40, last->height() / 2}).toPoint());
  QObject* menu = openedMenu("conversationRowMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->property("asMenu").toBool());
  // Rows and sessions share one menu; forSession says which it was opened for, and a session gets
  // three entries instead of a row's five or six.
  EXPECT_TRUE(menu->property("forSession").toBool());
  EXPECT_EQ(menu->property("entries").toList().size(), 3);
  EXPECT_TRUE(controller->openedSessions.isEmpty());
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2'000));
  // Escape goes to the topmost popup only; the sheet below needs its own.
  EXPECT_TRUE(sheet->property("opened").toBool());
  // The right-click left the third session current, so Up goes to the second, s2. The 5 recorded
  // with it is the index of the row with key "private:2:a2".
  QTest::keyClick(window.get(), Qt::Key_Up);
  QTest::keyClick(window.get(), Qt::Key_Return);
  EXPECT_EQ(controller->openedSessions, QStringList{"5 s2"});

  // The header: the avatar and name open the profile, the button starts a
  // new session with the peer; each closes the sheet first.
  for (const char* name : {"threadSheetProfile", "threadSheetNewSession"}) {
    // The sheet closes with each use, so every round asks for it again.
    Q_EMIT controller->sessionChooserRequested("private:2:a2", {session("s1", "Refactor the parser", 2, true, false),
                                                                session("s2", "Release notes", 0, false, true)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 2'000));
    QQuickItem* control = findShown(QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    ASSERT_TRUE(control->isVisible()) << name;
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      control->mapToScene({control->width() / 2, control->height() / 2}).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 2'000)) << name;
  }
  EXPECT_EQ(controller->profileKeys, QStringList{"private:2:a2"});
  EXPECT_EQ(controller->newSessions, QStringList{"private:2:a2"});
  // Still the one entry from before: neither header control may open a session.
  EXPECT_EQ(controller->openedSessions, QStringList{"5 s2"});
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A screen reader hears a row's pinned and muted states, and the empty
// state when the search matches nothing.
TEST_F(ConversationsPageScene, TheTreeAndTheRowsTellPinnedMutedAndFavouriteRowsAndASearchWithoutMatches) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  test::enableAccessibility();
  const QString pinned = texts.text(QStringLiteral("a11y_conversation_pinned"));
  const QString muted = texts.text(QStringLiteral("a11y_conversation_muted"));
  // A missing tile or node gives an empty text, which would satisfy the EXPECT_FALSE lines by
  // itself. That is why each title used there also has an EXPECT_TRUE of its own.
  const auto descriptionOf = [&](const char* title) {
    QQuickItem* tile = tileTitled(QString::fromUtf8(title));
    QAccessibleInterface* node = tile ? QAccessible::queryAccessibleInterface(tile) : nullptr;
    return node ? node->text(QAccessible::Description) : QString();
  };
  EXPECT_TRUE(descriptionOf("Research assistant").contains(pinned))
      << descriptionOf("Research assistant").toStdString();
  EXPECT_FALSE(descriptionOf("Research assistant").contains(muted));
  EXPECT_TRUE(descriptionOf("Release train").contains(muted)) << descriptionOf("Release train").toStdString();
  EXPECT_FALSE(descriptionOf("Dana").contains(pinned));
  const QString favourite = texts.text(QStringLiteral("a11y_conversation_favorite"));
  EXPECT_TRUE(descriptionOf("Dana").contains(favourite)) << descriptionOf("Dana").toStdString();
  EXPECT_FALSE(descriptionOf("Release train").contains(favourite));
  // The same states show on the rows as marks.
  const auto markShown = [&](const char* title, const char* mark) {
    QQuickItem* item = test::findItem(tileTitled(QString::fromUtf8(title)), QString::fromUtf8(mark));
    return item && item->isVisible() && item->width() > 0;
  };
  EXPECT_TRUE(markShown("Release train", "tileMutedMark"));
  EXPECT_FALSE(markShown("Release train", "tileFavoriteMark"));
  EXPECT_TRUE(markShown("Dana", "tileFavoriteMark"));
  EXPECT_FALSE(markShown("Dana", "tileMutedMark"));
  EXPECT_FALSE(markShown("Research assistant", "tileMutedMark"));

  // The list is cleared between the two reset calls, so the view drops all tiles together and
  // never reads a row that is gone.
  controller->rows.beginResetModel();
  controller->rows.rows.clear();
  controller->rows.endResetModel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").isEmpty(); }, 2'000));
  // The query is still empty at this point: the text is expected from no rows together with
  // hasSessions being true. The tree is read afresh, as the earlier one describes tiles that no
  // longer exist.
  const auto nodes = test::accessibleTree(window.get());
  EXPECT_NE(test::findNode(nodes, QAccessible::StaticText, texts.text(QStringLiteral("conversations_no_match"))),
            nullptr)
      << test::describeTree(nodes).toStdString();
}

// A tile shows the marks of its own row, and follows the row when it
// changes: each mark comes with its state and goes with it.
TEST_F(ConversationsPageScene, ATileShowsEachMarkOfItsRowAndDropsItWhenTheRowChanges) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  const int eli = controller->rows.indexOfKey(QStringLiteral("private:1:u4"));
  ASSERT_GE(eli, 0);
  // Looks the tile up by title on each call, so it stays correct even if the view makes a new tile
  // for the row.
  const auto shown = [&](const QString& title, const char* name) {
    QQuickItem* item = test::findItem(tileTitled(title), QString::fromUtf8(name));
    return item && item->isVisible() && item->width() > 0;
  };
  // Each mark is paired with the state that should bring it. The badge sets both counts, 5 or 0,
  // so the row stays consistent.
  const struct {
    const char* mark;
    std::function<void(PageSceneRow&, bool)> set;
  } cases[] = {
      {"tilePinnedMark", [](PageSceneRow& r, bool on) { r.pinned = on; }},
      {"tileMutedMark", [](PageSceneRow& r, bool on) { r.muted = on; }},
      {"tileFavoriteMark", [](PageSceneRow& r, bool on) { r.favorite = on; }},
      {"tileVisitorMark", [](PageSceneRow& r, bool on) { r.visitorGroup = on; }},
      {"unreadBadge", [](PageSceneRow& r, bool on) { r.badge = r.unread = on ? 5 : 0; }},
      {"tileVoiceBadge", [](PageSceneRow& r, bool on) { r.voiceCall = on; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    EXPECT_FALSE(shown("Eli", c.mark));
    controller->rows.change(eli, [&](PageSceneRow& r) { c.set(r, true); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("Eli", c.mark); }, 2'000));
    // The badge and the visitor's disc are round once shown: a corner
    // pixel shows the tile, the middle of the left edge the fill.
    if (QByteArray(c.mark) == "unreadBadge" || QByteArray(c.mark) == "tileVisitorMark") {
      QQuickItem* mark = test::findItem(tileTitled("Eli"), QString::fromUtf8(c.mark));
      // The badge draws its own round ground; the visitor's mark sits on its parent's, so there
      // the parent is measured.
      QQuickItem* disc = QByteArray(c.mark) == "unreadBadge" ? mark : mark->parentItem();
      // The mark's item can be visible before it has been drawn, and the grabbed picture has to
      // contain it.
      ASSERT_TRUE(test::waitForFrame(window.get()));
      const QImage shot = window->grabWindow();
      // In a disc of radius 24, for example, the point (3, 3) is about 29.7 from the centre and
      // shows the tile, while (3, 24) is 21 away and shows the fill. A square ground would have
      // the fill at both.
      const QPoint corner = disc->mapToScene({3, 3}).toPoint();
      const QPoint edge = disc->mapToScene({3, disc->height() / 2}).toPoint();
      EXPECT_NE(shot.pixelColor(corner), shot.pixelColor(edge));
      // The point 3 to the left of the disc is the tile itself, so equal colours mean that nothing
      // is painted in the corner.
      EXPECT_EQ(shot.pixelColor(corner), shot.pixelColor(disc->mapToScene({-3, 3}).toPoint()));
    }
    // Only that row's tile shows it.
    EXPECT_FALSE(shown(QStringLiteral("林小雨"), c.mark));
    // Switched off again before the next mark, so that each case starts from the plain row its
    // first check expects.
    controller->rows.change(eli, [&](PageSceneRow& r) { c.set(r, false); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("Eli", c.mark); }, 2'000));
  }
  // A visitor group shows its mark in place of the avatar.
  EXPECT_TRUE(shown("Eli", "avatarInitial"));
  controller->rows.change(eli, [](PageSceneRow& r) { r.visitorGroup = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("Eli", "avatarInitial"); }, 2'000));
  EXPECT_TRUE(shown("Dana", "avatarInitial"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The pin and the busy dot stand 6 before the title; an agent at work
// turns the pin green, the same green in the dark theme; an idle unpinned
// row keeps the title at the row's start.
TEST_F(ConversationsPageScene, ThePinAndTheBusyDotStandSixBeforeTheTitleInGreenWhileAnAgentWorks) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  const int eli = controller->rows.indexOfKey(QStringLiteral("private:1:u4"));
  ASSERT_GE(eli, 0);
  QQuickItem* title = test::findItem(tileTitled("Eli"), QStringLiteral("tileTitle"));
  ASSERT_NE(title, nullptr);
  // The title's place without any mark is the measure for all cases: further right means that a
  // mark took room, and equal means that it was given back.
  const double start = title->x();
  const QColor green(0x4C, 0xAF, 0x50);
  const struct {
    bool pinned, active, dark;
    const char* mark;
    bool green;
  } cases[] = {
      {true, false, false, "tilePinnedMark", false}, {true, true, false, "tilePinnedMark", true},
      {false, true, false, "tileActiveDot", true},   {true, true, true, "tilePinnedMark", true},
      {false, true, true, "tileActiveDot", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mark << " pinned " << c.pinned << " active " << c.active << " dark "
                                      << c.dark);
    // Set before the row changes, so the mark appears with the theme of its case already in place.
    AppThemeState::instance().setBrightness(c.dark ? ThemeBrightness::Dark : ThemeBrightness::Light);
    // Both states change in one edit, so the tile goes straight to the case without passing
    // through a mix of the two.
    controller->rows.change(eli, [&](PageSceneRow& r) {
      r.pinned = c.pinned;
      r.active = c.active;
    });
    QQuickItem* mark = nullptr;
    // The mark is looked up again on every try, since it may not exist until the row has changed;
    // the last one found stays in mark for the checks below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (mark = test::findItem(tileTitled("Eli"), QString::fromUtf8(c.mark))) && mark->isVisible(); },
        2'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->x() > start; }, 2'000));
    // Taken in the coordinates of the title's parent, the same ones title->x() uses, so the
    // difference is the gap itself: a mark ending at 20 needs the title at 26.
    const double markRight = mark->mapToItem(title->parentItem(), QPointF(mark->width(), 0)).x();
    EXPECT_NEAR(title->x() - markRight, 6, 0.5);
    // Comparing two truth values fails both when the green is missing and when an idle row's pin
    // is green.
    EXPECT_EQ(mark->property("color").value<QColor>() == green, c.green);
    if (c.dark && c.pinned) saveShot(QStringLiteral("conversations-pinned-busy-1280-dark"));
    controller->rows.change(eli, [&](PageSceneRow& r) { r.pinned = r.active = false; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return title->x() == start; }, 2'000)) << "an idle unpinned row has no mark";
  }
  // The brightness is app-wide and outlasts the test, so the light theme is put back for the ones
  // that follow.
  AppThemeState::instance().setBrightness(ThemeBrightness::Light);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A tile's title, preview and time take the weight and colour its row's
// counts call for, and the row's tint, and give them up as the counts change.
TEST_F(ConversationsPageScene, ATileTakesTheLookOfItsRowsCountsAsTheyChange) {
  load({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return findAll("conversationTile").size() == 7; }, 2'000));
  const int eli = controller->rows.indexOfKey(QStringLiteral("private:1:u4"));
  ASSERT_GE(eli, 0);
  controller->rows.change(eli, [](PageSceneRow& r) { r.timeLabel = QStringLiteral("09:41"); });
  // The order matters: counted unread, then a mention, then nothing, then muted unread, so each
  // look has to replace the one before it on the same tile.
  const struct {
    int badge, unread;
    bool mention;
  } cases[] = {{5, 5, false}, {1, 1, true}, {0, 0, false}, {0, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "badge " << c.badge << " unread " << c.unread << " mention " << c.mention);
    controller->rows.change(eli, [&](PageSceneRow& r) {
      r.badge = c.badge;
      r.unread = c.unread;
      r.mention = c.mention;
    });
    // The expected look comes from the same rule the tile is meant to use, so this checks that the
    // tile follows it; the rule's own values are tested with the tile rules.
    const tile::TileLook want = tile::tileLook(c.badge, c.mention, c.unread, tile::themeTileColours());
    QQuickItem* tile = tileTitled("Eli");
    ASSERT_NE(tile, nullptr);
    const struct {
      const char* name;
      QColor colour;
      int weight;
    } texts[] = {{"tileTitle", want.titleColour, want.titleWeight},
                 {"tilePreview", want.previewColour, want.previewWeight},
                 {"tileTime", want.timeColour, want.timeWeight}};
    for (const auto& t : texts) {
      QQuickItem* text = test::findItem(tile, QString::fromUtf8(t.name));
      ASSERT_NE(text, nullptr) << t.name;
      // The colour is waited for, as it may arrive a little after the change; the weight is then
      // read once and must already be right.
      EXPECT_TRUE(QTest::qWaitFor([&] { return text->property("color").value<QColor>() == t.colour; }, 2'000))
          << t.name << " " << text->property("color").value<QColor>().name().toStdString();
      EXPECT_EQ(text->property("font").value<QFont>().weight(), t.weight) << t.name;
    }
    // The tint belongs to the whole tile and is read from the tile itself, not from one of its
    // texts.
    EXPECT_EQ(tile->property("tinted").toBool(), want.tinted);
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ConversationsPageScene, ChineseTextsAtSevenHundredPixels) {
  // Set before load(), so the page is built with the Chinese texts from its first binding on.
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  load({700, 720});
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* title = find("conversationsTitle");
  ASSERT_NE(title, nullptr);
  // find() takes the title from the page, and its exact text shows that the locale's table was
  // used and not a fallback.
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("消息"));
  saveShot("page-700-zh");
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

#include "ConversationsPageSceneTest.moc"
#include "SceneWaits.h"
