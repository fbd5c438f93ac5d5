// An edited text document in the program's own assembly against the
// development back end: every way out of its chat asks first (another
// conversation from the list beside the chat, closing the window, quitting
// from the tray, a link that opens a page over the chat, signing out from
// the settings beside it). Cancel keeps the page and the edits; Discard goes
// where the user was going; Save writes the file the user picks and then
// goes on, and a save dialog cancelled stays. Signed out by the server, the
// edits are saved or let go before the page closes. A document the desktop
// hands the program opens on a page of its own that asks the same.
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevObjectStore.h"
#include "DevServer.h"
#include "auth/AuthService.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "core/Container.h"
#include "core/platform/NativeChannels.h"
#include "core/routes/ChatRouteTag.h"
#include "remote_files/documents/TextDocumentEditorState.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/SceneWaits.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace nolu {
namespace {

constexpr int kLeaveWaitMs = 20'000;
using Json = dev::DevMessaging::Json;

class DocumentLeaveProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    test::ProgramAgainstDevServer::SetUp();
    if (HasFatalFailure()) return;
    dev::DevMessaging& msg = *server->messaging();
    const QString alice = server->startUserId();
    msg.registerUser(QStringLiteral("710001"), QStringLiteral("bob"), QStringLiteral("Bob"));
    msg.registerUser(QStringLiteral("710002"), QStringLiteral("carol"), QStringLiteral("Carol"));
    bobChat = msg.createSession(QStringLiteral("private"), {alice, QStringLiteral("710001")});
    carolChat = msg.createSession(QStringLiteral("private"), {alice, QStringLiteral("710002")});
    ASSERT_FALSE(bobChat.isEmpty());
    ASSERT_FALSE(carolChat.isEmpty());
    msg.postMessage(carolChat, QStringLiteral("710002"), 1, QStringLiteral("Hello"));
    const QString key = server->objectStore()->storeObject(QStringLiteral("710001"), QStringLiteral("notes.txt"),
                                                           QStringLiteral("text/plain"), QByteArray("Draft\n"));
    ASSERT_FALSE(key.isEmpty());
    const std::string url = (server->baseUrl() + QStringLiteral("/_dev/oss/") + key).toStdString();
    const Json attachments = Json::array({Json{
        {"media_url", url}, {"attachment_type", "file"}, {"file_name", "notes.txt"}, {"content_type", "text/plain"}}});
    msg.postMessage(bobChat, QStringLiteral("710001"), 1, QStringLiteral("The notes"), 1,
                    Json{{"attachments", attachments}});
  }
  void TearDown() override {
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    test::ProgramAgainstDevServer::TearDown();
  }

  QQuickItem* waitShown(const QString& name) {
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = findVisible(window, name)) != nullptr; }, kLeaveWaitMs))
      ADD_FAILURE() << name.toStdString() << " never showed";
    return item;
  }
  bool gone(const QString& name) {
    return QTest::qWaitFor([&] { return findVisible(window, name) == nullptr; }, kLeaveWaitMs);
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kLeaveWaitMs));
    const QPoint at = item->mapToScene({item->width() / 2, item->height() / 2}).toPoint();
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
  }
  ChatCtrl* chatOf(const QString& sessionId) {
    const QString tag = chatTagFor(sessionId);
    return container.isRegistered<ChatCtrl>(tag) ? container.find<ChatCtrl>(tag) : nullptr;
  }
  bool showing(const QString& sessionId) {
    const auto& pages = shell->navigator().pages();
    return !pages.empty() && pages.back()->controllerTag() == chatTagFor(sessionId);
  }

  // From the login page on a wide window: Bob's chat, its text file opened
  // and edited; the edited document's state.
  TextDocumentEditorState* editBobsNotes() {
    window = showProgram({1600, 900});
    if (!window) return nullptr;
    if (!signInAndOpenConversation(window, QStringLiteral("Bob"), kLeaveWaitMs)) {
      ADD_FAILURE() << "Bob's chat did not open";
      return nullptr;
    }
    click(waitShown(QStringLiteral("chat_message_attachment_tile_0")));
    ChatCtrl* bob = chatOf(bobChat);
    if (!bob || !QTest::qWaitFor([&] { return bob->textDocument() != nullptr; }, kLeaveWaitMs)) {
      ADD_FAILURE() << "the text file did not open";
      return nullptr;
    }
    auto* doc = qobject_cast<TextDocumentEditorState*>(bob->textDocument());
    click(waitShown(QStringLiteral("text_document_edit")));
    QQuickItem* editor = waitShown(QStringLiteral("text_document_editor"));
    if (!editor || !QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, kLeaveWaitMs)) {
      ADD_FAILURE() << "the editor did not take the keyboard";
      return nullptr;
    }
    QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
    for (const char c : {'M', 'o', 'r', 'e'}) QTest::keyClick(window, c);
    if (!QTest::qWaitFor([&] { return doc->dirty(); }, kLeaveWaitMs)) ADD_FAILURE() << "typing left it clean";
    return doc;
  }

  QQuickWindow* window = nullptr;
  QString bobChat, carolChat;
  const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
};

