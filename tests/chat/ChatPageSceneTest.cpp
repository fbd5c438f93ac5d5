// The chat page in a real QML scene over a chat controller, the messaging
// core and the development back end: rows laid out from a seeded history
// (texts that take no space, the "+3" tile), the header's link colour,
// what a screen reader reads of a bubble, keyboard scrolling and the back
// guard. With NOLU_SHOTS_DIR set, the frames
// are saved there as PNG files.
#include "DevDemoDiagramKinds.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatPageScene.h"
#include "chat/ChatRowKeys.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "core/i18n/AppTranslations.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/links/LinkSafety.h"
#include "core/platform/qt/QtClipboard.h"
#include "im/window/MessageWindow.h"
#include "markdown/views/ChatMarkdownView.h"
#include "support/AccessibleTree.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickScene.h"
#include "support/SceneTexts.h"
#include "support/TestLinkPrompts.h"
#include "support/platform/FakeDesktopServices.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>

namespace nolu {
namespace {

// Whether a list view is scrolled to its end (within 2 px).
bool listAtEnd(const QQuickItem* list) {
  const double offset = list->property("contentY").toDouble() - list->property("originY").toDouble();
  return std::abs(offset - (list->property("contentHeight").toDouble() - list->height())) < 2;
}

QQuickItem* sceneFind(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name && item->isVisible()) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = sceneFind(child, name)) return found;
  return nullptr;
}

// Every shown item of that name under `item`.
QList<QQuickItem*> sceneFindAll(QQuickItem* item, const QString& name) {
  QList<QQuickItem*> out;
  if (!item || !item->isVisible()) return out;
  if (item->objectName() == name) out << item;
  for (QQuickItem* child : item->childItems()) out << sceneFindAll(child, name);
  return out;
}

class ChatPageScene : public test::ChatPageSceneFixture {
 protected:
  void SetUp() override {
    ChatPageSceneFixture::SetUp();
    if (HasFatalFailure()) return;
    clipboard_ = &systemClipboard_;  // the program's: copies reach QClipboard
  }

  // The group's history: a conversation of three people with the texts
  // that matter to the rows.
  QString seedGroup() {
    const QString group = msg().createSession("group", {alice_, bob_, carol_}, QStringLiteral("Design review"));
    for (int i = 0; i < 40; ++i) {
      const QString& who = i % 3 == 0 ? alice_ : i % 3 == 1 ? bob_ : carol_;
      msg().postMessage(group, who, 1, QStringLiteral("Message %1 about the **release** plan").arg(i));
    }
    // A person phrasing a text as an approval command is shown.
    msg().postMessage(group, bob_, 1, QStringLiteral("/approve everything please"));
    msg().postMessage(group, bob_, 1, QStringLiteral("[[exec-approval-resolution|approval_id=1|decision=allow]]"));
    Json attachments = Json::array();
    for (int i = 0; i < 12; ++i)
      attachments.push_back(Json{{"media_url", "https://cdn.example.com/" + std::to_string(i) + ".pdf"},
                                 {"attachment_type", "file"},
                                 {"file_name", "report-" + std::to_string(i) + ".pdf"},
                                 {"content_type", "application/pdf"}});
    msg().postMessage(group, carol_, 1, QStringLiteral("Twelve reports attached"), 1,
                      Json{{"attachments", attachments}});
    msg().postMessage(group, carol_, 1, QStringLiteral("Short and **sweet**"));
    return group;
  }

  // Opens the chat as the route binding does, its drafts kept in the test's store.
  ChatCtrl& openPage(const QString& sessionId, QSize size, const QString& type = QStringLiteral("group")) {
    prefs_ = &draftStore_;
    standalone_.links.open = openLink_;
    return openPageOf(sessionId, size, QStringLiteral("Design review"), type);
  }

  // A private chat of 1,000 messages, on the back end and in the local
  // store too, as for a returning user: each arrival at the top gets its
  // page at once, not after a server backfill. `all` gets their ids in order.
  // With `varied`, the rows differ in height as a real chat's do (one to
  // about eight lines), so the list's estimates of rows it has not laid out
  // are off and a jump lands elsewhere than the offsets promised.
  QString seedThousand(QStringList& all, bool varied = false) {
    constexpr int kStore = 1000;
    ims().ignoreRequests(QStringLiteral("pull_sync"));
    msg().seedSessions(alice_, 1, kStore);
    QString sid;
    const auto sessions = msg().sessionList(alice_, QStringLiteral("200"), QStringLiteral("0"));
    for (const Json& s : sessions.data["list"])
      if (text(s["session_id"]) != session_ && !msg().messagesOf(text(s["session_id"])).isEmpty())
        sid = text(s["session_id"]);
    EXPECT_FALSE(sid.isEmpty());
    std::vector<Json> stored;
    for (Json m : msg().messagesOf(sid)) {
      all.append(text(m["msg_id"]));
      if (varied) {
        const int n = int(all.size());
        const int words = n % 7 == 0 ? 120 : n % 3 == 0 ? 30 : n % 5 == 0 ? 60 : 3;
        std::string content = "Message " + std::to_string(n);
        for (int w = 0; w < words; ++w) content += " word";
        m["content"] = content;
      }
      stored.push_back(m);
    }
    EXPECT_EQ(all.size(), kStore);
    QCoro::waitFor(db_->batchInsertMessages(stored));
    return sid;
  }

  // The private chat over 1,000 stored messages, opened with its first rows
  // in and its message list holding the keyboard.
  struct ThousandPage {
    QString sid;
    QStringList all;  // the stored messages' ids, oldest first
    ChatCtrl* ctrl = nullptr;
    QQuickItem* list = nullptr;
  };
  void openThousand(ThousandPage& out, bool varied = false) {
    out.sid = seedThousand(out.all, varied);
    ASSERT_FALSE(HasFatalFailure());
    out.ctrl = &openPage(out.sid, {1280, 720}, QStringLiteral("private"));
    waitRows();
    out.list = sceneFind(page.get(), QStringLiteral("chatMessageList"));
    ASSERT_NE(out.list, nullptr);
    QQuickItem* list = out.list;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() > 0; }, kWaitMs));
  }

  void saveShot(const QString& name) { test::saveSceneShot(view.get(), name, 6); }

  void waitRows() {
    for (int i = 0; i < 20; ++i) {
      settle();
      EXPECT_TRUE(test::waitForFrame(view.get()));
    }
  }

  QtClipboard systemClipboard_;
  test::FakePreferenceStore draftStore_;
  // The draft of a session as the store keeps it (none: not written).
  std::optional<QString> storedDraft(const QString& sessionId) const {
    return draftStore_.getString(chatDraftKey(alice_, sessionId));
  }
  std::function<QCoro::Task<bool>(QUrl)> openLink_;
};

TEST_F(ChatPageScene, SeededGroupShowsItsRowsHeaderAndGrid) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  const QString group = seedGroup();
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  waitRows();
  auto* list = qobject_cast<QQuickItem*>(sceneFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() >= 40; }, kWaitMs));
  // The end of the chat is where it opens.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sceneFind(page.get(), "chat_message_attachment_tile_8") != nullptr; }, kWaitMs));
  saveShot(QStringLiteral("chat-scene-1280-en"));

  // "+3" over the ninth of twelve tiles.
  QQuickItem* ninth = sceneFind(page.get(), "chat_message_attachment_tile_8");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(ninth)->text(QAccessible::Name), "+3");
  EXPECT_EQ(sceneFind(page.get(), "chat_message_attachment_tile_9"), nullptr);

  // The header: title and the member line in the link's colour.
  QQuickItem* subtitle = sceneFind(page.get(), "chatHeaderSubtitle");
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->property("color").value<QColor>(), QColor(ctrl.linkConnected() ? "#1F9D63" : "#D64949"));
  const QString englishSubtitle = subtitle->property("text").toString();

  // Rows as a screen reader reads them: the sender and the text; the
  // approval answer takes no space, the person's "/approve" text shows.
  const auto nodes = test::accessibleTree(view.get());
  QStringList rows;
  for (const auto& n : nodes)
    if (n.role == QAccessible::ListItem) rows << n.name;
  // People who are no friends are named as the group's member list names
  // them, never by their ids; texts are read as rendered, without markup.
  EXPECT_EQ(rows.filter(QStringLiteral("bob: /approve everything please")).size(), 1) << rows.join('\n').toStdString();
  EXPECT_TRUE(rows.filter(QStringLiteral("exec-approval-resolution")).isEmpty());
  EXPECT_FALSE(rows.filter(QStringLiteral("carol: Short and sweet")).isEmpty()) << rows.join('\n').toStdString();
  for (const QString& id : {bob_, carol_}) {
    EXPECT_TRUE(rows.filter(id + QStringLiteral(":")).isEmpty()) << "named by the id " << id.toStdString();
  }
  EXPECT_EQ(test::accessibilityFaults(view.get(), nodes), QStringList{}) << test::describeTree(nodes).toStdString();

  // Keyboard: Page Up moves up a screen, End goes back to the end.
  list->forceActiveFocus();
  const double before = list->property("contentY").toDouble();
  QTest::keyClick(view.get(), Qt::Key_PageUp);
  settle();
  EXPECT_LT(list->property("contentY").toDouble(), before - 100);
  EXPECT_FALSE(listAtEnd(list));
  QTest::keyClick(view.get(), Qt::Key_End);
  // Rows laid out late may still grow the content; End got back down.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        return listAtEnd(list) || list->property("contentY").toDouble() >= before - 2;
      },
      kWaitMs));

  view->resize(700, 720);
  page->setSize({700, 720});
  settle();
  saveShot(QStringLiteral("chat-scene-700-en"));
  texts.setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  settle();
  saveShot(QStringLiteral("chat-scene-700-zh"));
  EXPECT_NE(subtitle->property("text").toString(), englishSubtitle) << "the member count follows the language";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A file someone sent shows a file icon and opens with the system's opener

