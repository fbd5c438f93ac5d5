// Where a user starts: the program signed in on its login page against the
// development back end. In the demo agent's chat the toolbar shows above
// the composer; stop ends a long answer and its spinner goes with the next
// snapshot; messages sent while the agent works wait in the queue sheet,
// which reorders them by drag or keyboard and merges one into another; the
// model select opens a menu and the eight-option mode select a sheet; a
// tap on a stale toolbar is refused and the toolbar asked for again.
#include "DevAgentLiveState.h"
#include "DevAgentQueue.h"
#include "DevAgentToolbar.h"
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "agent_chat/AgentChat.h"
#include "agent_chat/queue/AgentWorkQueue.h"
#include "agent_chat/queue/QueuedMessagesSheet.h"
#include "agent_chat/toolbar/AgentToolbars.h"
#include "auth/login/LoginController.h"
#include "chat/ChatCtrl.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ComposerEditing.h"
#include "chat/toolbar/ChatToolbarCtrl.h"
#include "core/dialogs/DialogService.h"
#include "core/json/Json.h"
#include "core/nav/RoutePage.h"
#include "core/routes/ChatRouteTag.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/send/SendRoad.h"
#include "shell/ProgramAgainstDevServer.h"
#include "support/AccessibleTree.h"
#include "support/LongestStall.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

namespace nolu {
namespace {

constexpr int kToolbarWaitMs = 30'000;

class AgentToolbarProgram : public test::ProgramAgainstDevServer {
 protected:
  QQuickItem* find(const QString& name) const { return findVisible(window, name); }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  std::vector<Json> sent(const char* kind) const {
    std::vector<Json> out;
    for (const QByteArray& f : server->imServer()->receivedOf(QString::fromLatin1(kind)))
      out.push_back(Json::parse(f.toStdString()));
    return out;
  }
  // Saves what the window shows when NOLU_TEST_SHOTS names a folder.
  void shoot(const QString& name) {
    const QString folder = qEnvironmentVariable("NOLU_TEST_SHOTS");
    if (folder.isEmpty()) return;
    test::waitForFrame(window);
    window->grabWindow().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
  }

  void signInAndOpenDemoChat(QSize size = {1280, 720}) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(signInAndOpenConversation(window, QStringLiteral("Demo Agent"), kToolbarWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("chat_agent_toolbar_container")) != nullptr; },
                                kToolbarWaitMs));
    ASSERT_TRUE(test::waitUntilAtRest(find(QStringLiteral("chatPage")), kToolbarWaitMs));
  }
  void ask(const QString& text) {
    auto* im = container.find<ImService>();
    ASSERT_NE(im, nullptr);
    QCoro::waitFor(im->features().sendRoad.sendTextMessage({.content = text, .sessionId = demo}));
  }
  QQuickItem* item(const char* id) {
    return find(QStringLiteral("chat_agent_toolbar_item_") + QString::fromLatin1(id));
  }
  // True once the client has handled every packet the server sent it so far:
  // a queue of a session of its own goes out after them (packets are handled
  // in order) and is waited for. The server's own state moves first, so a
  // late answer to an earlier reorder could still move the rows otherwise.
  bool clientCaughtUp() {
    const QString marker = QStringLiteral("caught-up-%1").arg(++markers);
    const Json payload{{"session_id", marker.toStdString()}, {"queued", Json::array({Json{{"event_id", "marker"}}})}};
    dev::DevMessaging& m = *server->messaging();
    for (const QString& member : m.membersOf(demo))
      if (member != m.agentUserId())
        server->imServer()->pushTo(member, dev::ImSocketServer::frame(QStringLiteral("queue_snapshot"), 0, payload));
    AgentWorkQueue& queue = container.find<ImService>()->features().agentChat->queue;
    return QTest::qWaitFor([&] { return !queue.queueOf(marker).isEmpty(); }, kToolbarWaitMs);
  }
  bool answerTopDialog(bool confirmed) {
    DialogService& dialogs = DialogService::instance();
    if (!QTest::qWaitFor([&] { return dialogs.count() > 0; }, kToolbarWaitMs)) return false;
    dialogs.close(dialogs.topDialogId(), confirmed);
    return true;
  }

  QQuickWindow* window = nullptr;
  QString demo;
  int markers = 0;
};

