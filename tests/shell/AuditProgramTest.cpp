// Where a user starts: the program signed in on its login page against the
// development back end. In the demo agent's chat the user turns the
// conversation audit on, sends a message, taps its audit badge and reads the
// recorded turn: the agent chosen, 300 steps paged in by 50, a step's sheet
// whose 300 KB prompt arrives in three ranged reads and equals what the
// server captured, copied whole.
#include "DevAudit.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "audit_skills/audit/AuditContentViewer.h"
#include "audit_skills/audit/AuditDetailPageState.h"
#include "core/dialogs/DialogService.h"
#include "core/i18n/Translations.h"
#include "core/json/Json.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nolu {
namespace {

// Upper bound in milliseconds for the waits below. QTest::qWaitFor returns as soon as its
// condition holds, so the full 30 s is spent only when a step is about to fail.
constexpr int kAuditWaitMs = 30'000;

// Holds the window and the message id that sendAuditedMessage fills in. The helpers that search,
// click or take pictures go through that window, so a test calls sendAuditedMessage before using
// them.
class AuditProgram : public test::ProgramAgainstDevServer {
 protected:
  QQuickItem* find(const QString& name) const { return findVisible(window, name); }
  // Takes the result of find() directly: a null item gives false, which the caller's ASSERT_TRUE
  // turns into a failure. The item has to be at rest first, because the click goes to its centre
  // in scene coordinates, and an item still moving could have left that point by the time the
  // mouse event lands.
  bool click(QQuickItem* item) {
    if (!item || !test::waitUntilAtRest(item, kAuditWaitMs)) return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
    return true;
  }
  // Parses the frames of one kind that the server holds as received. The result starts from the
  // last clearReceived(), so a test that counts requests for one step clears the record just
  // before that step.
  std::vector<Json> sent(const char* kind) const {
    std::vector<Json> out;
    for (const QByteArray& f : server->imServer()->receivedOf(QString::fromLatin1(kind)))
      out.push_back(Json::parse(f.toStdString()));
    return out;
  }
  // Does nothing unless NOLU_TEST_SHOTS names a folder, so an ordinary run takes no pictures. The
  // wait for a frame lets the latest change be drawn before the window is grabbed. The result of
  // save() is not checked, so a picture that cannot be written does not fail the test.
  void shoot(const QString& name) {
    const QString folder = qEnvironmentVariable("NOLU_TEST_SHOTS");
    if (folder.isEmpty()) return;
    test::waitForFrame(window);
    window->grabWindow().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
  }
  // Looked up in the container on each call, and null while no page state is there. The tests call
  // it only after the page has offered the agent, and still assert the pointer.
  AuditDetailPageState* pageState() { return container.find<AuditDetailPageState>(); }

  // Signs in, opens the demo agent's chat, turns the audit on from the
  // toolbar (confirming), sends a message and waits for its badge.
  void sendAuditedMessage(QSize size) {
    // Assigned before anything else because find() and click() work on this member.
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kAuditWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return find(QStringLiteral("chat_agent_toolbar_item_conversation_audit_toggle")) != nullptr; },
        kAuditWaitMs));
    ASSERT_TRUE(click(find(QStringLiteral("chat_agent_toolbar_item_conversation_audit_toggle"))));
    DialogService& dialogs = DialogService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.count() > 0; }, kAuditWaitMs));
    // Answers the confirmation through the dialog service with a result of true instead of
    // clicking a button. The wait above makes sure there is a top dialog to close.
    dialogs.close(dialogs.topDialogId(), true);

    QQuickItem* input = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (input = find(QStringLiteral("chat_input_field"))) != nullptr; }, kAuditWaitMs));
    ASSERT_TRUE(click(input));
    // Types one key event per character. The toLatin1() conversion loses nothing here because the
    // text is plain ASCII; other text would need another way in.
    for (const QChar c : QStringLiteral("what did you do?")) QTest::keyClick(window, c.toLatin1());
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chatAuditBadge")) != nullptr; }, kAuditWaitMs));
    dev::DevMessaging& m = *server->messaging();
    // The badge can appear on the local echo before the server has stored the message. Waiting for
    // a stored message also keeps back() below from being called on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.messagesOf(m.demoSessionId()).isEmpty(); }, kAuditWaitMs));
    // A message without a msg_id gives an empty string here instead of an exception, and the
    // hasTurn check that follows then decides.
    msgId = QString::fromStdString(m.messagesOf(m.demoSessionId()).back().value("msg_id", std::string()));
    ASSERT_TRUE(server->audit()->hasTurn(msgId)) << msgId.toStdString();
    // The badge opens the turn once the server's id has replaced the echo's.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The badge is looked up again on every poll, so no pointer is kept across the change of
          // id. A badge not found, or one whose parent has no host object, counts as not ready
          // yet.
          QQuickItem* badge = find(QStringLiteral("chatAuditBadge"));
          QObject* host = badge ? badge->parentItem()->property("host").value<QObject*>() : nullptr;
          return host && host->property("msgId").toString() == msgId;
        },
        kAuditWaitMs));
  }

  QQuickWindow* window = nullptr;
  // The id the server gave the audited message. It is what the manifest request has to carry, and
  // the key under which the server's captured contents are read back.
  QString msgId;
};