TEST_F(DocumentLeaveProgram, AnotherConversationFromTheListAsksAndCancelKeepsTheEdits) {
  TextDocumentEditorState* doc = editBobsNotes();
  ASSERT_NE(doc, nullptr);
  const QString edited = doc->text();
  ASSERT_TRUE(edited.contains(u"More"));

  // The list beside the page: a click on Carol's tile (the route stays the
  // chat's, so the click's wait ends at once).
  ASSERT_TRUE(openConversation(window, QStringLiteral("Carol"), kLeaveWaitMs));
  click(waitShown(QStringLiteral("text_document_leave_cancel")));
  ASSERT_TRUE(gone(QStringLiteral("text_document_leave_cancel")));
  EXPECT_TRUE(showing(bobChat));
  ASSERT_NE(findVisible(window, QStringLiteral("text_document_page_content")), nullptr);
  EXPECT_EQ(doc->text(), edited);
  EXPECT_TRUE(doc->dirty());

  // Asked again, Discard: Carol's chat opens and the edits are gone.
  ASSERT_TRUE(openConversation(window, QStringLiteral("Carol"), kLeaveWaitMs));
  click(waitShown(QStringLiteral("text_document_leave_discard")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return showing(carolChat); }, kLeaveWaitMs));
  EXPECT_TRUE(gone(QStringLiteral("text_document_page_content")));
  ChatCtrl* bob = chatOf(bobChat);
  EXPECT_TRUE(bob == nullptr || bob->textDocument() == nullptr);
}

TEST_F(DocumentLeaveProgram, ClosingTheWindowAsksAndCancelKeepsItOpen) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  TextDocumentEditorState* doc = editBobsNotes();
  ASSERT_NE(doc, nullptr);
  const QString edited = doc->text();

  window->close();
  click(waitShown(QStringLiteral("text_document_leave_cancel")));
  ASSERT_TRUE(gone(QStringLiteral("text_document_leave_cancel")));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(doc->text(), edited);

  window->close();
  click(waitShown(QStringLiteral("text_document_leave_discard")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kLeaveWaitMs));
}

class DocumentWayOut;

// A way out of the chat, and whether it was taken.
struct WayOut {
  const char* name;
  std::function<void(DocumentWayOut&)> take;
  std::function<bool(DocumentWayOut&)> taken;
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class DocumentWayOut : public DocumentLeaveProgram, public ::testing::WithParamInterface<WayOut> {
 public:
  // A friend's link from the desktop: it opens their profile over the chat.
  QString friendLink() {
    if (link.isEmpty()) {
      const QString dave = server->addUser(QStringLiteral("dave"), QStringLiteral("dave pass"));
      link = QString::fromStdString(server->friends()->myQr(dave).data["share_url"].get<std::string>());
    }
    return link;
  }
  bool openCarol() { return openConversation(window, QStringLiteral("Carol"), kLeaveWaitMs); }
  QString route() const { return currentRoute(); }
  QQuickWindow* shownWindow() const { return window; }
  test::FakePlatform& fakes() { return platform; }
  bool showsCarol() { return showing(carolChat); }

  QString link;
  QTemporaryDir dir;
};

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_P(DocumentWayOut, AsksCancelKeepsTheEditsASaveDialogCancelledStaysAndSaveWritesThenGoesOn) {
  const WayOut& way = GetParam();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  TextDocumentEditorState* doc = editBobsNotes();
  ASSERT_NE(doc, nullptr);
  const QString edited = doc->text();
  ASSERT_EQ(edited, u"Draft\nMore");
  const auto staysWithTheEdits = [&](const char* after) {
    EXPECT_FALSE(way.taken(*this)) << after;
    EXPECT_TRUE(showing(bobChat)) << after;
    EXPECT_NE(findVisible(window, QStringLiteral("text_document_page_content")), nullptr) << after;
    EXPECT_EQ(doc->text(), edited) << after;
    EXPECT_TRUE(doc->dirty()) << after;
  };

  way.take(*this);
  click(waitShown(QStringLiteral("text_document_leave_cancel")));
  ASSERT_TRUE(gone(QStringLiteral("text_document_leave_cancel")));
  staysWithTheEdits("Cancel");

  // Save, but the save dialog is cancelled: nothing is written, nothing left.
  platform.dialogs->answers = {QStringList()};
  way.take(*this);
  click(waitShown(QStringLiteral("text_document_leave_save")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.dialogs->requests.size() == 1; }, kLeaveWaitMs));
  ASSERT_TRUE(gone(QStringLiteral("text_document_leave_save")));
  staysWithTheEdits("a cancelled save dialog");