TEST_F(AgentToolbarProgram, StopEndsALongAnswerAndTheQueueSheetReordersAndMerges) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(100, 250);
  demo = m.demoSessionId();
  ASSERT_NO_FATAL_FAILURE(signInAndOpenDemoChat());
  shoot(QStringLiteral("toolbar-1280"));

  // Stop during a long answer: the item spins until the next snapshot.
  ask(QStringLiteral("tell me something long"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return item("stop") && !item("stop")->property("inactive").toBool(); }, kToolbarWaitMs));
  click(item("stop"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_toolbar_action").empty(); }, kToolbarWaitMs));
  EXPECT_EQ(sent("agent_toolbar_action").front()["payload"]["action_id"], "stop_output");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m.liveState().isRunning(demo); }, kToolbarWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !item("stop")->property("loading").toBool(); }, kToolbarWaitMs));
  // Nothing runs now (a snapshot sent before the run ended may come first).
  EXPECT_TRUE(QTest::qWaitFor([&] { return item("stop")->property("inactive").toBool(); }, kToolbarWaitMs));

  // Three messages while the agent works wait in the queue; this answer
  // lasts longer than the rest of the test, so the queue stays as it is.
  m.setAgentDelays(100, 10'000);
  ask(QStringLiteral("another long question"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.liveState().isRunning(demo); }, kToolbarWaitMs));
  ask(QStringLiteral("first waiting"));
  ask(QStringLiteral("second waiting"));
  ask(QStringLiteral("third waiting"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.agentQueue().waitingOf(demo).size() == 3; }, kToolbarWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("show_queue")->property("label").toString() == QStringLiteral("4"); },
                              kToolbarWaitMs));
  click(item("show_queue"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return find(QStringLiteral("chat_queue_sheet_title")) != nullptr; }, kToolbarWaitMs));
  ASSERT_TRUE(test::waitUntilAtRest(find(QStringLiteral("chat_queue_rows")), kToolbarWaitMs));
  ChatCtrl* chat = container.find<ChatCtrl>(chatTagFor(demo));
  ASSERT_NE(chat, nullptr);
  auto* sheet = chat->toolbar().queueSheet();
  ASSERT_NE(sheet, nullptr);
  const QList<dev::DevAgentQueue::Waiting> waiting = m.agentQueue().waitingOf(demo);
  const QString id1 = waiting[0].eventId, id2 = waiting[1].eventId, id3 = waiting[2].eventId;
  // The last to run at the top, the running one at the bottom.
  QStringList shown;
  for (const QueueItem& i : sheet->rows().items()) shown << i.event_id;
  EXPECT_EQ(shown.mid(0, 3), (QStringList{id3, id2, id1}));
  EXPECT_EQ(sheet->rows().items().last().state, QStringLiteral("running"));
  shoot(QStringLiteral("queue-sheet-1280"));

  // A drag of the next to run (id1) to the top: it runs last.
  QQuickItem* bottom = find(QStringLiteral("queue_row_") + id1);
  QQuickItem* top = find(QStringLiteral("queue_row_") + id3);
  ASSERT_TRUE(bottom && top);
  const QPoint from = bottom->mapToScene({bottom->width() / 3, bottom->height() - 20}).toPoint();
  const QPoint to = top->mapToScene({top->width() / 3, 2}).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->draggedEventId() == id1; }, kToolbarWaitMs));
  for (int step = 1; step <= 8; ++step) QTest::mouseMove(window, from + (to - from) * step / 8);
  EXPECT_EQ(sheet->hoverGapIndex(), 0);
  QTest::mouseRelease(window, Qt::LeftButton, {}, to);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("queue_reorder").empty(); }, kToolbarWaitMs));
  Json ids = sent("queue_reorder").back()["payload"]["ordered_event_ids"];
  EXPECT_EQ(ids, (Json{id2.toStdString(), id3.toStdString(), id1.toStdString()}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.agentQueue().waitingOf(demo).first().eventId == id2; }, kToolbarWaitMs));
  ASSERT_TRUE(clientCaughtUp());

  // By keyboard: the focused row moves with Ctrl+Up.
  QQuickItem* rows = find(QStringLiteral("chat_queue_rows"));
  ASSERT_NE(rows, nullptr);
  rows->forceActiveFocus(Qt::TabFocusReason);
  rows->setProperty("currentIndex", 1);  // id3, second from the top
  QTest::keyClick(window, Qt::Key_Up, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("queue_reorder").size() == 2; }, kToolbarWaitMs));
  EXPECT_EQ(sent("queue_reorder").back()["payload"]["ordered_event_ids"],
            (Json{id2.toStdString(), id1.toStdString(), id3.toStdString()}));

  // A merge of the next to run (id2, at the bottom of the placed rows) into
  // the middle of the top row: the edit goes first, then the cancel. The
  // server's order reaches the client first, so no late answer moves the
  // rows under the drag.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto w = m.agentQueue().waitingOf(demo);
        return w.size() == 3 && w[0].eventId == id2 && w[1].eventId == id1 && w[2].eventId == id3;
      },
      kToolbarWaitMs));
  ASSERT_TRUE(clientCaughtUp());
  ASSERT_GE(sheet->rows().items().size(), 3);
  ASSERT_EQ(sheet->rows().items()[0].event_id, id3);
  ASSERT_EQ(sheet->rows().items()[2].event_id, id2);
  ASSERT_TRUE(test::waitUntilAtRest(find(QStringLiteral("queue_row_") + id3), kToolbarWaitMs));
  QQuickItem* dragged = find(QStringLiteral("queue_row_") + id2);
  QQuickItem* target = find(QStringLiteral("queue_row_") + sheet->rows().items()[0].event_id);
  const QString targetId = sheet->rows().items()[0].event_id;
  const QPoint start = dragged->mapToScene({dragged->width() / 3, dragged->height() - 20}).toPoint();
  const QPoint middle = target->mapToScene({target->width() / 3, 8 + (target->height() - 8) / 2}).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->draggedEventId() == id2; }, kToolbarWaitMs));
  for (int step = 1; step <= 8; ++step) QTest::mouseMove(window, start + (middle - start) * step / 8);
  EXPECT_EQ(sheet->mergeTargetEventId(), targetId);
  QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
  ASSERT_TRUE(answerTopDialog(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("event_cancel").empty(); }, kToolbarWaitMs));
  QStringList order;
  for (const QByteArray& f : server->imServer()->received()) {
    const QString cmd = QString::fromStdString(Json::parse(f.toStdString())["cmd"].get<std::string>());
    if (cmd == QLatin1String("queue_edit") || cmd == QLatin1String("event_cancel")) order << cmd;
  }
  EXPECT_EQ(order, (QStringList{QStringLiteral("queue_edit"), QStringLiteral("event_cancel")}));
  EXPECT_EQ(sent("queue_edit").front()["payload"]["event_id"], targetId.toStdString());
  EXPECT_EQ(sent("event_cancel").front()["payload"]["event_id"], id2.toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.agentQueue().waitingOf(demo).size() == 2; }, kToolbarWaitMs));

  // Every control of the toolbar and the sheet has a name.
  test::enableAccessibility();
  QStringList faults;
  for (const QString& fault : test::accessibilityFaults(window, test::accessibleTree(window))) {
    if (fault.contains(QLatin1String("Toolbar")) || fault.contains(QLatin1String("Queue")) ||
        fault.contains(QLatin1String("ComposerIconButton")))
      faults << fault;
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// From the page: a slow answer, then two messages typed and sent while it
// lasts wait in the queue; the last one is edited from the queue sheet,
// and once the edit is in it runs in its turn with the new text (its
// editing hold held it for good before).
TEST_F(AgentToolbarProgram, MessagesSentDuringASlowAnswerQueueAndAnEditedOneRunsInItsTurn) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  m.setAgentDelays(50, 60);
  demo = m.demoSessionId();
  ASSERT_NO_FATAL_FAILURE(signInAndOpenDemoChat());
  QQuickItem* input = find(QStringLiteral("chat_input_field"));
  ASSERT_NE(input, nullptr);
  const auto typeAndSend = [&](const QString& text) {
    input->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  };
  const auto said = [&](const QString& text) {
    for (const Json& msg : m.messagesOf(demo))
      if (QString::fromStdString(msg.value("content", std::string())).contains(text)) return true;
    return false;
  };
  typeAndSend(QStringLiteral("slow please"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.liveState().isRunning(demo); }, kToolbarWaitMs));
  // The composer takes one message per 1.2 s; the slow answer lasts longer.
  for (const QString& text : {QStringLiteral("first waiting"), QStringLiteral("second waiting")}) {
    const qsizetype before = m.agentQueue().waitingOf(demo).size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          typeAndSend(text);
          return QTest::qWaitFor([&] { return m.agentQueue().waitingOf(demo).size() > before; }, 300);
        },
        kToolbarWaitMs));
  }
  ASSERT_TRUE(m.liveState().isRunning(demo)) << "the slow answer outlasts two sends";
  const QList<dev::DevAgentQueue::Waiting> waiting = m.agentQueue().waitingOf(demo);
  ASSERT_EQ(waiting.size(), 2);
  const QString last = waiting[1].eventId;

  click(item("show_queue"));
  QQuickItem* edit = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (edit = find(QStringLiteral("queue_edit_") + last)) != nullptr; }, kToolbarWaitMs));
  click(edit);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.agentQueue().waitingOf(demo).value(1).held; }, kToolbarWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return input->property("text").toString() == QStringLiteral("second waiting"); },
                              kToolbarWaitMs));
  input->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
  for (const QChar c : QStringLiteral(", edited")) QTest::keyClick(window, c.toLatin1());
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return m.agentQueue().waitingOf(demo).value(1).content == QStringLiteral("second waiting, edited"); },
      kToolbarWaitMs));

  // Both run once the slow answer ends, the edited one with its new text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return said(QStringLiteral("You said: \u201cfirst waiting\u201d")); }, 20'000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return said(QStringLiteral("You said: \u201csecond waiting, edited\u201d")); },
                              kToolbarWaitMs))
      << "the edited message is held: " << m.agentQueue().waitingOf(demo).value(0).heldReason.toStdString();
}

