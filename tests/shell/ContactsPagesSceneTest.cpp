// Where a user starts: the program signed in from the login page against
// the development back end. On the contacts tab the user finds a person,
// asks to be friends, sees the friend appear once the other side accepts,
// chats and opens the profile; the add menu makes a group, whose owner
// runs it from the chat menu's sheets while a second member's client sees
// every change; a picture of a group's or a friend's QR code opens its page.
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevReports.h"
#include "DevServer.h"
#include "SceneWaits.h"
#include "auth/login/LoginController.h"
#include "conversations/ConversationListController.h"
#include "core/home/HomeController.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "core/qr/QrCodeItem.h"
#include "core/toast/ToastService.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/MessagingAssembly.h"
#include "im/PlainMessagingDeps.h"
#include "im/SignedInClient.h"
#include "im/inbound/SessionEvents.h"
#include "im/sessionlist/SessionList.h"
#include "im/store/LocalDb.h"
#include "sessions/rest/SessionService.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/im/ImServiceSetup.h"
#include "social/friends/FriendService.h"
#include "social/profile/AccountInfoController.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace nolu {
namespace {

constexpr int kContactsWaitMs = 20'000;

class ContactsPages : public test::ProgramAgainstDevServer {
 protected:
  void signIn(QSize size = {1280, 720}) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kContactsWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kContactsWaitMs))
        << log.lines().join('\n').toStdString();
    ImService* im = container.find<ImService>();
    ASSERT_NE(im, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->isConnected() && im->isAuthenticated(); }, kContactsWaitMs));
  }
  void openContactsTab() {
    QQuickItem* rail = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (rail = shownNamed(QStringLiteral("railItem3"))) != nullptr; }, kContactsWaitMs));
    click(rail);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownNamed(QStringLiteral("contactsPage")) != nullptr; }, kContactsWaitMs));
  }

  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  QVariantMap currentArguments() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QVariantMap() : pages.back()->arguments().toMap();
  }
  QList<QQuickItem*> shown(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  QObject* popupNamed(const QString& name) const {
    QList<QQuickItem*> all;
    collectAll(window->contentItem(), all);
    for (QQuickItem* item : all)
      if (item->parent() && item->parent()->objectName() == name) return item->parent();
    return nullptr;
  }
  static void collectAll(QQuickItem* item, QList<QQuickItem*>& out) {
    if (!item) return;
    out << item;
    for (QQuickItem* child : item->childItems()) collectAll(child, out);
  }
  QQuickItem* shownNamed(const QString& name) const {
    const QList<QQuickItem*> all = shown(name);
    return all.isEmpty() ? nullptr : all.first();
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kContactsWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  }
  QStringList toasts() const {
    QStringList out;
    if (ToastService* t = ToastService::app())
      for (int i = 0; i < t->count(); ++i) out << t->messageAt(i);
    return out;
  }
  FriendService* friends() { return container.find<FriendService>(); }
  bool hasFriend(const QString& id) {
    FriendService* f = friends();
    return f && f->isFriend(id);
  }
  // The window once `settled` (a page or dialog that slides or fades in)
  // has come to rest.
  void saveShot(const QString& name, const QString& settled = {}) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    if (!settled.isEmpty()) {
      QQuickItem* item = nullptr;
      EXPECT_TRUE(QTest::qWaitFor([&] { return (item = shownNamed(settled)) != nullptr; }, kContactsWaitMs));
      if (item) {
        EXPECT_TRUE(test::waitUntilAtRest(item, kContactsWaitMs));
      }
      QTest::qWait(400);  // the open transitions run on the window's animation clock
    }
    EXPECT_TRUE(test::waitForFrame(window));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  void expectAccessible(const char* where) {
    const QStringList faults = test::accessibilityFaults(window, test::accessibleTree(window));
    EXPECT_TRUE(faults.isEmpty()) << where << ": " << faults.join('\n').toStdString();
  }

  // "New group" of the conversations' add menu; the new group's session id
  // once its chat opened. checkBlank: Enter on a blank name makes nothing.
  QString createGroupByAddMenu(const QString& name, bool checkBlank) {
    QQuickItem* addButton = nullptr;
    [&] {
      ASSERT_TRUE(QTest::qWaitFor([&] { return (addButton = shownNamed(QStringLiteral("addMenuButton"))) != nullptr; },
                                  kContactsWaitMs));
    }();
    click(addButton);
    QObject* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = popupNamed(QStringLiteral("addMenu"))) != nullptr; }, kContactsWaitMs)) {
      ADD_FAILURE() << "no add menu";
      return {};
    }
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 2));
    if (!entry) {
      ADD_FAILURE() << "no new-group entry";
      return {};
    }
    EXPECT_TRUE(entry->isEnabled()) << "the contacts make the entry available";
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->property("opacity").toDouble() == 1.0; }, kContactsWaitMs));
    click(entry);
    if (!waitShown(QStringLiteral("createGroupName"))) return {};
    if (checkBlank) {
      expectAccessible("the new-group dialog");
      saveShot(QStringLiteral("new_group_dialog"), QStringLiteral("dialogCard"));
      QTest::keyClick(window, Qt::Key_Return);  // a blank name makes nothing
      EXPECT_EQ(server->callCount("/sessions/create_group"), 0);
    }
    type(name);
    QTest::keyClick(window, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs)) {
      ADD_FAILURE() << "the group's chat did not open";
      return {};
    }
    EXPECT_EQ(currentArguments().value(QStringLiteral("type")).toString(), QStringLiteral("group"));
    return currentArguments().value(QStringLiteral("session_id")).toString();
  }
  // The item once shown; a failure when it never shows.
  QQuickItem* waitShown(const QString& name) {
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = shownNamed(name)) != nullptr; }, kContactsWaitMs))
      ADD_FAILURE() << name.toStdString() << " never showed";
    return item;
  }
  // Opens the chat page's menu and picks the entry.
  void openChatMenuEntry(const QString& entryName) {
    click(waitShown(QStringLiteral("chatMenuButton")));
    QQuickItem* entry = waitShown(entryName);
    ASSERT_NE(entry, nullptr);
    click(entry);
  }
  // The member's row menu in the members sheet (opened from the chat menu
  // unless it is open), then the action.
  void runMemberAction(const QString& memberId, const QString& action) {
    if (!shownNamed(QStringLiteral("groupMembersSheet"))) openChatMenuEntry(QStringLiteral("chatMenuMembers"));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          row = nullptr;
          for (QQuickItem* r : shown(QStringLiteral("groupMemberRow")))
            if (r->property("memberId").toString() == memberId) row = r;
          return row && row->property("actions").toList().size() > 0;
        },
        kContactsWaitMs))
        << memberId.toStdString();
    QList<QQuickItem*> buttons;
    collect(row, QStringLiteral("groupMemberMenuButton"), buttons);
    ASSERT_FALSE(buttons.isEmpty());
    click(buttons.first());
    QQuickItem* entry = waitShown(QStringLiteral("groupMemberAction_") + action);
    ASSERT_NE(entry, nullptr);
    click(entry);
  }
  // Escape closes the members sheet, once its row menu has gone.
  void closeMembersSheet() {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          QObject* menu = popupNamed(QStringLiteral("groupMemberMenu"));
          return !menu || !menu->property("visible").toBool();
        },
        kContactsWaitMs));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shownNamed(QStringLiteral("groupMembersSheet")) == nullptr; }, kContactsWaitMs));
  }

 public:
  // The lines a client wrote for a group's membership events, oldest first
  // (the server's own copies in the history are left aside).
  static QStringList systemLines(LocalDb& db, const QString& sid) {
    QStringList out;
    for (const Json& row :
         test::storeRows(db, QStringLiteral("SELECT content FROM messages WHERE session_id = '%1' AND msg_type = 3 "
                                            "AND msg_id LIKE 'sys_evt_%' ORDER BY created_at, rowid")
                                 .arg(sid)))
      out << QString::fromStdString(row["content"].get<std::string>());
    return out;
  }

 protected:
  QQuickWindow* window = nullptr;
};