  // Save to a file: the document's bytes are there, and the way is taken.
  const QString path = dir.filePath(QStringLiteral("notes.txt"));
  platform.dialogs->answers = {{path}};
  way.take(*this);
  click(waitShown(QStringLiteral("text_document_leave_save")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fileBytes(path) == "Draft\nMore"; }, kLeaveWaitMs))
      << fileBytes(path).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return way.taken(*this); }, kLeaveWaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, DocumentWayOut,
    ::testing::Values(WayOut{"AnotherConversation", [](DocumentWayOut& t) { ASSERT_TRUE(t.openCarol()); },
                             [](DocumentWayOut& t) { return t.showsCarol(); }},
                      WayOut{"WindowClosed", [](DocumentWayOut& t) { t.shownWindow()->close(); },
                             [](DocumentWayOut& t) { return !t.shownWindow()->isVisible(); }},
                      // The tray's quit, with the window hidden in the tray: it is shown
                      // again for the question.
                      WayOut{"TrayQuit",
                             [](DocumentWayOut& t) {
                               test::FakePlatform& fakes = t.fakes();
                               fakes.window->visible = false;
                               fakes.tray->clickMenuItem(fakes.tray->idOf(QStringLiteral("quit")));
                               EXPECT_TRUE(fakes.window->visible) << "the window comes back to ask";
                             },
                             [](DocumentWayOut& t) { return t.fakes().window->closed; }},
                      WayOut{"LinkOpensAPageOverTheChat",
                             [](DocumentWayOut& t) { t.fakes().deepLinks->push(t.friendLink()); },
                             [](DocumentWayOut& t) { return t.route() == QStringLiteral("/account-info"); }}),
    [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// The settings tab beside the chat: its sign-out asks before the session
// ends. Cancel keeps the user signed in on the page with the text; Save
// writes the file and then signs out.
TEST_F(DocumentLeaveProgram, SigningOutFromTheSettingsAsksFirstAndCancelKeepsTheUserSignedIn) {
  TextDocumentEditorState* doc = editBobsNotes();
  ASSERT_NE(doc, nullptr);
  const QString edited = doc->text();
  AuthService* auth = container.find<AuthService>();
  ASSERT_NE(auth, nullptr);
  const auto signOut = [&] {
    click(waitShown(QStringLiteral("railItem4")));
    click(waitShown(QStringLiteral("meLogout")));
    click(waitShown(QStringLiteral("dialogConfirm")));
  };

  signOut();
  click(waitShown(QStringLiteral("text_document_leave_cancel")));
  ASSERT_TRUE(gone(QStringLiteral("text_document_leave_cancel")));
  EXPECT_TRUE(auth->isLoggedIn());
  EXPECT_TRUE(showing(bobChat));
  EXPECT_NE(findVisible(window, QStringLiteral("text_document_page_content")), nullptr);
  EXPECT_EQ(doc->text(), edited);
  EXPECT_TRUE(doc->dirty());
  EXPECT_EQ(server->callCount(QStringLiteral("/auth/logout")), 0);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("notes.txt"));
  platform.dialogs->answers = {{path}};
  signOut();
  click(waitShown(QStringLiteral("text_document_leave_save")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fileBytes(path) == "Draft\nMore"; }, kLeaveWaitMs))
      << fileBytes(path).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kLeaveWaitMs));
  EXPECT_FALSE(auth->isLoggedIn());
}