// The header counts a group's members in the form the language gives the
// count: one member is not "1 members"; Chinese has one form for all.
TEST_F(ChatPageScene, TheHeaderCountsMembersInTheLanguagesFormForTheCount) {
  const struct {
    int members;
    QStringList lines;  // English, Chinese, Russian, French
  } cases[] = {
      {1, {"1 member", "1 位成员", "1 участник", "1 membre"}},
      {2, {"2 members", "2 位成员", "2 участника", "2 membres"}},
  };
  const QStringList locales = {"en_US", "zh_CN", "ru_RU", "fr_FR"};
  for (const auto& c : cases) {
    const QString group = msg().createSession("group", c.members == 1 ? QStringList{alice_} : QStringList{alice_, bob_},
                                              QStringLiteral("Members"));
    msg().postMessage(group, alice_, 1, QStringLiteral("Hello"));
    // The first group's chat closes as the route would close it.
    closePage();
    closeChat();
    texts.setLocale(parseSupportedLocale(locales.first()));
    ChatCtrl& ctrl = openPage(group, {700, 720});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl.groupMemberCount() == c.members; }, kWaitMs))
        << ctrl.groupMemberCount() << " " << ctrl.isGroup();
    QQuickItem* subtitle = sceneFind(page.get(), "chatHeaderSubtitle");
    ASSERT_NE(subtitle, nullptr);
    for (qsizetype i = 0; i < locales.size(); ++i) {
      texts.setLocale(parseSupportedLocale(locales[i]));
      settle();
      EXPECT_EQ(subtitle->property("text").toString(), c.lines[i]) << locales[i].toStdString();
    }
  }
}
// by click, by keyboard or through the accessibility tree. One on a private
// address stays shut and one the system's opener does not take fails: each
// says it could not be opened (an error notice in the user's language), and
// the message and its tiles stay as they were.
TEST_F(ChatPageScene, AFileTileOpensItsFileByClickKeyboardOrScreenReaderAndSaysWhenItCannot) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  QList<QUrl> opened;
  const QUrl refusedByTheSystem(QStringLiteral("https://files.example.com/unknown.xyz"));
  openLink_ = [&](QUrl url) -> QCoro::Task<bool> {
    opened.append(url);
    co_return url != refusedByTheSystem;
  };
  const auto restore = qScopeGuard([&] { openLink_ = nullptr; });
  Json attachments = Json::array({Json{{"media_url", "https://files.example.com/notes.pdf"},
                                       {"attachment_type", "file"},
                                       {"file_name", "notes.pdf"},
                                       {"content_type", "application/pdf"}},
                                  Json{{"media_url", "http://192.168.1.5/inside.pdf"},
                                       {"attachment_type", "file"},
                                       {"file_name", "inside.pdf"},
                                       {"content_type", "application/pdf"}},
                                  Json{{"media_url", refusedByTheSystem.toString().toStdString()},
                                       {"attachment_type", "file"},
                                       {"file_name", "unknown.xyz"},
                                       {"content_type", "application/octet-stream"}}});
  msg().postMessage(session_, bob_, 1, QStringLiteral("Three files"), 1, Json{{"attachments", attachments}});
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  QQuickItem* first = nullptr;
  QQuickItem* second = nullptr;
  QQuickItem* third = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        first = sceneFind(page.get(), QStringLiteral("chat_message_attachment_tile_0"));
        second = sceneFind(page.get(), QStringLiteral("chat_message_attachment_tile_1"));
        third = sceneFind(page.get(), QStringLiteral("chat_message_attachment_tile_2"));
        return first && second && third;
      },
      kWaitMs));
  waitRows();

  // A file's icon, not the information mark.
  QStringList icons;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->isVisible() && !item->property("asset").toString().isEmpty()) icons << item->property("asset").toString();
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(first);
  EXPECT_EQ(icons, QStringList{QStringLiteral("assets/icons/file.svg")});

  const auto clickOn = [&](QQuickItem* item) {
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  };
  const std::pair<QString, bool> cannotOpen{i18n("chat_attachment_open_failed"), true};
  toasts_.clear();
  clickOn(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kWaitMs));
  QTest::qWait(50);
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://files.example.com/notes.pdf"))});
  EXPECT_TRUE(toasts_.isEmpty()) << "an opened file says nothing";
  clickOn(second);
  QTest::qWait(50);
  EXPECT_EQ(opened.size(), 1) << "a private address is never handed on";
  EXPECT_EQ(toasts_, (QList<std::pair<QString, bool>>{cannotOpen})) << "the private address's tile says it cannot open";
  clickOn(third);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts_.size() == 2; }, kWaitMs)) << "the refused launch said nothing";
  EXPECT_EQ(opened.last(), refusedByTheSystem);
  EXPECT_EQ(toasts_.last(), cannotOpen);
  EXPECT_NE(cannotOpen.first, QStringLiteral("chat_attachment_open_failed")) << "a text, not its key";
  EXPECT_EQ(sceneFind(page.get(), QStringLiteral("chat_message_attachment_tile_2")), third) << "the tiles stay";

  view->requestActivate();
  first->forceActiveFocus();
  ASSERT_TRUE(first->hasActiveFocus());
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 3; }, kWaitMs));

  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(first);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("notes.pdf"));
  ASSERT_NE(node->actionInterface(), nullptr);
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 4; }, kWaitMs));
  EXPECT_EQ(toasts_.size(), 2);
  saveShot(QStringLiteral("chat-file-tiles"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The delegate showing a message.
QQuickItem* rowOfMessage(QQuickItem* list, const QString& msgId) {
  QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
  for (QQuickItem* row : content->childItems())
    if (row->isVisible() && row->property("msgId").toString() == msgId) return row;
  return nullptr;
}

// 1,000 stored messages read upwards from the keyboard: Page Up pages in at
// the loaded top, Page Down from there moves down (no page older and no snap
// back to the top), and Home pages on down to the first message.
TEST_F(ChatPageScene, PageUpAndHomeReachTheFirstOfAThousandMessages) {
  ThousandPage opened;
  openThousand(opened);
  ASSERT_FALSE(HasFatalFailure());
  const QStringList& all = opened.all;
  ChatCtrl& ctrl = *opened.ctrl;
  QQuickItem* list = opened.list;
  ASSERT_NE(window().messageWindow().front().msg_id, all.front()) << "the store holds more than one page";

  list->forceActiveFocus();
  int keys = 0;
  auto offset = [&] { return list->property("contentY").toDouble() - list->property("originY").toDouble(); };
  auto front = [&] { return window().messageWindow().front().msg_id; };
  auto press = [&](Qt::Key key) {
    ++keys;
    const QString before = front();
    QTest::keyClick(view.get(), key);
    // Home glides to the top (in real time) or, there already, pages. A
    // glide cut short by rows laid out under it is taken up by the next key.
    if (key == Qt::Key_Home) {
      (void)QTest::qWaitFor(
          [&] {
            settle(1);
            return offset() <= 1 || front() != before;
          },
          1000);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle(2);
          return !ctrl.lifecycle().pagingBusy();
        },
        kWaitMs));
    settle(4);
  };

  const QString entered = front();
  while (keys < 100 && front() == entered) {
    press(Qt::Key_PageUp);
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_NE(front(), entered) << "Page Up paged in nothing";
  // A page that came in while the list stood a little below its top keeps
  // the read row in place, so Page Up reaches the top only when a press
  // lands there before the next page: where the presses land depends on the
  // rows' sizes, not on how many were pressed. Each press either reaches the
  // top or moves on towards a page, so the messages not yet loaded bound the
  // walk (a page holds many).
  const int unloaded = int(all.indexOf(front()));
  for (int i = 0; i < unloaded && offset() > 1; ++i) {
    press(Qt::Key_PageUp);
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_LE(offset(), 1) << "a page at the very top keeps the list at the top";

  const QString top = front();
  press(Qt::Key_PageDown);
  press(Qt::Key_PageDown);
  EXPECT_GT(offset(), 900) << "two screens down";
  EXPECT_EQ(front(), top) << "a push down from the top pages in nothing";

  for (int home = 0; home < 100 && !(front() == all.front() && offset() <= 1); ++home) {
    press(Qt::Key_Home);
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_EQ(front(), all.front()) << "stalled at " << all.indexOf(front()) << " after " << keys << " keys";
  EXPECT_LE(offset(), 1);
  QQuickItem* first = rowOfMessage(list, all.front());
  ASSERT_NE(first, nullptr) << "the first message is on screen";
  EXPECT_LT(first->y() - list->property("contentY").toDouble(), 60);
}

// One press of End, or the scroll bar's handle let go at its bottom, brings
// the newest message into view from far up, through rows the list has only
// estimated; the chat follows from there.
TEST_F(ChatPageScene, EndOrTheScrollBarsBottomReachTheNewestMessageAtOnce) {
  ThousandPage opened;
  openThousand(opened);
  ASSERT_FALSE(HasFatalFailure());
  ChatCtrl& ctrl = *opened.ctrl;
  QQuickItem* list = opened.list;
  const QString newest = window().messageWindow().back().msg_id;
  auto upAWhile = [&] {
    list->forceActiveFocus();
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(view.get(), Qt::Key_PageUp);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            settle(2);
            return !ctrl.lifecycle().pagingBusy();
          },
          kWaitMs));
    }
    settle();
    EXPECT_TRUE(test::waitForFrame(view.get()));
    ASSERT_FALSE(listAtEnd(list));
    ASSERT_EQ(rowOfMessage(list, newest), nullptr);
  };
  auto atNewest = [&](const char* how) {
    for (int i = 0; i < 4; ++i) {
      settle(2);
      EXPECT_TRUE(test::waitForFrame(view.get()));
    }
    EXPECT_TRUE(listAtEnd(list)) << how;
    QQuickItem* row = rowOfMessage(list, newest);
    ASSERT_NE(row, nullptr) << how << ": the newest message is not in view";
    const double top = row->y() - list->property("contentY").toDouble();
    EXPECT_GE(top, -1) << how;
    EXPECT_LE(top + row->height(), list->height() + 1) << how;
    EXPECT_TRUE(ctrl.lifecycle().wantsBottom()) << how;
  };

  upAWhile();
  ASSERT_FALSE(HasFatalFailure());
  QTest::keyClick(view.get(), Qt::Key_End);
  atNewest("End");

  // The handle dragged past the track's end and let go: in even steps, or
  // in one or two quick moves, where the list lays out the rows it had only
  // estimated after the hand's last move and the handle, re-sized, stands a
  // little above the bottom by the time the hand lets go.
  auto* bar = qobject_cast<QQuickItem*>(sceneFind(page.get(), QStringLiteral("chatMessageScrollBar")));
  ASSERT_NE(bar, nullptr);
  const struct {
    const char* how;
    int moves;
    bool framesBetween;
  } drags[] = {{"the scroll bar in one move", 1, false},
               {"the scroll bar in two moves", 2, false},
               {"the scroll bar in ten steps", 10, true}};
  for (const auto& drag : drags) {
    upAWhile();
    ASSERT_FALSE(HasFatalFailure());
    const double handle = bar->property("position").toDouble() + bar->property("size").toDouble() / 2;
    const QPoint from = bar->mapToScene(QPointF(bar->width() / 2, bar->height() * handle)).toPoint();
    const QPoint to = bar->mapToScene(QPointF(bar->width() / 2, bar->height() + 40)).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= drag.moves; ++i) {
      QTest::mouseMove(view.get(), from + (to - from) * i / drag.moves);
      if (drag.framesBetween) settle(1);
    }
    // Held there a frame before the hand lets go.
    EXPECT_TRUE(test::waitForFrame(view.get()));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    atNewest(drag.how);
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A notch of a mouse wheel moves the chat by about three lines, as it moves
// every other list; rows that come into view while it glides do not stop it.
TEST_F(ChatPageScene, AWheelNotchMovesTheChatAboutThreeLines) {
  const QString group = seedGroup();
  openPage(group, {1280, 720});
  waitRows();
  auto* list = qobject_cast<QQuickItem*>(sceneFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(listAtEnd(list));
  const double before = list->property("contentY").toDouble();
  const QPointF at(list->width() / 2, list->height() / 2);
  const QPointF scene = list->mapToScene(at);
  QWheelEvent notch(scene, view->mapToGlobal(scene.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.get(), &notch);
  for (int i = 0; i < 30; ++i) {
    settle(1);
    EXPECT_TRUE(test::waitForFrame(view.get()));
  }
  const double moved = before - list->property("contentY").toDouble();
  EXPECT_GE(moved, 45) << "one notch moved the chat " << moved << " px";
  EXPECT_LE(moved, 400) << "one notch moved the chat " << moved << " px";
}

// Watches the list across the pages inserted at its top: before each
// insert, the first fully visible message and its top in the view; on every
// frame after it until the next input, and once the insert has settled,
// whether that message still stands there.
class PrependWatch : public QObject {
 public:
  struct Mark {
    QString msgId;
    double top = 0;
  };

  PrependWatch(QQuickItem* list, QQuickWindow* window) : list_(list) {
    auto* model = list->property("model").value<QAbstractItemModel*>();
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int) {
      if (first != 0) return;
      ++inserts;
      mark_ = firstFullyVisible();
      checking_ = mark_.has_value() && offset() > 1;
      if (checking_) ++anchoredInserts;
    });
    connect(
        window, &QQuickWindow::afterSynchronizing, this, [this] { checkFrame(); }, Qt::DirectConnection);
  }

  // Marks the message at the top now, to watch it through a later change.
  void markNow() {
    mark_ = firstFullyVisible();
    checking_ = mark_.has_value();
  }

  // The user moves the list: what follows is not an insert's doing.
  void userInput() { checking_ = false; }

  // Where the marked message stands now against where it stood before the
  // insert; empty when it holds still (or no insert was marked).
  QString drift(const char* when) const {
    if (!mark_) return {};
    const auto now = topOf(mark_->msgId);
    if (!now) return QStringLiteral("%1: %2 left the view").arg(when, mark_->msgId);
    if (std::abs(*now - mark_->top) <= 1) return {};
    return QStringLiteral("%1: %2 moved from %3 to %4").arg(when, mark_->msgId).arg(mark_->top).arg(*now);
  }
  bool marked() const { return checking_; }

  double offset() const { return list_->property("contentY").toDouble() - list_->property("originY").toDouble(); }

  int inserts = 0;
  int anchoredInserts = 0;  // inserts made below the very top
  QStringList faults;       // drifts seen on frames

 private:
  std::optional<double> topOf(const QString& msgId) const {
    QQuickItem* content = list_->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems())
      if (row->isVisible() && row->property("msgId").toString() == msgId)
        return row->y() - list_->property("contentY").toDouble();
    return std::nullopt;
  }

  std::optional<Mark> firstFullyVisible() const {
    QQuickItem* content = list_->property("contentItem").value<QQuickItem*>();
    const double contentY = list_->property("contentY").toDouble();
    std::optional<Mark> best;
    for (QQuickItem* row : content->childItems()) {
      const QString id = row->property("msgId").toString();
      if (!row->isVisible() || row->height() <= 0 || id.isEmpty()) continue;
      const double top = row->y() - contentY;
      if (top < -0.5 || top + row->height() > list_->height() + 0.5) continue;
      if (!best || top < best->top) best = Mark{id, top};
    }
    return best;
  }

  void checkFrame() {
    if (!checking_) return;
    const QString d = drift("frame");
    if (!d.isEmpty() && faults.size() < 20) faults << d;
  }

  QQuickItem* list_;
  std::optional<Mark> mark_;
  bool checking_ = false;
};