// Search, request, the other side's accept, the friend's row, a chat and
// the profile: each by mouse, the search by keyboard.
TEST_F(ContactsPages, AFriendFoundByTheSearchAcceptsAndTheirRowOpensAChatAndTheProfile) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  const QString lin = server->demoFriendId();
  server->friends()->setAcceptsRequests(lin, 200);
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  openContactsTab();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("contactsEmpty")) != nullptr; }, kContactsWaitMs));
  saveShot(QStringLiteral("contacts_empty"));
  expectAccessible("the empty contacts tab");

  QQuickItem* field = shownNamed(QStringLiteral("contactsSearchField"));
  ASSERT_NE(field, nullptr);
  click(field);
  type(QStringLiteral("lin"));
  QQuickItem* send = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (send = shownNamed(QStringLiteral("userSearchSend"))) != nullptr; },
                              kContactsWaitMs));
  EXPECT_EQ(server->callCount("/users/search"), 1) << "the typing rested once";
  saveShot(QStringLiteral("contacts_search"));
  click(send);
  const QString sentToast = Translations::app().text(QStringLiteral("friend_request_sent")) + QStringLiteral(" @lin");
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().contains(sentToast); }, kContactsWaitMs))
      << toasts().join(',').toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownNamed(QStringLiteral("userSearchChip")) != nullptr; }, kContactsWaitMs));

  // Lin accepts: the friend event over the link adds the friend.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hasFriend(lin); }, kContactsWaitMs));
  click(shownNamed(QStringLiteral("contactsSearchClear")));
  QQuickItem* row = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (row = shownNamed(QStringLiteral("friendRow"))) != nullptr; }, kContactsWaitMs));
  EXPECT_EQ(row->property("name").toString(), QStringLiteral("Lin"));
  saveShot(QStringLiteral("contacts_friends"));
  expectAccessible("the friends");

  click(shownNamed(QStringLiteral("friendRowNewSession")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs));
  const QString chat = currentArguments().value(QStringLiteral("session_id")).toString();
  EXPECT_TRUE(server->messaging()->isMember(chat, lin));
  // The chat's title opens the friend's profile.
  QQuickItem* title = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (title = shownNamed(QStringLiteral("chatHeaderTitleArea"))) != nullptr; },
                              kContactsWaitMs));
  click(title);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kContactsWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<AccountInfoController>() != nullptr; }, kContactsWaitMs));
  EXPECT_EQ(container.find<AccountInfoController>()->peerId(), lin);
  EXPECT_EQ(container.find<AccountInfoController>()->actionKind(), QStringLiteral("startChat"));
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs));
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kContactsWaitMs));

  // The row opens the profile; a friend's has the history and start chat.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (row = shownNamed(QStringLiteral("friendRow"))) != nullptr; }, kContactsWaitMs));
  click(row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kContactsWaitMs));
  AccountInfoController* profile = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (profile = container.find<AccountInfoController>()) != nullptr; }, kContactsWaitMs));
  EXPECT_EQ(profile->peerId(), lin);
  EXPECT_EQ(profile->actionKind(), QStringLiteral("startChat"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("accountInfoSessionTile")) != nullptr; },
                              kContactsWaitMs));
  saveShot(QStringLiteral("profile_friend"), QStringLiteral("accountInfoPage"));
  {  // The hovered conversation keeps the group's rounded corners.
    QQuickItem* conversation = shownNamed(QStringLiteral("accountInfoSessionTile"));
    QTest::mouseMove(window,
                     conversation->mapToScene({conversation->width() / 2, conversation->height() / 2}).toPoint());
    saveShot(QStringLiteral("profile_friend_hovered"));
  }
  expectAccessible("a friend's profile");
  click(shownNamed(QStringLiteral("accountInfoAction")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("session_id")).toString(), chat)
      << "a person's private chat is the one the two already have";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// Tab on the contacts tab stops only where the keyboard shows: a list with