TEST_F(AgentToolbarProgram, SelectsOpenAMenuOrASheetAndAStaleToolbarIsAskedForAgain) {
  test::QmlWarningCapture warnings;
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  demo = m.demoSessionId();
  ASSERT_NO_FATAL_FAILURE(signInAndOpenDemoChat({700, 720}));
  shoot(QStringLiteral("toolbar-700"));

  // At 700 px the gauges and the audit switch fold into a button at the
  // bar's end, inside the window beside the strip; the rate-limit gauge
  // picked there opens its details inside the window.
  auto* strip = find(QStringLiteral("chat_agent_toolbar_strip"));
  ASSERT_NE(strip, nullptr);
  for (const char* gauge : {"context", "rate_limit_5h"}) {
    QQuickItem* folded = item(gauge);
    EXPECT_TRUE(!folded || !folded->isVisible()) << gauge << " still on the strip";
  }
  QQuickItem* more = find(QStringLiteral("chat_agent_toolbar_overflow"));
  ASSERT_TRUE(more && more->isVisible());
  EXPECT_LE(more->mapToScene(QPointF(more->width(), 0)).x(), window->width()) << "the button runs off the window";
  EXPECT_LE(strip->mapToScene(QPointF(strip->width(), 0)).x(), more->mapToScene(QPointF(0, 0)).x());
  // Tab goes along the strip, then to the button at its end, and back.
  item("commands")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_EQ(window->activeFocusItem(), more);
  QTest::keyClick(window, Qt::Key_Backtab);
  EXPECT_EQ(window->activeFocusItem(), item("commands"));
  click(more);
  QObject* foldedMenu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        foldedMenu = window->findChild<QObject*>(QStringLiteral("chat_agent_toolbar_overflow_menu"));
        return foldedMenu && foldedMenu->property("opened").toBool();
      },
      kToolbarWaitMs));
  shoot(QStringLiteral("toolbar-folded-700"));
  QQuickItem* limits = nullptr;
  for (QQuickItem* entry : foldedMenu->findChildren<QQuickItem*>(QStringLiteral("chat_agent_toolbar_overflow_entry")))
    if (entry->property("text").toString().contains(QStringLiteral("5"))) limits = entry;
  ASSERT_NE(limits, nullptr) << "no entry for the rate limits";
  click(limits);
  QQuickItem* detail = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (detail = find(QStringLiteral("chat_toolbar_progress_detail_text"))) && detail->isVisible(); },
      kToolbarWaitMs));
  EXPECT_LE(detail->mapToScene(QPointF(0, detail->height())).y(), window->height());
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->isVisible(); }, kToolbarWaitMs));

  // Still too wide at 560 px: a mouse wheel turned down over the strip
  // scrolls it sideways to its end, and back up to its start.
  window->resize(560, 720);
  ASSERT_TRUE(test::waitForFrames(window, 2));
  const qreal overflow = strip->property("contentWidth").toReal() - strip->width();
  ASSERT_GT(overflow, 0);
  auto turn = [&](int angle) {
    const QPointF at = strip->mapToScene({strip->width() / 2, strip->height() / 2});
    for (int i = 0; i < 20; ++i) {
      QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(window, &wheel);
    }
  };
  turn(-120);
  EXPECT_DOUBLE_EQ(strip->property("contentX").toReal(), overflow);
  turn(120);
  EXPECT_DOUBLE_EQ(strip->property("contentX").toReal(), 0.0);

  window->resize(700, 720);
  ASSERT_TRUE(test::waitForFrames(window, 2));

  // Three models: a menu; eight modes: the searchable sheet.
  EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("chat_agent_toolbar_select_menu")), nullptr)
      << "the menu is made by its first open";
  click(item("model"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QObject* menu = window->findChild<QObject*>(QStringLiteral("chat_agent_toolbar_select_menu"));
        return menu && menu->property("opened").toBool();
      },
      kToolbarWaitMs));
  shoot(QStringLiteral("select-menu-700"));
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_toolbar_action").empty(); }, kToolbarWaitMs));
  EXPECT_EQ(sent("agent_toolbar_action").back()["payload"]["option_id"], "deep");
  click(item("mode"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QObject* sheet = window->findChild<QObject*>(QStringLiteral("toolbarSelectSheet"));
        return sheet && sheet->property("opened").toBool();
      },
      kToolbarWaitMs));
  shoot(QStringLiteral("select-sheet-700"));
  QObject* sheet = window->findChild<QObject*>(QStringLiteral("toolbarSelectSheet"));
  // Typed into the search and chosen by keyboard.
  for (char c : std::string("pla")) QTest::keyClick(window, c);
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent("agent_toolbar_action").size() == 2; }, kToolbarWaitMs));
  EXPECT_FALSE(sheet->property("opened").toBool());
  const Json select = sent("agent_toolbar_action").back()["payload"];
  EXPECT_EQ(select["event"], "select");
  EXPECT_EQ(select["option_id"], "plan");
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("mode")->property("badge").toString() == QStringLiteral("plan"); },
                              kToolbarWaitMs));

  // The work sessions open in the conversation list's own panel; a command
  // goes into the composer with its slash.
  item("sessions")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QObject* panel = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        panel = window->findChild<QObject*>(QStringLiteral("sessionListPanel"));
        return panel && panel->property("opened").toBool();
      },
      kToolbarWaitMs));
  shoot(QStringLiteral("sessions-700"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->property("opened").toBool(); }, kToolbarWaitMs));
  item("commands")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QObject* list = window->findChild<QObject*>(QStringLiteral("chat_toolbar_command_list"));
        return list && list->property("opened").toBool();
      },
      kToolbarWaitMs));
  QTest::keyClick(window, Qt::Key_Return);
  ChatCtrl* chat = container.find<ChatCtrl>(chatTagFor(demo));
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chat->composer().text() == QStringLiteral("/review "); }, kToolbarWaitMs))
      << chat->composer().text().toStdString();
  // No draft is left for the chats of later tests (drafts outlive a page).
  chat->composer().setValueFromEditor(EditingValue::caretAtEnd(QString()));

  // The server's toolbar moved on unseen: the tap is refused as a mismatch,
  // and the client asks for the toolbar again at once.
  m.agentToolbar().changeRevisionQuietly(demo);
  server->imServer()->clearReceived();
  // By keyboard, through the folded gauges' button: its menu opens on the
  // first entry, the context gauge, whose tap asks first.
  QQuickItem* foldedButton = find(QStringLiteral("chat_agent_toolbar_overflow"));
  ASSERT_NE(foldedButton, nullptr);
  foldedButton->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return foldedMenu->property("opened").toBool(); }, kToolbarWaitMs));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(answerTopDialog(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_toolbar_get").empty(); }, kToolbarWaitMs));
  EXPECT_EQ(sent("agent_toolbar_get").front()["payload"]["session_id"], demo.toStdString());
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The command list opens the agent's skill panel: in its library a linked
// skill is disabled by keyboard, the agent's toolbar comes back without its
// command, and F5 asks the agent for its skills again.
TEST_F(AgentToolbarProgram, TheSkillPanelDisablesALinkedSkillAndTheAgentsToolbarFollows) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  demo = m.demoSessionId();
  ASSERT_NO_FATAL_FAILURE(signInAndOpenDemoChat({700, 720}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("commands") != nullptr; }, kToolbarWaitMs));
  AgentToolbars& toolbars = container.find<ImService>()->features().agentChat->toolbars;
  const auto commandNames = [&] {
    QStringList out;
    const std::optional<AgentToolbarSnapshot> snapshot = toolbars.snapshotOf(demo);
    if (!snapshot) return out;
    if (const AgentToolbarItem* commands = snapshot->findItem(QStringLiteral("commands")))
      for (const AgentToolbarCommand& c : commands->commands) out << c.name;
    return out;
  };
  ASSERT_TRUE(commandNames().contains(QStringLiteral("lint")));

  item("commands")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  QObject* panel = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        panel = window->findChild<QObject*>(QStringLiteral("chat_toolbar_command_list"));
        return panel && panel->property("opened").toBool();
      },
      kToolbarWaitMs));
  QQuickItem* libraryTab = find(QStringLiteral("chatSkillTab_1"));
  ASSERT_NE(libraryTab, nullptr);
  libraryTab->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Return);
  QQuickItem* library = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (library = find(QStringLiteral("chatSkillLibraryList"))) != nullptr; },
                              kToolbarWaitMs));
  library->forceActiveFocus(Qt::TabFocusReason);
  shoot(QStringLiteral("skill-panel-library-700"));
  // "lint" is the first skill, linked in the global folder only: Delete
  // disables it there without asking.
  QTest::keyClick(window, Qt::Key_Delete);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_skill_disable").empty(); }, kToolbarWaitMs));
  const Json disable = sent("agent_skill_disable").front()["payload"];
  EXPECT_EQ(disable["name"], "lint");
  EXPECT_EQ(disable["scope"], "global");
  EXPECT_EQ(disable["agent_id"], m.agentUserId().toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !commandNames().contains(QStringLiteral("lint")); }, kToolbarWaitMs))
      << commandNames().join(',').toStdString();
  QObject* subtitle = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* row = find(QStringLiteral("chatSkillLibraryRow_lint"));
        subtitle = row ? row->findChild<QObject*>(QStringLiteral("chatSkillLibrarySubtitle")) : nullptr;
        return subtitle && subtitle->property("text").toString().contains(QStringLiteral("G: not enabled"));
      },
      kToolbarWaitMs));
  QTest::keyClick(window, Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("agent_skill_refresh").empty(); }, kToolbarWaitMs));
  QQuickItem* spinner = find(QStringLiteral("chatSkillRefreshing"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !spinner || !spinner->isVisible(); }, kToolbarWaitMs));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->property("opened").toBool(); }, kToolbarWaitMs))
      << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "none") << " "
      << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "");
}