// How the user moves up through the chat.
// pageUpBelowTop: Page Up from where it lands a little below the loaded top
// (a screen and a bit below it, as after some scrolling), so the page comes
// in while the rows the press jumped to are new to the list.
enum class UpRoad { upKey, pageUp, pageUpBelowTop, wheelSteps, home };

std::ostream& operator<<(std::ostream& out, UpRoad road) {
  switch (road) {
    case UpRoad::upKey:
      return out << "upKey";
    case UpRoad::pageUp:
      return out << "pageUp";
    case UpRoad::pageUpBelowTop:
      return out << "pageUpBelowTop";
    case UpRoad::wheelSteps:
      return out << "wheelSteps";
    case UpRoad::home:
      return out << "home";
  }
  return out;
}

// Which comes first once a page is inserted above the view: the paging
// step's continuation (it measures and puts the read row back) or the
// window's next frame (the list lays the page out and keeps its read row).
// And whether the list laid out where the user moved before the page came:
// a quick store answers within the frame of the move. The program meets
// every one of these orders; each is forced here.
enum class PageOrder { stepFirst, frameFirst, unlaidStepFirst, unlaidFrameFirst };

std::ostream& operator<<(std::ostream& out, PageOrder order) {
  switch (order) {
    case PageOrder::stepFirst:
      return out << "stepFirst";
    case PageOrder::frameFirst:
      return out << "frameFirst";
    case PageOrder::unlaidStepFirst:
      return out << "unlaidStepFirst";
    case PageOrder::unlaidFrameFirst:
      return out << "unlaidFrameFirst";
  }
  return out;
}