// no rows (no friends yet, a search that found no one) is passed over.
TEST_F(ContactsPages, TabPassesOverListsWithoutRows) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  openContactsTab();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("contactsEmpty")) != nullptr; }, kContactsWaitMs));
  QQuickItem* field = shownNamed(QStringLiteral("contactsSearchField"));
  ASSERT_NE(field, nullptr);
  click(field);
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kContactsWaitMs));
  const auto stopsFromField = [&] {
    QStringList names;
    field->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      QQuickItem* at = window->activeFocusItem();
      names << (at ? at->objectName() : QStringLiteral("<none>"));
    }
    return names;
  };
  const struct {
    const char* search;
    const char* shownWhenDone;
    const char* emptyList;
  } cases[] = {
      {"", "contactsEmpty", "home_contacts_scroll"},
      {"zzz-nobody", "contactsNoResult", "contactsSearchResults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    field->forceActiveFocus(Qt::MouseFocusReason);
    type(QString::fromLatin1(c.search));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownNamed(QString::fromLatin1(c.shownWhenDone)) != nullptr; }, kContactsWaitMs));
    const QStringList stops = stopsFromField();
    EXPECT_FALSE(stops.contains(QString::fromLatin1(c.emptyList))) << stops.join(u", ").toStdString();
  }
}