TEST_F(AuditProgram, TheBadgeOpensTheTurnWhoseStepsPageInAndWhoseSheetReadsAPromptInThreeRanges) {
  // Created before the program is shown, so that it also collects warnings raised during sign-in
  // and in the chat; the last line of the test expects none.
  test::QmlWarningCapture warnings;
  // A failed ASSERT inside the helper only returns from the helper. This wrapper ends the test as
  // well, so it does not go on with a null window or an empty message id.
  ASSERT_NO_FATAL_FAILURE(sendAuditedMessage({1920, 1080}));

  ASSERT_TRUE(click(find(QStringLiteral("chatAuditBadge"))));
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/audit/detail"); }, kAuditWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("audit_get_manifest").empty(); }, kAuditWaitMs));
  // The first manifest request goes out before an agent has been chosen, which is why it names the
  // message but must carry no agent_id.
  const Json manifest = sent("audit_get_manifest").at(0)["payload"];
  EXPECT_EQ(manifest["msg_id"], msgId.toStdString());
  EXPECT_FALSE(manifest.contains("agent_id"));

  // One agent took part: it is offered, and chosen.
  const QString agent = server->messaging()->agentUserId();
  QQuickItem* target = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (target = find(QStringLiteral("auditTarget_") + agent)) != nullptr; },
                              kAuditWaitMs));
  shoot(QStringLiteral("audit-selector-1920"));
  ASSERT_TRUE(click(target));
  AuditDetailPageState* state = pageState();
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->spanModel().count() == 50; }, kAuditWaitMs));
  EXPECT_EQ(state->body(), QStringLiteral("detail"));
  shoot(QStringLiteral("audit-detail-1920"));

  // Five more pages of 50, by the button at the list's foot.
  auto* list = qobject_cast<QQuickItem*>(find(QStringLiteral("auditDetailList")));
  ASSERT_NE(list, nullptr);
  // Each round waits for the count to grow before hasMoreSpans() is asked again, so one click is
  // matched to one page: 50, 100, 150, 200, 250, 300. That is five clicks after the page that
  // loaded by itself.
  while (state->hasMoreSpans()) {
    const int before = state->spanModel().count();
    QQuickItem* more = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The scroll to the end is repeated on every poll, with pinnedTop cleared first, and the
          // button is looked up afresh afterwards.
          list->setProperty("pinnedTop", false);
          QMetaObject::invokeMethod(list, "positionViewAtEnd");
          more = find(QStringLiteral("auditLoadMoreSpans"));
          if (!more) return false;
          const QPointF mid = more->mapToScene({more->width() / 2, more->height() / 2});
          // Finding the button is not enough: the mouse click goes to its centre, so that point
          // has to lie inside the window's height.
          return mid.y() > 0 && mid.y() < window->height();
        },
        kAuditWaitMs));
    ASSERT_TRUE(click(more));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->spanModel().count() > before; }, kAuditWaitMs));
  }
  EXPECT_EQ(state->spanModel().count(), 300);
  EXPECT_EQ(find(QStringLiteral("auditLoadMoreSpans")), nullptr);
  const std::vector<Json> pages = sent("audit_list_spans");
  // Six requests make up the 300 steps: the first load and the five clicks. A seventh would mean a
  // page was asked for twice or past the end. Being an ASSERT, it also guards the front() call
  // below.
  ASSERT_EQ(pages.size(), 6u);
  for (const Json& page : pages) {
    EXPECT_EQ(page["payload"]["limit"], 50);
    EXPECT_EQ(page["payload"]["agent_id"], agent.toStdString());
  }
  EXPECT_FALSE(pages.front()["payload"].contains("cursor"));

  // The first model request carries the big prompt.
  QQuickItem* row = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Rows count from 0, so index 1 is the second row. Contain scrolls only as far as needed
        // to bring the whole row into view.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 4 /* Contain */));
        row = find(QStringLiteral("auditSpanRow_1"));
        if (!row) return false;
        const QPointF mid = row->mapToScene({row->width() / 2, row->height() / 2});
        return mid.y() > 0 && mid.y() < window->height();
      },
      kAuditWaitMs));
  // Cleared after the step pages were counted and before the click, so the content reads counted
  // below are those made from opening the sheet onwards.
  server->imServer()->clearReceived();
  ASSERT_TRUE(click(row));
  QObject* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The sheet is searched among the window's child objects, and only one whose opened
        // property is true is taken, so a sheet that exists but is closed or still opening is
        // passed over.
        for (QObject* o : window->findChildren<QObject*>(QStringLiteral("auditSpanSheet")))
          if (o->property("opened").toBool()) sheet = o;
        return sheet != nullptr;
      },
      kAuditWaitMs));
  auto* viewer = qobject_cast<AuditContentViewer*>(sheet->property("viewer").value<QObject*>());
  ASSERT_NE(viewer, nullptr);
  // The reads are counted only after loading has ended; an earlier count could miss the last
  // range.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->loadingContents(); }, kAuditWaitMs));
  EXPECT_TRUE(viewer->errorText().isEmpty()) << viewer->errorText().toStdString();

  const QString promptId = server->audit()->largePromptId(msgId);
  int promptReads = 0;
  for (const Json& read : sent("audit_get_content_chunk"))
    if (read["payload"]["content_id"] == promptId.toStdString()) {
      // Reads of other contents are skipped. With at most 131072 bytes a read, two reads cover
      // 262144 bytes, so a prompt of about 300 KB needs a third for the rest.
      ++promptReads;
      EXPECT_EQ(read["payload"]["max_bytes"], 131072);
    }
  EXPECT_EQ(promptReads, 3);
  const QString source = server->audit()->contentText(msgId, promptId);
  // Measured in UTF-8 bytes, as the ranges are, and not in QString characters. If the prompt
  // shrank to two ranges or fewer, this would say so directly.
  ASSERT_GT(source.toUtf8().size(), 2 * 131072);
  const Json& resolved = viewer->resolvedSpan();
  EXPECT_EQ(QString::fromStdString(resolved["request"]["messages"]["content"].get<std::string>()), source);
  shoot(QStringLiteral("audit-sheet-1920"));

  QQuickItem* copy = find(QStringLiteral("auditCopyFullJson"));
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy->isEnabled(); }, kAuditWaitMs));
  ASSERT_TRUE(click(copy));
  // The copied JSON is parsed again and its prompt compared in full, so a shortened text or a mere
  // content reference on the clipboard would fail.
  const Json copied = Json::parse(platform.clipboard->text().toStdString());
  EXPECT_EQ(QString::fromStdString(copied["request"]["messages"]["content"].get<std::string>()), source);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The message is compared with its translation, looked up by key, so the check does not
        // depend on the wording.
        for (QObject* o : window->findChildren<QObject*>(QStringLiteral("auditSnackBar")))
          if (o->property("opened").toBool() &&
              o->property("text").toString() == i18n(QStringLiteral("chat_audit_detail_json_copied")))
            return true;
        return false;
      },
      kAuditWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