// Forces the order around every page inserted at the list's top:
//  - the "unlaid" orders hold the window's frames (its update requests)
//    from the user's move until the page has come in;
//  - stepFirst holds them on until the paging step has run on the frame
//    callbacks;
//  - frameFirst holds the frame callbacks instead until the window has
//    presented a frame with the page, then runs them at once.
class PageRace : public QObject {
 public:
  PageRace(PageOrder order, QQuickItem* list, QQuickWindow* window, FrameScheduler& frames, bool& framesHeld,
           std::function<bool()> stepDone)
      : stepFirst_(order == PageOrder::stepFirst || order == PageOrder::unlaidStepFirst),
        unlaid_(order == PageOrder::unlaidStepFirst || order == PageOrder::unlaidFrameFirst),
        window_(window),
        frames_(frames),
        framesHeld_(framesHeld),
        stepDone_(std::move(stepDone)) {
    auto* model = list->property("model").value<QAbstractItemModel*>();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
      if (first == 0) raced();
    });
    connect(
        window, &QQuickWindow::frameSwapped, this, [this] { ++swaps_; }, Qt::DirectConnection);
  }
  ~PageRace() override {
    framesHeld_ = false;
    holdWindow(false);
  }

  // The user is about to move the list.
  void userInput() {
    if (unlaid_ && !racing_) holdWindow(true);
  }
  // The move and what it started have settled: a hold that met no page ends.
  void stepEnded() {
    if (!racing_) holdWindow(false);
  }

  int forced = 0;  // inserts whose order was forced

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && windowHeld_ && event->type() == QEvent::UpdateRequest) {
      deferredUpdate_ = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void raced() {
    if (racing_) return;  // one race at a time
    racing_ = true;
    ++forced;
    heldAt_.start();
    if (stepFirst_) {
      holdWindow(true);
      QMetaObject::invokeMethod(
          this, [this] { runStepFirst(); }, Qt::QueuedConnection);
    } else {
      holdWindow(false);
      framesHeld_ = true;
      const int before = swaps_;
      QMetaObject::invokeMethod(
          this, [this, before] { runAfterFrame(before); }, Qt::QueuedConnection);
    }
  }
  // The step runs on the frame callbacks while no frame may show; a server
  // backfill in between is waited for with the window held still.
  void runStepFirst() {
    for (int i = 0; i < 20 && frames_.pendingCount() > 0 && !stepDone_(); ++i) frames_.pumpFrame();
    if (stepDone_() || heldAt_.elapsed() > 5000) {
      racing_ = false;
      holdWindow(false);
      return;
    }
    QTimer::singleShot(1, this, [this] { runStepFirst(); });
  }
  void runAfterFrame(int before) {
    if (swaps_ > before || heldAt_.elapsed() > 5000) {
      racing_ = false;
      framesHeld_ = false;
      frames_.pumpFrame();
      return;
    }
    window_->update();
    QTimer::singleShot(1, this, [this, before] { runAfterFrame(before); });
  }
  void holdWindow(bool hold) {
    if (hold == windowHeld_) return;
    windowHeld_ = hold;
    if (hold) {
      window_->installEventFilter(this);
      return;
    }
    window_->removeEventFilter(this);
    if (std::exchange(deferredUpdate_, false)) window_->requestUpdate();
  }

  bool stepFirst_;
  bool unlaid_;
  QQuickWindow* window_;
  FrameScheduler& frames_;
  bool& framesHeld_;
  std::function<bool()> stepDone_;
  bool racing_ = false;
  bool windowHeld_ = false;
  bool deferredUpdate_ = false;
  int swaps_ = 0;
  QElapsedTimer heldAt_;
};

class ChatPagingScene : public ChatPageScene, public ::testing::WithParamInterface<std::tuple<UpRoad, PageOrder>> {
 protected:
  // A touchpad's small step: the rules hear the wheel, the list moves by its
  // pixels (as the scroll bench does, whatever Qt's own flick would add).
  static void wheelStep(QQuickItem* list, double contentY) {
    const QPointF at(list->width() / 2, list->height() / 2);
    QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(list, &wheel);
    list->setProperty("contentY", contentY);
  }
};

// Reading upwards through 1,000 messages of many heights, each page inserted
// above the view leaves the message the user reads where it stood, on every
// frame and once the new rows have their sizes, and one arrival at the top
// loads one page; so in each order of the page, the list's layout and the
// paging step. Home keeps the list at the top instead: the user asked for
// the top.
TEST_P(ChatPagingScene, APageInsertedAboveLeavesTheViewStill) {
  const auto [road, order] = GetParam();
  ThousandPage opened;
  openThousand(opened, true);
  ASSERT_FALSE(HasFatalFailure());
  const QStringList& all = opened.all;
  ChatCtrl& ctrl = *opened.ctrl;
  QQuickItem* list = opened.list;
  list->forceActiveFocus();
  PrependWatch watch(list, view.get());
  PageRace race(order, list, view.get(), frames_, framesHeld_, [&] { return !ctrl.lifecycle().pagingBusy(); });
  auto front = [&] { return window().messageWindow().front().msg_id; };

  // One step of the road, then everything it started settles: the page
  // load, the frames after it, rows sizing themselves, the debounces.
  auto step = [&] {
    watch.userInput();
    // The press lands 30 px below the top: near enough for the rows above
    // to be laid out before it (the list's offsets of rows it has not laid
    // out are estimates, and the press would land elsewhere).
    const double landing = 0.9 * list->height() + 30;
    const bool premove = road == UpRoad::pageUpBelowTop && watch.offset() < landing - 60;
    for (int i = 0; premove && i < 5 && std::abs(watch.offset() - landing) > 5; ++i) {
      wheelStep(list, list->property("originY").toDouble() + landing);
      settle(2);
      for (int f = 0; f < 3; ++f) EXPECT_TRUE(test::waitForFrame(view.get()));
    }
    race.userInput();
    const auto ended = qScopeGuard([&] { race.stepEnded(); });
    const int before = watch.inserts;
    switch (road) {
      case UpRoad::upKey:
        QTest::keyClick(view.get(), Qt::Key_Up);
        break;
      case UpRoad::pageUp:
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        break;
      case UpRoad::pageUpBelowTop:
        QTest::keyClick(view.get(), Qt::Key_PageUp);
        break;
      case UpRoad::home:
        QTest::keyClick(view.get(), Qt::Key_Home);
        break;
      case UpRoad::wheelSteps:
        wheelStep(list, std::max(list->property("originY").toDouble(), list->property("contentY").toDouble() - 40));
        break;
    }
    settle(2);
    if (watch.inserts == before && !ctrl.lifecycle().pagingBusy()) return;
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            settle(1);
            return !ctrl.lifecycle().pagingBusy();
          },
          kWaitMs));
      EXPECT_TRUE(test::waitForFrame(view.get()));
    }
    ASSERT_LE(watch.inserts - before, 1) << "one step loaded a cascade of pages";
    if (watch.inserts == before) return;
    if (road == UpRoad::home) {
      EXPECT_LE(watch.offset(), 1) << "Home keeps the top";
      return;
    }
    if (!watch.marked()) {
      EXPECT_LE(watch.offset(), 1) << "a page at the very top keeps the top";
      return;
    }
    EXPECT_EQ(watch.drift("settled"), QString());
    EXPECT_EQ(watch.faults, QStringList());
    watch.faults.clear();
  };

  // The keys and small steps go up until three pages came in below the top
  // (a fourth of the history or so); Page Up and Home on to the first
  // message.
  const bool belowTop = road == UpRoad::upKey || road == UpRoad::wheelSteps || road == UpRoad::pageUpBelowTop;
  const int pages = belowTop ? 3 : 1000;
  for (int steps = 0; steps < 1500 && (belowTop ? watch.anchoredInserts : watch.inserts) < pages &&
                      !(front() == all.front() && watch.offset() <= 1);
       ++steps) {
    step();
    ASSERT_FALSE(HasFatalFailure()) << "step " << steps << ", " << watch.inserts << " pages in";
    if (HasFailure()) return;
  }
  EXPECT_GE(watch.inserts, std::min(pages, 3));
  EXPECT_EQ(race.forced, watch.inserts) << "every page came in under the forced order";
  // Page Up and Home arrive at the very top before their page comes (the
  // top is kept there); the small steps come in below it. A press that
  // lands a little below the top may still find the top once the rows it
  // jumped to are laid out.
  if (belowTop) {
    EXPECT_GE(watch.anchoredInserts, 3);
    if (road != UpRoad::pageUpBelowTop) {
      EXPECT_EQ(watch.anchoredInserts, watch.inserts) << "a page came in at the very top";
    }
  }
  if (pages > 3) {
    EXPECT_EQ(front(), all.front());
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ChatPagingScene,
                         ::testing::Combine(::testing::Values(UpRoad::upKey, UpRoad::pageUp, UpRoad::pageUpBelowTop,
                                                              UpRoad::wheelSteps, UpRoad::home),
                                            ::testing::Values(PageOrder::stepFirst, PageOrder::frameFirst,
                                                              PageOrder::unlaidStepFirst, PageOrder::unlaidFrameFirst)),
                         [](const ::testing::TestParamInfo<std::tuple<UpRoad, PageOrder>>& info) {
                           std::ostringstream name;
                           name << std::get<0>(info.param) << '_' << std::get<1>(info.param);
                           return name.str();
                         });