// "New group" of the conversations' add menu: a name, Enter, and the new
// group's chat opens with the group listed.
// The add-friend dialog by keyboard alone: the search by Return, then Tab
// reaches the row's button, whose Space sends the request; Tab stays in the
// dialog and Escape closes it.
TEST_F(ContactsPages, TheAddFriendDialogIsUsedByKeyboardAlone) {
  test::QmlWarningCapture warnings;
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  openContactsTab();
  ASSERT_FALSE(HasFatalFailure());
  click(shownNamed(QStringLiteral("contactsAddFriendButton")));
  QQuickItem* dialog = waitShown(QStringLiteral("addFriendDialog"));
  ASSERT_NE(dialog, nullptr);
  QQuickItem* field = test::findItem(dialog, QStringLiteral("addFriendSearchField"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kContactsWaitMs));
  type(QStringLiteral("lin"));
  // What is typed goes into the dialog only, not into the tab's search
  // field behind it.
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("lin"));
  EXPECT_EQ(shownNamed(QStringLiteral("contactsSearchField"))->property("text").toString(), QString());
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* send = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (send = test::findItem(dialog, QStringLiteral("userSearchSend"))) != nullptr; }, kContactsWaitMs));
  // Tab from the field: the search button, the results (the row the keyboard
  // is on is marked), the row's button, the close button, and round again to
  // the field: never the page under the dialog.
  const auto inDialog = [&] {
    for (QQuickItem* p = window->activeFocusItem(); p; p = p->parentItem())
      if (p == dialog) return true;
    return false;
  };
  QQuickItem* list = test::findItem(dialog, QStringLiteral("addFriendResults"));
  QQuickItem* closeButton = test::findItem(dialog, QStringLiteral("addFriendClose"));
  ASSERT_NE(list, nullptr);
  QList<QQuickItem*> stops;
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(inDialog()) << "tab " << i << " left the dialog for " << window->activeFocusItem();
    stops << window->activeFocusItem();
  }
  EXPECT_TRUE(stops.contains(field));
  // The results' own stop: the list, or its current row that it hands the
  // focus to.
  EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](QQuickItem* stop) {
    if (stop == send) return false;
    for (QQuickItem* p = stop; p; p = p->parentItem())
      if (p == list) return true;
    return false;
  }));
  EXPECT_TRUE(stops.contains(send));
  EXPECT_TRUE(stops.contains(closeButton));
  // Shift+Tab from the field goes round backwards to the close button.
  field->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Backtab);
  EXPECT_TRUE(inDialog());
  EXPECT_EQ(window->activeFocusItem(), closeButton);

  // On the results, the row is marked and Space sends the request.
  list->forceActiveFocus(Qt::TabFocusReason);
  QQuickItem* row = test::findItem(dialog, QStringLiteral("userSearchRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->property("current").toBool());
  EXPECT_TRUE(row->property("listFocused").toBool());
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::findItem(dialog, QStringLiteral("userSearchChip")) != nullptr; },
                              kContactsWaitMs));
  EXPECT_TRUE(inDialog());
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return shownNamed(QStringLiteral("addFriendDialog")) == nullptr; }, kContactsWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ContactsPages, TheAddMenusNewGroupMakesAGroupAndOpensItsChat) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  const QString sid = createGroupByAddMenu(QStringLiteral("Trip"), true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(server->messaging()->sessionType(sid), QStringLiteral("group"));
  const std::optional<SessionModel> listed = messagingOf(container.find<ImService>())->sessions.findSession(sid);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->title, QStringLiteral("Trip"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return shownNamed(QStringLiteral("createGroupDialog")) == nullptr; }, kContactsWaitMs))
      << "the dialog closed";

  // Eleven more join; the chat's title opens the group's info: me, marked
  // as me, and the header's mosaic of the first nine.
  for (int i = 0; i < 11; ++i)
    server->messaging()->addMember(sid, server->addUser(QStringLiteral("hiker%1").arg(i), QStringLiteral("pw")));
  click(waitShown(QStringLiteral("chatHeaderTitleArea")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/group-info"); }, kContactsWaitMs));
  QQuickItem* row = waitShown(QStringLiteral("groupInfoMemberRow"));
  ASSERT_NE(row, nullptr);
  QList<QQuickItem*> badges;
  collect(row, QStringLiteral("groupInfoBadge"), badges);
  ASSERT_FALSE(badges.isEmpty());
  EXPECT_EQ(badges.first()->property("text").toString(), i18n("group_info_me"));
  EXPECT_EQ(waitShown(QStringLiteral("groupInfoTitle"))->property("text").toString(), QStringLiteral("Trip"));
  QList<QQuickItem*> cells;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        cells.clear();
        collect(shownNamed(QStringLiteral("groupInfoHeader")), QStringLiteral("avatarMosaicInitial"), cells);
        return cells.size() == 9;
      },
      kContactsWaitMs))
      << cells.size();
  QStringList letters;
  for (QQuickItem* t : cells) letters << t->property("text").toString();
  EXPECT_EQ(letters.join(""), QStringLiteral("DHHHHHHHH")) << "alice (nicknamed Demo), then the first eight hikers";
  expectAccessible("the group info page");
  saveShot(QStringLiteral("group_info_page"), QStringLiteral("groupInfoPage"));
}

// The other member of the group on a client of their own: their store, the
// session service and the IM link, as the app assembles them.
struct OtherMember {
  OtherMember(dev::DevServer& server, const QString& userName) {
    const Json grant = Json::parse(server.issueSessionFor(userName).toStdString());
    token = QString::fromStdString(grant["access_token"].get<std::string>());
    userId = QString::fromStdString(grant["user"]["id"].get<std::string>());
    EXPECT_TRUE(QCoro::waitFor(db.switchUserNamespace(userId)).hasValue());
    sessions.start(server.baseUrl(),
                   [this](HttpClient* client) { client->addInterceptor(test::bearerAuth([this] { return token; })); });
    ImServiceDeps options(test::signedInAuth([this] { return token; }, [this] { return userId; },
                                             QStringLiteral("windows_other-member")));
    MessagingDeps deps = plainMessagingDeps(db, clock);
    deps.sessionService = sessions;
    im = assembleImService(std::move(options), std::move(deps));
    im->connectTo(server.imUrl());
  }
  ~OtherMember() { im.reset(); }

  bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          clock.advance(50);
          return done();
        },
        kContactsWaitMs);
  }
  // The lines this client wrote for the group's membership events.
  QStringList systemLines(const QString& sid) { return ContactsPages::systemLines(db, sid); }

  ManualClock clock;
  QTemporaryDir dir;
  LocalDb db{LocalDbDeps{dir.path()}};
  SessionService sessions{clock};
  std::unique_ptr<ImService> im;
  QString token, userId;
};