// Signed out by the server the session is over, but the edits are not: the
// question has no Cancel and no Escape, comes back while nothing was saved,
// and the sign-in page follows once the file is written.
TEST_F(DocumentLeaveProgram, KickedByTheServerTheEditsAreSavedOrLetGoBeforeThePageCloses) {
  TextDocumentEditorState* doc = editBobsNotes();
  ASSERT_NE(doc, nullptr);
  const QString edited = doc->text();
  AuthService* auth = container.find<AuthService>();
  ASSERT_NE(auth, nullptr);

  server->imServer()->kick(QStringLiteral("account_disabled"));
  ASSERT_NE(waitShown(QStringLiteral("text_document_leave_save")), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !auth->isLoggedIn(); }, kLeaveWaitMs));
  EXPECT_EQ(findVisible(window, QStringLiteral("text_document_leave_cancel")), nullptr);
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::qWait(200);
  EXPECT_NE(findVisible(window, QStringLiteral("text_document_leave_save")), nullptr) << "Escape does not keep it";
  EXPECT_TRUE(showing(bobChat));
  EXPECT_EQ(doc->text(), edited);

  // The save dialog cancelled: asked again, nothing lost.
  platform.dialogs->answers = {QStringList()};
  click(waitShown(QStringLiteral("text_document_leave_save")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return platform.dialogs->requests.size() == 1; }, kLeaveWaitMs));
  ASSERT_NE(waitShown(QStringLiteral("text_document_leave_save")), nullptr);
  EXPECT_TRUE(showing(bobChat));
  EXPECT_EQ(doc->text(), edited);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("notes.txt"));
  platform.dialogs->answers = {{path}};
  click(waitShown(QStringLiteral("text_document_leave_save")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return fileBytes(path) == "Draft\nMore"; }, kLeaveWaitMs))
      << fileBytes(path).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kLeaveWaitMs));
}

QVariantMap handedDocument(const QString& handle, const QString& name, const QByteArray& bytes) {
  const QVariantMap descriptor{
      {QStringLiteral("handle"), handle}, {QStringLiteral("displayName"), name}, {QStringLiteral("canWrite"), true}};
  return {{QStringLiteral("descriptor"), descriptor}, {QStringLiteral("bytes"), bytes}};
}

// The desktop hands documents in over the text document channel: the one
// the program started with opens once the first page shows, a later one
// over the page shown; each on the document page of the root stack, whose
// leaving asks while it holds changes and tells the host it is closed.
TEST_F(DocumentLeaveProgram, DocumentsTheDesktopHandsInOpenOnTheirOwnPageThatAsksBeforeItIsLeft) {
  const QString channel = QString::fromLatin1(NativeChannels::kTextDocument);
  platform.channels->replies.insert(channel + QStringLiteral("/getInitialDocument"),
                                    handedDocument(QStringLiteral("host:1"), QStringLiteral("plan.md"), "# Plan\n"));
  window = showProgram({1600, 900});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/text-document"); }, kLeaveWaitMs));
  QQuickItem* title = waitShown(QStringLiteral("text_document_title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("plan.md"));
  ASSERT_NE(waitShown(QStringLiteral("text_document_preview_toggle")), nullptr) << "markdown opens as a preview";
  click(waitShown(QStringLiteral("text_document_close")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/login"); }, kLeaveWaitMs));
  const auto closedOnHost = [&](const QString& handle) {
    for (const auto& call : platform.channels->calls)
      if (call.method == QStringLiteral("closeDocument") && call.arguments.toMap().value("handle") == handle)
        return true;
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return closedOnHost(QStringLiteral("host:1")); }, kLeaveWaitMs));

  ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kLeaveWaitMs));
  container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kLeaveWaitMs));
  ASSERT_TRUE(platform.channels->deliver(channel, QStringLiteral("documentOpened"),
                                         handedDocument(QStringLiteral("host:2"), QStringLiteral("todo.txt"), "a\n")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/text-document"); }, kLeaveWaitMs));
  click(waitShown(QStringLiteral("text_document_edit")));
  QQuickItem* editor = waitShown(QStringLiteral("text_document_editor"));
  ASSERT_TRUE(editor && QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, kLeaveWaitMs));
  QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(window, 'b');

  click(waitShown(QStringLiteral("text_document_close")));
  click(waitShown(QStringLiteral("text_document_leave_cancel")));
  ASSERT_TRUE(gone(QStringLiteral("text_document_leave_cancel")));
  EXPECT_EQ(currentRoute(), QStringLiteral("/text-document"));
  ASSERT_NE(findVisible(window, QStringLiteral("text_document_editor")), nullptr);

  // The way out that is not the page's own (the window's back) asks too.
  shell->navigator().pop();
  click(waitShown(QStringLiteral("text_document_leave_discard")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kLeaveWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return closedOnHost(QStringLiteral("host:2")); }, kLeaveWaitMs));
}

}  // namespace
}  // namespace nolu