// Stepping up with the Up key is reading above the end: a message that
// arrives then is added below and leaves the view where the user put it.
TEST_F(ChatPageScene, AnArrivalWhileSteppingUpLeavesTheViewStill) {
  ThousandPage opened;
  openThousand(opened);
  ASSERT_FALSE(HasFatalFailure());
  const QString& sid = opened.sid;
  ChatCtrl& ctrl = *opened.ctrl;
  QQuickItem* list = opened.list;
  QString peer;
  for (const Json& m : msg().messagesOf(sid))
    if (text(m["sender_id"]) != alice_) peer = text(m["sender_id"]);
  ASSERT_FALSE(peer.isEmpty());
  list->forceActiveFocus();
  PrependWatch watch(list, view.get());
  for (int i = 0; i < 30; ++i) {
    QTest::keyClick(view.get(), Qt::Key_Up);
    settle(2);
  }
  ASSERT_GT(ctrl.lifecycle().distanceFromEnd(), 500) << "the keys moved up";
  ASSERT_EQ(watch.inserts, 0) << "still far from the paging zone";
  settle();
  EXPECT_TRUE(test::waitForFrame(view.get()));
  settle();

  watch.markNow();
  const QString last = window().messageWindow().back().msg_id;
  msg().postMessage(sid, peer, 1, QStringLiteral("A new message below"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return window().messageWindow().back().msg_id != last;
      },
      kWaitMs));
  for (int i = 0; i < 6; ++i) {
    settle();
    EXPECT_TRUE(test::waitForFrame(view.get()));
  }
  EXPECT_EQ(watch.drift("settled"), QString());
  EXPECT_EQ(watch.faults, QStringList());
  EXPECT_GT(ctrl.lifecycle().distanceFromEnd(), 500) << "the view did not go to the end";
}

// The list hands row items that left the view to rows coming in: every row
// shown after paging up and down shows its own message, in its context and
// in its body, never the one its item showed before.
TEST_F(ChatPageScene, ReusedRowItemsShowTheirOwnMessage) {
  test::QmlWarningCapture warnings;
  ThousandPage opened;
  openThousand(opened);
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* list = opened.list;
  QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
  auto msgIdOf = [](QQuickItem* row) { return row->property("msgId").toString(); };
  ASSERT_NE(chat()->markdownViews(), nullptr);
  QHash<QQuickItem*, QString> firstShown;
  bool reused = false;
  auto checkRows = [&](const char* when) {
    QHash<QString, QString> texts;
    for (const MessageModel& m : window().messageWindow()) texts.insert(m.msg_id, m.content);
    for (QQuickItem* row : content->childItems()) {
      const QString id = msgIdOf(row);
      if (!row->isVisible() || id.isEmpty()) continue;
      EXPECT_GE(row->property("index").toInt(), 0) << when << ": an item set aside still shows " << id.toStdString();
      if (firstShown.contains(row) && firstShown.value(row) != id) reused = true;
      firstShown.insert(row, id);
      ASSERT_TRUE(texts.contains(id)) << when << ": a row shows " << id.toStdString() << ", not in the window";
      QQuickItem* body = sceneFind(row, QStringLiteral("chatMarkdownView"));
      if (!body) body = sceneFind(row, QStringLiteral("chatPlainText"));
      ASSERT_NE(body, nullptr) << when << ": " << id.toStdString();
      EXPECT_EQ(body->property("plainText").toString().trimmed(), texts.value(id).trimmed())
          << when << ": the row of " << id.toStdString();
      // It copies and opens links with what its chat was handed.
      EXPECT_EQ(body->property("services").value<QObject*>(), chat()->markdownViews()) << when;
      // The name line and the bubble sit on their sender's side, whoever the
      // item showed before.
      const bool own = row->property("own").toBool();
      for (const char* part : {"chatRowHeaderLine", "chatRowBubble"}) {
        QQuickItem* item = sceneFind(row, QString::fromLatin1(part));
        ASSERT_NE(item, nullptr) << part;
        const qreal side = own ? item->parentItem()->width() - item->x() - item->width() : item->x();
        EXPECT_NEAR(side, 0.0, 0.5) << when << ": " << part << " of " << id.toStdString() << (own ? " (own)" : "");
      }
    }
  };
  checkRows("opened");
  list->forceActiveFocus();
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(view.get(), Qt::Key_PageUp);
    settle(2);
    finishPaging();
    settle(2);
    checkRows("up");
    ASSERT_FALSE(HasFatalFailure());
  }
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    settle(2);
    finishPaging();
    settle(2);
    checkRows("down");
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_TRUE(reused) << "no row item came back for another message";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A screen reader walks the chat's messages in the order they are shown,
// whatever order the list made, set aside and reused their rows in (from the
// end the chat opens at, upwards as it pages).
TEST_F(ChatPageScene, AScreenReaderWalksTheMessagesInTheOrderTheyAreShown) {
  test::enableAccessibility();
  ThousandPage opened;
  openThousand(opened);
  ASSERT_FALSE(HasFatalFailure());
  QQuickItem* list = opened.list;
  auto readInOrder = [&](const char* when) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    qsizetype previous = -1;
    int shown = 0;
    bool hiddenBefore = false;
    for (int i = 0; i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      if (!child || child->role() != QAccessible::ListItem) continue;
      if (child->state().invisible) {
        hiddenBefore = true;
        continue;
      }
      EXPECT_FALSE(hiddenBefore) << when << ": a shown message after a set-aside row";
      const QString id = child->object()->property("msgId").toString();
      const qsizetype at = opened.all.indexOf(id);
      EXPECT_GT(at, previous) << when << ": message " << at << " read after message " << previous;
      previous = at;
      ++shown;
    }
    EXPECT_GE(shown, 5) << when;
  };
  readInOrder("opened");
  list->forceActiveFocus();
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(view.get(), i < 4 ? Qt::Key_PageUp : Qt::Key_PageDown);
    settle(2);
    finishPaging();
    settle(2);
    readInOrder(i < 4 ? "up" : "down");
    ASSERT_FALSE(HasFatalFailure());
  }
}