// The owner runs the group from the chat menu: invites a friend by the
// sheet while another joins by the group's link, makes the friend an admin,
// mutes everyone, removes the one who joined, hands the group over and
// leaves. Each change is a system line on both sides.
TEST_F(ContactsPages, TheOwnerRunsTheGroupFromTheChatMenuAndBothSidesSeeEachChange) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  const QString lin = server->demoFriendId();
  server->friends()->befriend(server->startUserId(), lin);
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  OtherMember other(*server, QStringLiteral("lin"));
  ASSERT_TRUE(other.waitFor([&] { return other.im->isConnected() && other.im->isAuthenticated(); }));
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  const QString sid = createGroupByAddMenu(QStringLiteral("Trip"), false);
  ASSERT_FALSE(HasFatalFailure());
  dev::DevMessaging& m = *server->messaging();
  QStringList mine;  // the lines expected on my side, in order
  auto expectLines = [&](const char* where) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return systemLines(LocalDb::app(), sid).size() >= mine.size(); }, kContactsWaitMs))
        << where;
    EXPECT_EQ(systemLines(LocalDb::app(), sid), mine) << where;
  };

  // The members sheet's add button opens the invite sheet; Lin is ticked
  // by the keyboard and added.
  openChatMenuEntry(QStringLiteral("chatMenuMembers"));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownNamed(QStringLiteral("groupMemberRow")) != nullptr; }, kContactsWaitMs));
  expectAccessible("the members sheet");
  {  // Its scroll bar reads as its list: a bare "members" is a counter's word in Chinese.
    QAccessibleInterface* members =
        QAccessible::queryAccessibleInterface(shownNamed(QStringLiteral("groupMembersList")));
    ASSERT_NE(members, nullptr);
    int bars = 0;
    for (int i = 0; i < members->childCount(); ++i) {
      QAccessibleInterface* child = members->child(i);
      if (!child || child->role() != QAccessible::ScrollBar) continue;
      ++bars;
      EXPECT_EQ(child->text(QAccessible::Name), members->text(QAccessible::Name));
    }
    EXPECT_EQ(bars, 1);
  }
  saveShot(QStringLiteral("group_members_sheet"), QStringLiteral("groupMembersSheet"));
  click(shownNamed(QStringLiteral("groupMembersAdd")));
  ASSERT_NE(waitShown(QStringLiteral("inviteCandidateRow")), nullptr);
  expectAccessible("the invite sheet");
  // A search submitted gives the keyboard up from its field once its
  // results are laid out: to the list, or (nothing found) to the sheet.
  {
    QQuickItem* search = shownNamed(QStringLiteral("inviteMembersSearch"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasActiveFocus(); }, kContactsWaitMs));
    type(QStringLiteral("zzz"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search->hasActiveFocus(); }, kContactsWaitMs));
    QQuickItem* sheetItem = shownNamed(QStringLiteral("inviteMembersSheet"));
    ASSERT_NE(sheetItem, nullptr);
    EXPECT_TRUE(window->activeFocusItem() &&
                (window->activeFocusItem() == sheetItem || sheetItem->isAncestorOf(window->activeFocusItem())))
        << "the keyboard stays in the sheet";
    search->forceActiveFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(window, Qt::Key_Backspace);
    type(QStringLiteral("lin"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QQuickItem* results = shownNamed(QStringLiteral("inviteMembersList"));
          return results && results->hasActiveFocus();
        },
        kContactsWaitMs));
    search->forceActiveFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(window, Qt::Key_Backspace);
  }
  QQuickItem* list = shownNamed(QStringLiteral("inviteMembersList"));
  ASSERT_NE(list, nullptr);
  list->forceActiveFocus();
  auto current = [&] { return list->property("currentItem").value<QQuickItem*>(); };
  for (int i = 0; i < 10 && current() && current()->property("candidateId").toString() != lin; ++i)
    QTest::keyClick(window, Qt::Key_Down);
  QQuickItem* candidate = current();
  ASSERT_NE(candidate, nullptr);
  ASSERT_EQ(candidate->property("candidateId").toString(), lin) << "my friend is offered";
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return candidate->property("selected").toBool(); }, kContactsWaitMs));
  saveShot(QStringLiteral("group_invite_sheet"), QStringLiteral("inviteMembersSheet"));
  // Return on Confirm adds her; while that runs the button keeps the
  // keyboard (a disabled one dropped it).
  QQuickItem* confirm = shownNamed(QStringLiteral("inviteMembersConfirm"));
  ASSERT_NE(confirm, nullptr);
  confirm->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(confirm->property("busy").toBool());
  EXPECT_TRUE(confirm->hasActiveFocus());
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.isMember(sid, lin); }, kContactsWaitMs));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return toasts().contains(i18n("chat_add_members_success").arg(1)); }, kContactsWaitMs))
      << toasts().join(',').toStdString();
  mine << i18n("chat_system_member_added");
  expectLines("Lin added");
  // Lin's client learns of the group and writes the same line.
  EXPECT_TRUE(other.waitFor([&] { return other.systemLines(sid).size() >= 1; }));

  // Bob joins by the group's link.
  const dev::DevRestResult code = m.groupQrCode(server->startUserId(), sid);
  ASSERT_EQ(code.code, 0);
  ASSERT_EQ(m.joinByGroupCode(bob, QString::fromStdString(code.data["code"].get<std::string>())).code, 0);
  mine << i18n("chat_system_member_added");
  expectLines("Bob joined by the link");

  // Lin becomes an admin from her row's menu.
  runMemberAction(lin, QStringLiteral("promote"));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.groupRole(sid, lin) == 2; }, kContactsWaitMs));
  mine << i18n("chat_system_member_role_changed");
  expectLines("Lin made an admin");
  closeMembersSheet();

  // The runtime settings: everyone muted.
  openChatMenuEntry(QStringLiteral("chatMenuRuntimeSettings"));
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* muteAll = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (muteAll = shownNamed(QStringLiteral("groupAllMutedSwitch"))) != nullptr; },
                              kContactsWaitMs));
  expectAccessible("the runtime settings");
  click(muteAll);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownNamed(QStringLiteral("groupAllMutedHint")) != nullptr; }, kContactsWaitMs));
  saveShot(QStringLiteral("group_runtime_settings"), QStringLiteral("groupRuntimeSettingsDialog"));
  click(shownNamed(QStringLiteral("groupRuntimeSettingsSave")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.groupAllMuted(sid); }, kContactsWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownNamed(QStringLiteral("groupRuntimeSettingsDialog")) == nullptr; },
                              kContactsWaitMs));

  // Bob is removed, after the confirmation.
  runMemberAction(bob, QStringLiteral("remove"));
  ASSERT_FALSE(HasFatalFailure());
  click(waitShown(QStringLiteral("dialogConfirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isMember(sid, bob); }, kContactsWaitMs));
  mine << i18n("chat_system_member_removed");
  expectLines("Bob removed");

  // The group goes to Lin; then I leave it, and the chat closes.
  runMemberAction(lin, QStringLiteral("transfer"));
  ASSERT_FALSE(HasFatalFailure());
  // What the confirmation says of my place afterwards is what the server
  // makes of it: a plain member.
  QQuickItem* question = waitShown(QStringLiteral("dialogMessage"));
  ASSERT_NE(question, nullptr);
  const QString linName = m.nicknameOf(lin);
  EXPECT_EQ(question->property("text").toString(), i18n("chat_transfer_owner_confirm").arg(linName));
  click(waitShown(QStringLiteral("dialogConfirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.groupRole(sid, lin) == 3; }, kContactsWaitMs));
  EXPECT_EQ(m.groupRole(sid, server->startUserId()), 1);
  mine << i18n("chat_system_owner_transferred");
  expectLines("the group handed over");
  // Every change shows once: the lines this client wrote, no copy of the
  // back end's besides (a chat opened again loads the server's history,
  // here up to a message that only the history brings).
  m.setPushHeld(server->startUserId(), true);
  ASSERT_FALSE(m.postMessage(sid, lin, 1, QStringLiteral("Only in the history")).is_null());
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kContactsWaitMs));
  {
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QQuickItem* t : shown(QStringLiteral("conversationTile")))
            if (t->property("title").toString() == QStringLiteral("Trip")) tile = t;
          return tile != nullptr;
        },
        kContactsWaitMs));
    click(tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs));
  }
  {
    const auto notices = [&] {
      QStringList all;
      for (const Json& row : test::storeRows(
               LocalDb::app(),
               QStringLiteral(
                   "SELECT content FROM messages WHERE session_id = '%1' AND msg_type = 3 ORDER BY created_at, rowid")
                   .arg(sid)))
        all << QString::fromStdString(row["content"].get<std::string>());
      return all;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return !test::storeRows(LocalDb::app(),
                                  QStringLiteral("SELECT 1 FROM messages WHERE content = 'Only in the history'"))
                      .empty();
        },
        kContactsWaitMs));
    EXPECT_EQ(notices(), mine);
    m.setPushHeld(server->startUserId(), false);
  }
  const auto listed = [&] {
    auto* list = qobject_cast<ConversationListController*>(container.find<QObject>(QStringLiteral("conversationList")));
    return list && std::any_of(list->rows().begin(), list->rows().end(),
                               [&](const ConversationRow& r) { return r.session.session_id == sid; });
  };
  ASSERT_TRUE(QTest::qWaitFor(listed, kContactsWaitMs)) << "the group is in the conversation list";
  // The server's removal event reaches the chat before the leave's reply:
  // the leave still reads as the user's own success, and once.
  server->holdReplies(QStringLiteral("/sessions/leave"));
  runMemberAction(server->startUserId(), QStringLiteral("leave"));
  ASSERT_FALSE(HasFatalFailure());
  click(waitShown(QStringLiteral("dialogConfirm")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server->heldReplyCount(QStringLiteral("/sessions/leave")) == 1; }, kContactsWaitMs));
  EXPECT_FALSE(m.isMember(sid, server->startUserId()));
  Messaging* messaging = messagingOf(container.find<ImService>());
  ASSERT_NE(messaging, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return messaging->events.sessionGoneVersion(sid) >= 1; }, kContactsWaitMs));
  // Whatever the event started in the store has run.
  test::storeRows(LocalDb::app(), QStringLiteral("SELECT 1"));
  QCoreApplication::processEvents();
  ASSERT_EQ(server->releaseHeldReplies(QStringLiteral("/sessions/leave")), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kContactsWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return toasts().contains(i18n("chat_left_group")); }, kContactsWaitMs))
      << toasts().join(',').toStdString();
  EXPECT_FALSE(toasts().contains(i18n("chat_leave_group_failed"))) << toasts().join(',').toStdString();
  EXPECT_FALSE(toasts().contains(i18n("chat_removed_from_group"))) << toasts().join(',').toStdString();
  // The group left goes from the conversation list at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(); }, kContactsWaitMs));

  // Lin's side saw every change of the group as a line of its own, and my
  // leaving too.
  const QStringList theirs = {i18n("chat_system_member_added"),        i18n("chat_system_member_added"),
                              i18n("chat_system_member_role_changed"), i18n("chat_system_member_removed"),
                              i18n("chat_system_owner_transferred"),   i18n("chat_system_member_removed")};
  EXPECT_TRUE(other.waitFor([&] { return other.systemLines(sid).size() >= theirs.size(); }));
  EXPECT_EQ(other.systemLines(sid), theirs);
  EXPECT_TRUE(warnings.warnings.filter(QStringLiteral("Nolu/Social")).isEmpty())
      << warnings.warnings.join('\n').toStdString();
}

