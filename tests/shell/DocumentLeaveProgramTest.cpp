// An edited text document in the program's own assembly against the
// development back end: every way out of its chat asks first (another
// conversation from the list beside the chat, closing the window, quitting
// from the tray, a link that opens a page over the chat). Cancel keeps the
// page and the edits; Discard goes where the user was going; Save writes the
// file the user picks and then goes on, and a save dialog cancelled stays.
#include "DevFriends.h"
#include "DevMessaging.h"
#include "DevObjectStore.h"
#include "DevServer.h"
#include "chat/ChatCtrl.h"
#include "core/Container.h"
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

}  // namespace
}  // namespace nolu