// A reply beyond what a bubble shows is cut, and its expand button sits
// under the cut text inside the bubble and opens the whole text.
TEST_F(ChatPageScene, ACutTextShowsItsExpandButtonWhichOpensTheWholeText) {
  test::QmlWarningCapture warnings;
  test::enableAccessibility();
  const QString group = msg().createSession("group", {alice_, bob_}, QStringLiteral("Long"));
  QString longText;
  // Over the render limit in UTF-16 units, yet within what a sender may
  // write in code points, so the store keeps it whole.
  const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(40);
  for (int i = 0; longText.size() <= 100500; ++i)
    longText += QStringLiteral("%1. ").arg(i + 1) + faces + QStringLiteral("\n\n");
  const QString id = text(msg().postMessage(group, bob_, 1, longText)["msg_id"]);
  openPage(group, {1280, 720});
  waitRows();
  QQuickItem* button = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        button = sceneFind(page.get(), QStringLiteral("chat_long_message_open_") + id);
        return button && button->height() > 0;
      },
      kWaitMs))
      << "no expand button under the cut text";
  QQuickItem* bubble = button->parentItem();
  while (bubble && !bubble->property("bodyState").isValid()) bubble = bubble->parentItem();
  ASSERT_NE(bubble, nullptr);
  const QRectF inBubble = button->mapRectToItem(bubble, QRectF(0, 0, button->width(), button->height()));
  EXPECT_LE(inBubble.bottom(), bubble->height() + 0.5) << "the button hangs out of its bubble";
  EXPECT_TRUE(button->isVisible());
  // Enter on the focused button opens it, as Space does.
  button->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.get(), Qt::Key_Return);
  settle();
  QObject* popup = page->findChild<QObject*>(QStringLiteral("chat_long_message_viewer"));
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->property("opened").toBool() || popup->property("visible").toBool());
  EXPECT_EQ(popup->property("text").toString(), longText);
  // The dialog holds its chunks' list inside its frame.
  QQuickItem* chunk = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        chunk = sceneFind(view->contentItem(), QStringLiteral("chat_long_message_chunk_0"));  // popups too
        return chunk != nullptr;
      },
      kWaitMs));
  EXPECT_TRUE(longText.startsWith(chunk->property("text").toString()));
  ASSERT_NE(QAccessible::queryAccessibleInterface(chunk), nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(chunk)->text(QAccessible::Name), chunk->property("text").toString());
  auto* frame = popup->property("background").value<QQuickItem*>();
  ASSERT_NE(frame, nullptr);
  auto* chunks = chunk->parentItem()->parentItem();  // the list
  const QRectF listInFrame = chunks->mapRectToItem(frame, QRectF(0, 0, chunks->width(), chunks->height()));
  EXPECT_GE(listInFrame.height(), 180);
  EXPECT_GE(listInFrame.top(), 0);
  EXPECT_LE(listInFrame.bottom(), frame->height()) << "the text runs out of the dialog";
  // Copy puts the whole text on the clipboard, and its icon turns into the
  // check mark while the dialog stays open.
  QQuickItem* copy = sceneFind(view->contentItem(), QStringLiteral("chat_long_message_copy"));
  ASSERT_NE(copy, nullptr);
  auto* copyLabel = copy->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(copyLabel, nullptr);
  EXPECT_EQ(copyLabel->property("asset").toString(), QStringLiteral("assets/icons/copy.svg"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name), copy->property("text").toString());
  QGuiApplication::clipboard()->clear();
  QMetaObject::invokeMethod(copy, "clicked");
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), longText);
  EXPECT_EQ(copyLabel->property("asset").toString(), QStringLiteral("assets/icons/check.svg"));
  saveShot(QStringLiteral("chat-long-message-viewer"));
  // Enter on the focused close button closes it.
  QQuickItem* close = sceneFind(view->contentItem(), QStringLiteral("chat_long_message_close"));
  ASSERT_NE(close, nullptr);
  close->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, kWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A message the server refused shows "retry" under it, which sends it again.
TEST_F(ChatPageScene, AFailedMessageShowsARetryLinkThatSendsItAgain) {
  test::QmlWarningCapture warnings;
  msg().postMessage(session_, alice_, 1, QStringLiteral("hello"));
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  msg().nackNextSends(1, 5001, QStringLiteral("busy"));
  clock_.advance(1000);
  send(QStringLiteral("try me"));
  QQuickItem* link = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        link = sceneFind(page.get(), QStringLiteral("chatRetryLink"));
        return link && link->width() > 0 && link->height() > 0;
      },
      kWaitMs))
      << "no retry link under the failed message";
  EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name), i18n("common_retry"));
  QMetaObject::invokeMethod(link, "clicked");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const Json& m : msg().messagesOf(session_))
          if (text(m["content"]) == QStringLiteral("try me")) return true;
        return false;
      },
      kWaitMs))
      << "the retry did not reach the server";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        return sceneFind(page.get(), QStringLiteral("chatRetryLink")) == nullptr;
      },
      kWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A reply that quotes a message shows that message's text (as a plain
// preview) above its own; the rows that quote nothing show none.
TEST_F(ChatPageScene, AReplyShowsThePreviewOfTheMessageItQuotes) {
  test::QmlWarningCapture warnings;
  const Json quoted = msg().postMessage(session_, alice_, 1, QStringLiteral("The **plan** for Friday"));
  msg().postMessage(session_, alice_, 1, QStringLiteral("Another thought"));
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  waitRows();
  EXPECT_EQ(sceneFind(page.get(), QStringLiteral("chatQuotePreview")), nullptr);
  QCoro::waitFor(road().sendTextMessage(
      {.content = QStringLiteral("Sounds good"), .sessionId = session_, .quotedMessageId = text(quoted["msg_id"])}));
  QQuickItem* preview = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        preview = sceneFind(page.get(), QStringLiteral("chatQuoteText"));
        return preview && preview->height() > 0;
      },
      kWaitMs))
      << "no quote preview above the reply";
  EXPECT_EQ(preview->property("text").toString(), QStringLiteral("The plan for Friday"));
  EXPECT_EQ(sceneFindAll(page.get(), QStringLiteral("chatQuotePreview")).size(), 1);
  // The preview stands in the reply's bubble, above its text.
  QQuickItem* bubble = preview;
  while (bubble && bubble->objectName() != QStringLiteral("chatRowBubble")) bubble = bubble->parentItem();
  ASSERT_NE(bubble, nullptr);
  QQuickItem* body = sceneFind(bubble, QStringLiteral("chatMarkdownView"));
  if (!body) body = sceneFind(bubble, QStringLiteral("chatPlainText"));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->property("plainText").toString().trimmed(), QStringLiteral("Sounds good"));
  EXPECT_LE(preview->mapToItem(bubble, QPointF(0, preview->height())).y(), body->mapToItem(bubble, QPointF()).y());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A peer's message with links: a click on a web, mail or phone link goes
// from the page through the link check to the system's opener; a link to
// javascript: or a file is plain text and opens nothing.
TEST_F(ChatPageScene, ClickedLinksInAMessageOpenThroughTheLinkCheck) {
  test::QmlWarningCapture warnings;
  test::FakeUrlLauncher launcher;
  LinkSafetyService safety(clock_);
  safety.httpClient()->setBaseUrl(server_->baseUrl());
  HttpInterceptor bearer;
  bearer.onRequest = [this](HttpRequest request) -> QCoro::Task<InterceptorVerdict> {
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token_);
    co_return InterceptorVerdict::next(std::move(request));
  };
  safety.httpClient()->addInterceptor(bearer);
  QStringList warned;
  QStringList asked;
  test::TestLinkPrompts prompts;
  prompts.onWarn = [&warned](const QString& url, const LinkCheckResult&) {
    warned.append(url);
    return false;
  };
  prompts.onOtherScheme = [&asked](const QString& url) {
    asked.append(url);
    return true;
  };
  openLink_ = [&](QUrl url) {
    return openExternalLink(ExternalLinkDeps{launcher, safety, prompts}, url.toString(QUrl::FullyEncoded));
  };
  msg().postMessage(
      session_, bob_, 1,
      QStringLiteral("See [the docs](https://docs.example/guide), write to [Ada](mailto:ada@example.com), "
                     "call [me](tel:+123456), [run](javascript:alert(1)) [read](file:///etc/passwd) "
                     "[doubt](https://x.suspicious.example/)"));
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  ChatMarkdownView* body = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        std::vector<QQuickItem*> stack{page.get()};
        while (!stack.empty() && !body) {
          QQuickItem* item = stack.back();
          stack.pop_back();
          if (auto* view = qobject_cast<ChatMarkdownView*>(item); view && view->isVisible() && view->linkCount() > 0)
            body = view;
          for (QQuickItem* child : item->childItems()) stack.push_back(child);
        }
        return body != nullptr;
      },
      kWaitMs));
  waitRows();
  // Only the four that may open are links.
  ASSERT_EQ(body->linkCount(), 4);
  for (int i = 0; i < body->linkCount(); ++i) {
    const QPointF at = body->mapToScene(body->linkRect(i).center());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at.toPoint());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return launcher.opened.size() == 3 && warned.size() == 1; }, kWaitMs))
      << launcher.opened.size() << " opened, " << warned.size() << " warned";
  // Mail links open at once, a phone link once the user agreed, the web link
  // once checked.
  QStringList opened;
  for (const QUrl& url : launcher.opened) opened.append(url.toString());
  EXPECT_EQ(opened, (QStringList{"mailto:ada@example.com", "tel:+123456", "https://docs.example/guide"}));
  EXPECT_EQ(asked, QStringList{"tel:+123456"});
  EXPECT_EQ(warned, QStringList{"https://x.suspicious.example/"});
  EXPECT_EQ(server_->callCount(QStringLiteral("/link/check")), 2) << "only web links are checked";
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
  openLink_ = nullptr;
}