// The chat menu's report entry opens the report page for the group; a
// reason by the keyboard, two screenshots from the file dialog, and the
// report is filed with both before the page closes.
// A group nickname the server refuses: the prompt comes back holding what
// was typed, and Return on it tries again. Before, the typed name was gone
// with the failure.
TEST_F(ContactsPages, ARefusedGroupNicknameIsOfferedAgainAsTyped) {
  test::QmlWarningCapture warnings;
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  createGroupByAddMenu(QStringLiteral("Trip"), false);
  ASSERT_FALSE(HasFatalFailure());
  server->overrideRoute(QStringLiteral("/sessions/members/nickname"),
                        dev::DevHttpResponse::json(500, R"({"code":50001,"msg":"busy"})"));
  openChatMenuEntry(QStringLiteral("chatMenuGroupNickname"));
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* field = waitShown(QStringLiteral("groupNicknameField"));
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kContactsWaitMs));
  type(QStringLiteral("Nick"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return toasts().contains(i18n("chat_group_nickname_set_failed")); }, kContactsWaitMs));
  QQuickItem* again = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        again = shownNamed(QStringLiteral("groupNicknameField"));
        return again && again->hasActiveFocus();
      },
      kContactsWaitMs));
  EXPECT_EQ(again->property("text").toString(), QStringLiteral("Nick"));

  server->clearRouteOverride(QStringLiteral("/sessions/members/nickname"));
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return toasts().contains(i18n("chat_group_nickname_set_success")); }, kContactsWaitMs));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return shownNamed(QStringLiteral("groupNicknameField")) == nullptr; }, kContactsWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ContactsPages, AGroupIsReportedFromTheChatMenuWithTwoScreenshots) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  QTemporaryDir pictures;
  auto picture = [&](const QString& name, Qt::GlobalColor colour) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = pictures.path() + u'/' + name;
    image.save(path);
    return path;
  };
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  const QString sid = createGroupByAddMenu(QStringLiteral("Noisy"), false);
  ASSERT_FALSE(HasFatalFailure());
  openChatMenuEntry(QStringLiteral("chatMenuReport"));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/report"); }, kContactsWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("target_session_id")).toString(), sid);
  QQuickItem* spam = waitShown(QStringLiteral("report_reason_spam"));
  ASSERT_NE(spam, nullptr);
  ASSERT_TRUE(test::waitUntilAtRest(spam, kContactsWaitMs));
  spam->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return spam->property("selected").toBool(); }, kContactsWaitMs));

  platform.dialogs->answers.append(QStringList{picture(QStringLiteral("first.png"), Qt::red)});
  platform.dialogs->answers.append(QStringList{picture(QStringLiteral("second.jpg"), Qt::blue)});
  for (int i = 1; i <= 2; ++i) {
    click(waitShown(QStringLiteral("reportAddScreenshot")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(QStringLiteral("reportScreenshotTile")).size() == i; }, kContactsWaitMs));
  }
  // The description holds 500 characters: a longer paste is cut there, and
  // a key typed after it adds nothing.
  QQuickItem* description = waitShown(QStringLiteral("reportDescription"));
  ASSERT_NE(description, nullptr);
  description->forceActiveFocus();
  QGuiApplication::clipboard()->setText(QStringLiteral("ab").repeated(260));
  QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return description->property("text").toString().size() == 500; }, kContactsWaitMs))
      << description->property("text").toString().size();
  QTest::keyClick(window, Qt::Key_Z);
  EXPECT_EQ(description->property("text").toString(), QStringLiteral("ab").repeated(250));
  QQuickItem* counter = waitShown(QStringLiteral("reportDescriptionCounter"));
  EXPECT_EQ(counter->property("text").toString(), QStringLiteral("500/500"));
  QQuickItem* box = waitShown(QStringLiteral("reportDescriptionScroll"));
  ASSERT_NE(box, nullptr);
  EXPECT_LT(box->height(), description->height()) << "five lines show; the rest scrolls inside";
  expectAccessible("the report page");
  saveShot(QStringLiteral("report_page"), QStringLiteral("reportPage"));
  // Down the page to the button, as the user scrolls.
  QQuickItem* scroll = waitShown(QStringLiteral("reportScroll"));
  ASSERT_NE(scroll, nullptr);
  QQuickItem* submit = waitShown(QStringLiteral("reportSubmit"));
  ASSERT_NE(submit, nullptr);
  // The page may still lay out (the pictures, the long description): scroll
  // until the button rests inside the window.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
        return test::waitUntilAtRest(submit, 1000) && submit->mapToScene({0, submit->height()}).y() <= window->height();
      },
      kContactsWaitMs));
  saveShot(QStringLiteral("report_page_end"));
  click(submit);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server->reports()->filed().size() == 1; }, kContactsWaitMs));
  const Json& report = server->reports()->filed().first();
  EXPECT_EQ(report["target_type"], "group");
  EXPECT_EQ(QString::fromStdString(report["target_session_id"].get<std::string>()), sid);
  EXPECT_EQ(report["reason_code"], "spam");
  EXPECT_EQ(report["description"].get<std::string>(), QStringLiteral("ab").repeated(250).toStdString());
  EXPECT_EQ(report["asset_keys"].size(), 2u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs))
      << "the page closed";
  EXPECT_TRUE(toasts().contains(i18n("report_submit_success")));
  EXPECT_TRUE(warnings.warnings.filter(QStringLiteral("Nolu/Social")).isEmpty())
      << warnings.warnings.join('\n').toStdString();
}