// A narrow dark window: the page and the step's sheet fit its width and the
// sheet's contents still arrive whole.
TEST_F(AuditProgram, ANarrowDarkWindowFitsThePageAndTheSheet) {
  // Stored before the program is shown, so the program starts with the dark theme already chosen.
  platform.prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
  // The toolbar's audit switch sits in a wide window; the page opens narrow.
  ASSERT_NO_FATAL_FAILURE(sendAuditedMessage({1920, 1080}));
  window->resize(700, 900);
  test::waitForFrame(window);
  ASSERT_TRUE(click(find(QStringLiteral("chatAuditBadge"))));
  const QString agent = server->messaging()->agentUserId();
  QQuickItem* target = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (target = find(QStringLiteral("auditTarget_") + agent)) != nullptr; },
                              kAuditWaitMs));
  ASSERT_TRUE(click(target));
  AuditDetailPageState* state = pageState();
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->spanModel().count() == 50; }, kAuditWaitMs));
  auto* list = find(QStringLiteral("auditDetailList"));
  ASSERT_NE(list, nullptr);
  // The list's rectangle is taken in scene coordinates, so both edges can be held against the
  // window: the left not below 0, the right not past the window's width.
  const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
  EXPECT_GE(shown.left(), 0);
  EXPECT_LE(shown.right(), window->width());
  shoot(QStringLiteral("audit-detail-700-dark"));

  QQuickItem* row = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 4 /* Contain */));
        row = find(QStringLiteral("auditSpanRow_1"));
        if (!row) return false;
        const QPointF mid = row->mapToScene({row->width() / 2, row->height() / 2});
        return mid.y() > 0 && mid.y() < window->height();
      },
      kAuditWaitMs));
  shoot(QStringLiteral("audit-rows-700-dark"));
  ASSERT_TRUE(click(row));
  QObject* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QObject* o : window->findChildren<QObject*>(QStringLiteral("auditSpanSheet")))
          if (o->property("opened").toBool()) sheet = o;
        return sheet != nullptr;
      },
      kAuditWaitMs));
  // The sheet must fit the narrowed window; a fixed width made for the 1920 px window would fail
  // here.
  EXPECT_LE(sheet->property("width").toReal(), window->width());
  auto* viewer = qobject_cast<AuditContentViewer*>(sheet->property("viewer").value<QObject*>());
  ASSERT_NE(viewer, nullptr);
  // Waits until the viewer allows copying, the sign used here that the contents have arrived. The
  // text itself is compared only in the wide-window test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->canCopy(); }, kAuditWaitMs));
  shoot(QStringLiteral("audit-sheet-700-dark"));
}

}  // namespace
}  // namespace nolu