// A server that sends thousands of items with huge labels gets the first
// 64 shown, labels cut, while the window keeps turning and the link stays;
// the next ordinary snapshot replaces it, reusing the controls it keeps.
TEST_F(AgentToolbarProgram, AToolbarOfThousandsOfItemsShowsItsFirst64AndTheChatStaysLive) {
  dev::DevMessaging& m = *server->messaging();
  m.setDemoAgentEnabled(true);
  demo = m.demoSessionId();
  ASSERT_NO_FATAL_FAILURE(signInAndOpenDemoChat());
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("model") != nullptr; }, kToolbarWaitMs));
  const int before = container.find<ImService>()->features().agentChat->toolbars.version();

  Json snapshot = m.agentToolbar().snapshot(demo);
  Json items = Json::array();
  for (int i = 0; i < 5000; ++i)
    items.push_back(Json{{"item_id", "x" + std::to_string(i)},
                         {"kind", "button"},
                         {"action_id", "noop"},
                         {"label", i == 0 ? std::string(100'000, 'W') : "Item " + std::to_string(i)}});
  snapshot["items"] = items;
  snapshot["revision"] = 1000;
  test::LongestStall watch;
  for (const QString& member : m.membersOf(demo))
    if (member != m.agentUserId())
      server->imServer()->pushTo(
          member, dev::ImSocketServer::frame(QStringLiteral("agent_toolbar_sync"), 0, Json{{"snapshot", snapshot}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("x63") != nullptr && item("model") == nullptr; }, kToolbarWaitMs));
  EXPECT_EQ(item("x64"), nullptr);
  EXPECT_EQ(item("x0")->property("label").toString().size(), AgentToolbarLimits::kLabelLength);
  auto& toolbar = container.find<ImService>()->features().agentChat;
  EXPECT_EQ(toolbar->toolbars.snapshotOf(demo)->items.size(), AgentToolbarLimits::kItems);
  EXPECT_GT(toolbar->toolbars.version(), before);
  // Made once, at 64 controls, the window never stalled for long; the link held.
  EXPECT_LT(watch.longestMs(), 1'000.0) << "the longest gap between two turns of the event loop";
  EXPECT_EQ(container.find<ImService>()->stage(), ImConnectionStage::connected);

  // The server's ordinary toolbar comes back; its controls work as before.
  m.agentToolbar().sync(demo);
  ASSERT_TRUE(QTest::qWaitFor([&] { return item("model") != nullptr && item("x0") == nullptr; }, kToolbarWaitMs));
  click(item("model"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QObject* menu = window->findChild<QObject*>(QStringLiteral("chat_agent_toolbar_select_menu"));
        return menu && menu->property("opened").toBool();
      },
      kToolbarWaitMs));
}

}  // namespace
}  // namespace nolu