// Scanning a picture: a group's code opens the invite page with what the
// server resolved, a friend's code the profile, anything else says so.
TEST_F(ContactsPages, APictureOfAGroupOrFriendCodeOpensItsPage) {
  const QString bob = server->addUser(QStringLiteral("bob"), QStringLiteral("bob pass"));
  const QString group = server->messaging()->createSession(QStringLiteral("group"), {bob}, QStringLiteral("Climbers"));
  const dev::DevRestResult code = server->messaging()->groupQrCode(bob, group);
  ASSERT_EQ(code.code, 0);
  const QString groupLink = QString::fromStdString(code.data["share_url"].get<std::string>());
  const dev::DevRestResult friendCode = server->friends()->myQr(bob);
  const QString friendLink = QString::fromStdString(friendCode.data["share_url"].get<std::string>());
  QTemporaryDir pictures;
  auto picture = [&](const QString& name, const QString& text) {
    const QString path = pictures.path() + u'/' + name + QStringLiteral(".png");
    renderQrImage(QrMatrix::encode(text), 300, 20).save(path);
    return path;
  };
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  openContactsTab();
  ASSERT_FALSE(HasFatalFailure());

  auto scan = [&](const QString& path) {
    platform.dialogs->answers.append(QStringList{path});
    click(shownNamed(QStringLiteral("contactsActionScan")));
    QQuickItem* pick = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pick = shownNamed(QStringLiteral("qrScanPickPicture"))) != nullptr; },
                                kContactsWaitMs));
    saveShot(QStringLiteral("qr_scanner"));
    click(pick);
  };
  scan(picture(QStringLiteral("group"), groupLink));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/group-invite"); }, kContactsWaitMs))
      << toasts().join(',').toStdString();
  const QVariantMap invite = currentArguments();
  EXPECT_EQ(invite.value(QStringLiteral("session_id")).toString(), group);
  EXPECT_EQ(invite.value(QStringLiteral("group_name")).toString(), QStringLiteral("Climbers"));
  EXPECT_EQ(invite.value(QStringLiteral("is_member")).toString(), QStringLiteral("0"));
  EXPECT_EQ(invite.value(QStringLiteral("member_count")).toString(), QStringLiteral("1"));
  // The page joins by the keyboard once the server has answered, and the
  // group's chat opens over it.
  QQuickItem* join = waitShown(QStringLiteral("groupInviteAction"));
  ASSERT_NE(join, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return join->isEnabled() && join->hasActiveFocus(); }, kContactsWaitMs));
  expectAccessible("the group invite page");
  saveShot(QStringLiteral("group_invite_page"), QStringLiteral("groupInvitePage"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/chat"); }, kContactsWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("session_id")).toString(), group);
  EXPECT_TRUE(server->messaging()->isMember(group, server->startUserId()));
  ASSERT_TRUE(shell->navigator().pop());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/group-invite"); }, kContactsWaitMs));
  ASSERT_TRUE(shell->navigator().pop());

  scan(picture(QStringLiteral("friend"), friendLink));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/account-info"); }, kContactsWaitMs));
  EXPECT_EQ(currentArguments().value(QStringLiteral("peer_id")).toString(), bob);
  AccountInfoController* profile = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (profile = container.find<AccountInfoController>()) != nullptr; }, kContactsWaitMs));
  EXPECT_EQ(profile->actionKind(), QStringLiteral("addFriend"));
  saveShot(QStringLiteral("profile_stranger"), QStringLiteral("accountInfoPage"));
  ASSERT_TRUE(shell->navigator().pop());

  scan(picture(QStringLiteral("other"), QStringLiteral("https://example.com/u/abc")));
  const QString invalid = Translations::app().text(QStringLiteral("conversations_scan_invalid_qr"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().contains(invalid); }, kContactsWaitMs))
      << toasts().join(',').toStdString();
  EXPECT_EQ(currentRoute(), QStringLiteral("/home"));
}

}  // namespace
}  // namespace nolu