// Diagram messages whose drawing fills the width it is given (a treemap, a
// sankey) get a bubble as wide as a code block's, not one that hugs their
// short source lines and clips the drawing behind a sideways scroll bar.
TEST_F(ChatPageScene, ADiagramMessageGetsABubbleWideEnoughForItsDrawing) {
  test::QmlWarningCapture warnings;
  QStringList diagrams;
  for (const QString& text : dev::DevDemoDiagramKinds::messages())
    if (text.contains(QStringLiteral("treemap-beta")) || text.contains(QStringLiteral("sankey-beta"))) diagrams << text;
  ASSERT_EQ(diagrams.size(), 2);
  for (const QString& text : diagrams) msg().postMessage(session_, bob_, 1, text);
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  waitRows();
  std::vector<ChatMarkdownView*> bodies;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        bodies.clear();
        std::vector<QQuickItem*> stack{page.get()};
        while (!stack.empty()) {
          QQuickItem* item = stack.back();
          stack.pop_back();
          if (auto* view = qobject_cast<ChatMarkdownView*>(item);
              view && view->isVisible() && !view->bodyLayout().diagramBlocks().empty())
            bodies.push_back(view);
          for (QQuickItem* child : item->childItems()) stack.push_back(child);
        }
        return bodies.size() == 2;
      },
      kWaitMs))
      << bodies.size() << " diagrams drawn";
  for (ChatMarkdownView* body : bodies) {
    QQuickItem* bubble = body->parentItem();
    while (bubble && !bubble->property("bodyState").isValid()) bubble = bubble->parentItem();
    ASSERT_NE(bubble, nullptr);
    const auto& layout = body->bodyLayout();
    const auto& box = layout.boxes()[std::size_t(layout.diagramBlocks().front().box)];
    EXPECT_LE(box.content.width(), box.viewport.width() + 0.5) << "the drawing scrolls sideways in its card";
    EXPECT_NEAR(bubble->width(), bubble->property("maxWidth").toReal(), 0.5);
  }
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// At the end of a chat, an answer of many messages comes in, each with a
// diagram whose card is laid out after its row: the list follows them and
// rests at the bottom of the last one.
TEST_F(ChatPageScene, AnAnswerOfDiagramsAtTheEndEndsAtTheBottomOfTheLast) {
  msg().postMessage(session_, alice_, 1, QStringLiteral("diagrams"));
  openPage(session_, {1280, 800}, QStringLiteral("private"));
  waitRows();
  auto* list = qobject_cast<QQuickItem*>(sceneFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 1; }, kWaitMs));
  const QStringList answer = dev::DevDemoDiagramKinds::messages();
  ASSERT_GE(answer.size(), 3);
  for (const QString& text : answer) msg().postMessage(session_, bob_, 1, text);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return list->property("count").toInt() == 1 + answer.size();
      },
      kWaitMs));
  // Resting: the view stays put over many frames (the cards are drawn).
  double lastY = -1, lastH = -1;
  int still = 0;
  for (int frame = 0; frame < 400 && still < 30; ++frame) {
    settle();
    EXPECT_TRUE(test::waitForFrame(view.get()));
    const double y = list->property("contentY").toDouble();
    const double h = list->property("contentHeight").toDouble();
    still = std::abs(y - lastY) < 0.5 && std::abs(h - lastH) < 0.5 ? still + 1 : 0;
    lastY = y;
    lastH = h;
  }
  EXPECT_GE(still, 30) << "the view never came to rest";
  saveShot(QStringLiteral("chat-diagram-answer-end"));
  EXPECT_TRUE(listAtEnd(list)) << "rests "
                               << (list->property("contentHeight").toDouble() - list->height() -
                                   list->property("contentY").toDouble() + list->property("originY").toDouble())
                               << " px above the end";
}

// A returning user opens, in a narrow window, a chat whose stored history
// holds a cut long reply: the view settles at the end with the rows shown,
// instead of chasing the estimated end frame after frame.
TEST_F(ChatPageScene, ANarrowChatWithACutReplySettlesAtItsEnd) {
  test::QmlWarningCapture warnings;
  // Past the render limit in UTF-16 units (faces take two), within what a
  // sender may write in code points, so every road keeps it whole.
  const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(8);
  QString longText = QStringLiteral("# A very long answer\n\n");
  while (longText.size() <= 100500)
    longText += QStringLiteral("This paragraph repeats so that the answer passes the render limit ") + faces +
                QStringLiteral("\n\n");
  msg().postMessage(session_, alice_, 1, QStringLiteral("send the long one"));
  msg().postMessage(session_, bob_, 2, longText);
  msg().postMessage(session_, alice_, 1, QStringLiteral("an image please"));
  msg().postMessage(session_, bob_, 2, QStringLiteral("Here is a picture."));
  std::vector<Json> stored;
  for (const Json& m : msg().messagesOf(session_)) stored.push_back(m);
  QCoro::waitFor(db_->batchInsertMessages(stored));

  openPage(session_, {700, 720}, QStringLiteral("private"));
  auto* list = qobject_cast<QQuickItem*>(sceneFind(page.get(), QStringLiteral("chatMessageList")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 4; }, kWaitMs));
  // Settled: the view stays put over many frames, at the end, with rows in it.
  double lastY = -1;
  int still = 0;
  for (int frame = 0; frame < 400 && still < 30; ++frame) {
    settle();
    EXPECT_TRUE(test::waitForFrame(view.get()));
    const double y = list->property("contentY").toDouble();
    still = std::abs(y - lastY) < 0.5 ? still + 1 : 0;
    lastY = y;
  }
  EXPECT_GE(still, 30) << "the view never came to rest";
  EXPECT_TRUE(listAtEnd(list));
  saveShot(QStringLiteral("chat-narrow-cut-reply"));
  EXPECT_NE(
      sceneFind(page.get(), QStringLiteral("chat_long_message_open_") + text(msg().messagesOf(session_)[1]["msg_id"])),
      nullptr);
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

TEST_F(ChatPageScene, BackEndsMultiSelectFirstThenLeavesAndSavesTheDraft) {
  const QString group = seedGroup();
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  // Typed: the draft is written once typing pauses (the clock stands still).
  ctrl.composer().enqueueTextEdit([](const EditingValue&) { return EditingValue::caretAtEnd(QStringLiteral("kept")); });
  ctrl.composer().applyQueuedInputEdits();
  ctrl.selectedKeys().insert(QStringLiteral("m:1"));
  ctrl.setSelectionMode(true);
  QMetaObject::invokeMethod(page.get(), "goBack");
  EXPECT_FALSE(ctrl.selectionMode());
  EXPECT_TRUE(ctrl.selectedKeys().isEmpty());
  EXPECT_TRUE(navigations_.isEmpty());
  EXPECT_EQ(storedDraft(group), std::nullopt);

  // With the composer holding the keyboard (as after a click) and its text,
  // the first Escape hands the keyboard to the list, the next leaves.
  QQuickItem* input = sceneFind(page.get(), QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();
  ASSERT_TRUE(input->hasActiveFocus());
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_TRUE(navigations_.isEmpty());
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(navigations_, QStringList{QStringLiteral("pop")});
  EXPECT_EQ(storedDraft(group), QStringLiteral("kept"));
}

// Escape closes the innermost thing first: the mention picker, the
// attachment panel, the visible-to picker, multi-select, then the composer's
// hold on the keyboard while it has text; only then the chat.
TEST_F(ChatPageScene, EscapeClosesEachOpenLayerInnermostFirstThenLeavesTheComposerThenTheChat) {
  const QString group = seedGroup();
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  QQuickItem* input = sceneFind(page.get(), QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();
  for (char c : std::string("draft @")) QTest::keyClick(view.get(), c);
  settle();
  ASSERT_TRUE(ctrl.mention().pickerVisible());
  ctrl.composer().toggleAttachmentPanel();
  ctrl.composer().setVisibleToPickerOpen(true);
  // A row of the window: selections of rows that are gone are pruned.
  ASSERT_FALSE(window().messageWindow().empty());
  ctrl.selectedKeys().insert(messageRowKey(window().messageWindow().back()));
  ctrl.setSelectionMode(true);
  settle();
  ASSERT_TRUE(ctrl.mention().pickerVisible() && ctrl.composer().attachmentPanelOpen() &&
              ctrl.composer().visibleToPickerOpen());

  struct Layer {
    const char* name;
    std::function<bool()> open;
  };
  const std::vector<Layer> layers{
      {"mention picker", [&] { return ctrl.mention().pickerVisible(); }},
      {"attachment panel", [&] { return ctrl.composer().attachmentPanelOpen(); }},
      {"visible-to picker", [&] { return ctrl.composer().visibleToPickerOpen(); }},
      {"multi-select", [&] { return ctrl.selectionMode(); }},
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    SCOPED_TRACE(layers[i].name);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(layers[i].open());
    for (std::size_t j = i + 1; j < layers.size(); ++j) EXPECT_TRUE(layers[j].open()) << layers[j].name;
    EXPECT_TRUE(navigations_.isEmpty());
  }
  EXPECT_TRUE(ctrl.selectedKeys().isEmpty());

  input->forceActiveFocus();
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_TRUE(navigations_.isEmpty()) << "Escape left the chat with text in the composer";
  EXPECT_FALSE(input->hasActiveFocus());
  QQuickItem* list = sceneFind(page.get(), QStringLiteral("chatMessageList"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->hasActiveFocus());

  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(navigations_, QStringList{QStringLiteral("pop")});
  EXPECT_EQ(storedDraft(group), ctrl.composer().text()) << "the draft is kept";
  EXPECT_FALSE(ctrl.composer().text().isEmpty());
}

// In multi-select the forward bar's buttons (faces of their own) show which
// one the keyboard is on, and only that one; a click shows no mark.
// The style's own mark of keyboard focus on an icon or flat button is a
// faint tint; the page's buttons show the accent ring, for the keyboard
// only: in the header and the composer, and in multi-select the header's
// selection bar and the forward bar.
TEST_F(ChatPageScene, EveryButtonShowsWhenItHoldsTheKeyboard) {
  const QString group = seedGroup();
  ChatCtrl& ctrl = openPage(group, {1280, 720});
  settle();
  auto marked = [&](const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
      QQuickItem* button = sceneFind(page.get(), name);
      if (!button) continue;
      for (QQuickItem* ring : button->findChildren<QQuickItem*>())
        if (QString::fromLatin1(ring->metaObject()->className()).startsWith(QLatin1String("FocusRing")) &&
            ring->isVisible())
          out << name;
    }
    return out;
  };
  auto tabThrough = [&](const QStringList& names) {
    EXPECT_TRUE(marked(names).isEmpty());
    for (const QString& name : names) {
      SCOPED_TRACE(name.toStdString());
      for (int i = 0; i < 40 && view->activeFocusItem() && view->activeFocusItem()->objectName() != name; ++i)
        QTest::keyClick(view.get(), Qt::Key_Tab);
      ASSERT_NE(view->activeFocusItem(), nullptr);
      ASSERT_EQ(view->activeFocusItem()->objectName(), name);
      EXPECT_EQ(marked(names), QStringList{name});
    }
  };
  QQuickItem* input = sceneFind(page.get(), QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus(Qt::TabFocusReason);
  tabThrough({QStringLiteral("chatBackButton"), QStringLiteral("chat_attachment_menu_toggle_button"),
              QStringLiteral("chat_send_button")});

  ctrl.selectedKeys().insert(messageRowKey(window().messageWindow().back()));
  ctrl.setSelectionMode(true);
  settle();
  const QStringList selecting{QStringLiteral("chatSelectionClose"), QStringLiteral("chatSelectionCancel"),
                              QStringLiteral("chat_forward_cancel"), QStringLiteral("chat_forward_merge"),
                              QStringLiteral("chat_forward_separate")};
  tabThrough(selecting);
  QQuickItem* cancel = sceneFind(page.get(), QStringLiteral("chat_forward_cancel"));
  QTest::mousePress(view.get(), Qt::LeftButton, {}, cancel->mapToScene({10, 10}).toPoint());
  EXPECT_TRUE(marked(selecting).isEmpty()) << "a click shows no mark";
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, cancel->mapToScene({10, 10}).toPoint());
  EXPECT_FALSE(ctrl.selectionMode());
}

// A message sent, the chat left and opened again: the window comes back
// from memory with the sent message under its client id, then its stored
// copy (which has none) takes its place. The agent's report that comes
// after still shows on the message.
TEST_F(ChatPageScene, AReportOnAMessageSentBeforeTheChatWasOpenedAgainShows) {
  test::QmlWarningCapture warnings;
  msg().postMessage(session_, bob_, 1, QStringLiteral("hello"));
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  QQuickItem* input = sceneFind(page.get(), QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  input->forceActiveFocus();
  for (char c : std::string("hi")) QTest::keyClick(view.get(), c);
  QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
  QString sent;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        for (const MessageModel& m : window().messageWindow())
          if (m.content == QStringLiteral("hi") && m.status == QStringLiteral("success")) sent = m.msg_id;
        return !sent.isEmpty();
      },
      kWaitMs));

  closePage();
  closeChat();
  // The window's rows are the same model object across chats: whether the
  // sent message ever stood under its stored key is seen on each rewrite
  // (the client id may come back within the same turn).
  const auto ownRowKey = [&] {
    for (const MessageModel& m : window().messageWindow())
      if (m.msg_id == sent) return messageRowKey(m);
    return QString();
  };
  // A rewrite may come as changed rows, as rows taken out and put in, or as a
  // reset of the window: each is looked at.
  bool storedKeySeen = false;
  const auto look = [&] { storedKeySeen = storedKeySeen || ownRowKey().startsWith(QStringLiteral("m:")); };
  QAbstractItemModel* rows = window().model();
  const QList<QMetaObject::Connection> rewrites{QObject::connect(rows, &QAbstractItemModel::dataChanged, look),
                                                QObject::connect(rows, &QAbstractItemModel::rowsInserted, look),
                                                QObject::connect(rows, &QAbstractItemModel::rowsMoved, look),
                                                QObject::connect(rows, &QAbstractItemModel::layoutChanged, look),
                                                QObject::connect(rows, &QAbstractItemModel::modelReset, look)};
  openPage(session_, {1280, 720}, QStringLiteral("private"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        look();
        return storedKeySeen;
      },
      kWaitMs))
      << "the stored copy did not replace the sent message: " << ownRowKey().toStdString();
  for (const QMetaObject::Connection& c : rewrites) QObject::disconnect(c);
  waitRows();

  ims().pushTo(alice_, dev::ImSocketServer::frame(QStringLiteral("agent_delivery_status"), Json(),
                                                  Json{{"trigger_msg_id", sent.toStdString()},
                                                       {"status", "responded"},
                                                       {"session_id", session_.toStdString()},
                                                       {"dispatch_generation", 1},
                                                       {"revision", 1}}));
  const auto marks = [&] {
    QStringList out;
    for (QQuickItem* mark : sceneFindAll(page.get(), QStringLiteral("chatDeliveryMark")))
      out << mark->property("mark").toString();
    return out;
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        settle(1);
        return marks() == QStringList{QStringLiteral("responded")};
      },
      kWaitMs))
      << marks().join(u',').toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// A page torn down while its controller still stands (the window closed, or
// the route replaced, with a chat open): the controller lets go of the page's
// list, and a chat opened next, the same or another, shows its rows.
TEST_F(ChatPageScene, APageDestroyedBeforeItsControllerLeavesTheControllerAndTheNextChatSound) {
  msg().postMessage(session_, bob_, 1, QStringLiteral("hello"));
  const QString group = seedGroup();
  for (const bool sameChat : {true, false}) {
    SCOPED_TRACE(sameChat ? "the same chat again" : "another chat");
    QPointer<ChatCtrl> first = &openPage(session_, {1280, 720}, QStringLiteral("private"));
    waitRows();
    ASSERT_NE(first->scrollSurface(), nullptr);
    closePage();
    settle();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->scrollSurface(), nullptr);

    ChatCtrl& next =
        sameChat ? openPage(session_, {1280, 720}, QStringLiteral("private")) : openPage(group, {1280, 720});
    waitRows();
    EXPECT_EQ(first.isNull(), sameChat) << "the same chat's controller is replaced, another's stays";
    EXPECT_NE(next.scrollSurface(), nullptr);
    QQuickItem* list = sceneFind(page.get(), QStringLiteral("chatMessageList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() > 0; }, kWaitMs));
    if (!sameChat) break;  // both controllers are left open to the fixture's end
    closePage();
    container_.reset();
    settle();
  }
}

}  // namespace
}  // namespace nolu

#include "SceneWaits.h"
