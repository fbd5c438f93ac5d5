// The cards of a chat from where a user starts: the program's own assembly
// signed in on its login page against the development back end, the demo
// agent's chat opened by a click, the requests typed into the composer and
// the cards answered by mouse. With NOLU_SHOTS_DIR set, the frames are saved
// there as PNG files (1280 and 700 wide, English and Chinese).
#include "DevMessaging.h"
#include "DevServer.h"
#include "ImSocketServer.h"
#include "SceneWaits.h"
#include "agent_chat/cardviews/RecentBindDirectories.h"
#include "auth/login/LoginController.h"
#include "calls/media/CallAudioPipeline.h"
#include "calls/media/GstRuntime.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/nav/RoutePage.h"
#include "shell/ProgramAgainstDevServer.h"
#include "shell/calls/CallAssembly.h"
#include "support/QmlWarningCapture.h"
#include "support/QtPrinters.h"
#include "support/QuickItems.h"

#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

namespace nolu {
namespace {

// Drives the whole program in one window against an in-process back end, and checks each card at
// both ends: what is drawn and which message texts the server holds. A test signs in and opens the
// demo chat first, because that step sets the window the other helpers use. It then types a
// request, waits for the agent's card to appear and settle, answers it with real clicks or keys,
// and polls the server's stored messages for the exact reply. The steps are asynchronous, so they
// are waited for by polling up to this limit, not by fixed sleeps.
constexpr int kCardsWaitMs = 30'000;

class CardsProgram : public test::ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    // The base fixture goes first: the lines below already use its server, and the agent has to be
    // set up before a test signs in.
    ProgramAgainstDevServer::SetUp();
    dev::DevMessaging& m = *server->messaging();
    m.setDemoAgentEnabled(true);
    m.setDemoAgentStreaming(false);
    m.setAgentDelays(20, 10);
  }

  // Walks the tree depth first, a parent before its children, and adds matches to `out`. An
  // invisible item ends its branch, so nothing under a hidden page or row is found.
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  QList<QQuickItem*> find(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window->contentItem(), name, out);
    return out;
  }
  // Last in tree order, which is not necessarily lowest on screen. Null when no visible item has
  // the name, so polling callers check the result before they use it.
  QQuickItem* last(const QString& name) const {
    const auto all = find(name);
    return all.isEmpty() ? nullptr : all.last();
  }
  QString currentRoute() const {
    const auto& pages = shell->navigator().pages();
    return pages.empty() ? QString() : pages.back()->path();
  }
  // Reads the back end's own store afresh on each call, so it proves that a message arrived and
  // was not merely drawn. The match is by substring and ignores the sender: a part that also
  // occurs in an agent's message would count that message too.
  QList<QString> serverTexts(const QString& part) const {
    QList<QString> out;
    dev::DevMessaging& m = *server->messaging();
    for (const auto& msg : m.messagesOf(m.demoSessionId())) {
      const QString content = QString::fromStdString(msg.value("content", std::string()));
      if (content.contains(part)) out << content;
    }
    return out;
  }

  // The ASSERT macros return from this helper only, not from the test that called it. Callers
  // therefore check HasFatalFailure() or wrap the call in ASSERT_NO_FATAL_FAILURE; without that a
  // test would go on with a null window or no chat.
  void signInAndOpenTheDemoChat(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    // The controller is looked up again on the next line and used at once, so the wait has to see
    // it registered first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kCardsWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kCardsWaitMs));
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QQuickItem* t : find(QStringLiteral("conversationTile")))
            if (t->property("title").toString() == QStringLiteral("Demo Agent")) tile = t;
          return tile != nullptr;
        },
        kCardsWaitMs));
    // A click goes to a point computed once from the tile's position; on a tile still in motion
    // that point could miss it.
    ASSERT_TRUE(test::waitUntilAtRest(tile, kCardsWaitMs));
    click(tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("chatPage")).isEmpty(); }, kCardsWaitMs));
  }

  // Types into the composer and sends with Ctrl+Enter, once more while the
  // composer still holds the text (it refuses a second send within 1.2 s).
  void say(const QString& text) {
    const auto inputs = find(QStringLiteral("chat_input_field"));
    ASSERT_EQ(inputs.size(), 1);
    QQuickItem* input = inputs.first();
    input->forceActiveFocus();
    // Selects whatever the composer holds, so the typed text replaces a leftover draft and does
    // not extend it.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeText(text);
    QElapsedTimer sincePress;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The first check presses at once, since the timer is not yet valid. Later checks press
          // again only if text is still there and over 1300 ms have passed: with a press at 0, a
          // check at 500 does nothing and one at 1310 presses again. An emptied composer means the
          // send was taken, so no duplicate goes out.
          if (!input->property("text").toString().isEmpty() && (!sincePress.isValid() || sincePress.elapsed() > 1300)) {
            QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
            sincePress.start();
          }
          // A text the server already holds would end this wait at the first check, so each
          // request within a test needs wording of its own.
          return !serverTexts(text).isEmpty();
        },
        kCardsWaitMs));
  }
  void typeText(const QString& text) {
    // Keys go to the window and land in whichever item has the focus, so callers focus the field
    // first. Characters outside Latin-1 become 0 here; only plain text can be typed this way.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  }
  // Waits for a card view of that name to rest in view.
  QQuickItem* awaitCard(const QString& name) {
    // Looked up again at each check, because the list may replace the row's item while it loads. A
    // height above 0 means the card has been laid out. EXPECT is used since ASSERT cannot return
    // from a method with a result; after a timeout the card may be null, which callers check.
    QQuickItem* card = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          card = last(name);
          return card && card->height() > 0;
        },
        kCardsWaitMs))
        << name.toStdString();
    if (card) {
      EXPECT_TRUE(test::waitUntilAtRest(card, kCardsWaitMs));
    }
    return card;
  }
  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    // Waiting for a frame runs the event loop, which may delete the item. The guarded pointer
    // turns null in that case, where a raw one would dangle. The position is mapped only after the
    // frame, so it is the current one.
    const QPointer<QQuickItem> item(target);
    ASSERT_TRUE(test::waitForFrame(window));
    ASSERT_FALSE(item.isNull()) << "the item went while the frame was drawn";
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  QQuickItem* inside(QQuickItem* root, const QString& name) const { return test::findItem(root, name); }
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    // Without the directory this returns before waiting for a frame, so a test must not count on a
    // shot to let the scene settle.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(test::waitForFrame(window));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }

  // Null until signInAndOpenTheDemoChat has run; find, click and the typing helpers use it
  // unchecked.
  QQuickWindow* window = nullptr;
};

// "Allow once" pressed twice: one decision goes to the server in its exact
// form, and the card shows it as decided once the agent's status comes back.
TEST_F(CardsProgram, AnApprovalPressedTwiceSendsOneDecisionAndShowsItAsDecidedAfterTheServersAnswer) {
  // Created before the program is shown, so warnings from loading the login page onward count in
  // the check at the end of the test.
  test::QmlWarningCapture warnings;
  signInAndOpenTheDemoChat({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  say(QStringLiteral("I need an approval"));
  QQuickItem* card = awaitCard(QStringLiteral("chat_message_card_exec_approval"));
  ASSERT_NE(card, nullptr);
  QQuickItem* allow = inside(card, QStringLiteral("chat_message_card_exec_approval_allow_once"));
  ASSERT_NE(allow, nullptr);
  saveShot(QStringLiteral("program-approval-open-1280"));
  // The point is computed once and both presses are sent back to back. The click helper would wait
  // for a frame between them, giving the card time to change, and the double press would no longer
  // be tested.
  const QPoint at = allow->mapToScene({allow->width() / 2, allow->height() / 2}).toPoint();
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
  QTest::mouseClick(window, Qt::LeftButton, {}, at);

  const QString decided = Translations::app().text(QStringLiteral("chat_message_card_exec_status_resolved_allow_once"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The card is found again on each check, as the agent's status may have made the row anew;
        // the earlier `card` pointer is not relied on here.
        QQuickItem* chip = inside(last(QStringLiteral("chat_message_card_exec_approval")),
                                  QStringLiteral("chat_message_card_exec_approval_status"));
        return chip && chip->property("text").toString() == decided;
      },
      kCardsWaitMs));
  const QList<QString> sent = serverTexts(QStringLiteral("exec-approval-resolution"));
  // Counted only after the agent's status has come back, so a second decision from the second
  // press has had that round trip to arrive and would make this 2.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(
      sent.first(),
      QStringLiteral("[[exec-approval-resolution|approval_id=ap-1|approval_command_id=cmd-1|decision=allow-once]]"));
  // Neither the decision nor the agent's status card stand as rows.
  EXPECT_TRUE(find(QStringLiteral("chat_message_card_exec_status")).isEmpty());
  EXPECT_EQ(inside(last(QStringLiteral("chat_message_card_exec_approval")),
                   QStringLiteral("chat_message_card_exec_approval_allow_once")),
            nullptr);
  saveShot(QStringLiteral("program-approval-decided-1280"));
  window->resize(700, 720);
  saveShot(QStringLiteral("program-approval-decided-700"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

// The two-question card answered by mouse and keyboard sends the reply
// link; the open-session card sends its folder, which is remembered for
// this user only.
TEST_F(CardsProgram, TwoQuestionsAndAFolderAreAnsweredOnTheirCards) {
  test::QmlWarningCapture warnings;
  signInAndOpenTheDemoChat({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  say(QStringLiteral("ask me two questions"));
  QQuickItem* card = awaitCard(QStringLiteral("chat_message_card_agent_question"));
  ASSERT_NE(card, nullptr);
  QQuickItem* green = nullptr;
  // Picks the option by its shown text, so the test does not depend on its place among the
  // choices. A std::function is needed for the lambda to call itself. With no match `green` stays
  // null and click fails on it.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
    if (at->objectName().startsWith(QStringLiteral("chat_message_card_agent_question_option_1_")) &&
        at->property("text").toString() == QStringLiteral("Green"))
      green = at;
    for (QQuickItem* child : at->childItems()) walk(child);
  };
  walk(card);
  click(green);
  QQuickItem* name = inside(card, QStringLiteral("chat_message_card_agent_question_input_2"));
  click(name);
  // The typed keys go to the focused item, so typing before the field has the focus would send
  // them elsewhere.
  ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasActiveFocus(); }, kCardsWaitMs));
  typeText(QStringLiteral("Go"));
  saveShot(QStringLiteral("program-question-typed-1280"));
  click(inside(card, QStringLiteral("chat_message_card_agent_question_submit")));
  // The streamed part of an assertion is evaluated only on failure, so the card's error item is
  // looked up just when no reply came.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !serverTexts(QStringLiteral("agent_question_reply")).isEmpty(); }, kCardsWaitMs))
      << inside(last(QStringLiteral("chat_message_card_agent_question")),
                QStringLiteral("chat_message_card_agent_question_submit_error"))
             ->property("text")
             .toString()
             .toStdString();
  // Percent-decoded, `d` is
  // {"request_id":"q-1","response":{"type":"map","entries":[{"key":"1","value":"Green"},{"key":"name","value":"Go"}]}}:
  // one entry per question, in card order, with the picked option's text and the typed word as
  // values.
  EXPECT_EQ(serverTexts(QStringLiteral("agent_question_reply")).first(),
            QStringLiteral("nolu://card/agent_question_reply?d=%7B%22request_id%22%3A%22q-1%22%2C%22response%22%3A%7B"
                           "%22type%22%3A%22map%22%2C%22entries%22%3A%5B%7B%22key%22%3A%221%22%2C%22value%22%3A%22Green"
                           "%22%7D%2C%7B%22key%22%3A%22name%22%2C%22value%22%3A%22Go%22%7D%5D%7D%7D"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* result = inside(last(QStringLiteral("chat_message_card_agent_question")),
                                    QStringLiteral("chat_message_card_agent_question_result"));
        return result && result->property("title").toString().contains(QStringLiteral("q-1"));
      },
      kCardsWaitMs));

  say(QStringLiteral("please pick a folder"));
  QQuickItem* open = awaitCard(QStringLiteral("chat_message_card_agent_open_session"));
  ASSERT_NE(open, nullptr);
  QQuickItem* path = inside(open, QStringLiteral("chat_message_card_agent_open_session_input"));
  click(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return path->hasActiveFocus(); }, kCardsWaitMs));
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
  typeText(QStringLiteral("/srv/demo/app"));
  click(inside(open, QStringLiteral("chat_message_card_agent_open_session_submit")));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !serverTexts(QStringLiteral("nolu://open/session")).isEmpty(); }, kCardsWaitMs));
  // The folder is percent-encoded as a query value, each slash as %2F, so /srv/demo/app becomes
  // %2Fsrv%2Fdemo%2Fapp.
  EXPECT_EQ(serverTexts(QStringLiteral("nolu://open/session")).first(),
            QStringLiteral("nolu://open/session?cwd=%2Fsrv%2Fdemo%2Fapp&card_instance_id=os-2"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QQuickItem* result = inside(last(QStringLiteral("chat_message_card_agent_open_session")),
                                    QStringLiteral("chat_message_card_agent_open_session_result"));
        // The verdict as the agent wrote it.
        return result && result->property("title").toString() == QStringLiteral("目录绑定成功。");
      },
      kCardsWaitMs));
  // Remembered under the signed-in user's own key, and nowhere else.
  dev::DevMessaging& m = *server->messaging();
  const QString alice = server->startUserId();
  ASSERT_FALSE(alice.isEmpty());
  // A second store over the same preferences, so the entry must really have been written there and
  // not just kept by the program's own object.
  const RecentBindDirectoryStore mine(platform.prefs, [&] { return alice; });
  ASSERT_FALSE(mine.load().isEmpty());
  EXPECT_EQ(mine.load().first().path, QStringLiteral("/srv/demo/app"));
  EXPECT_EQ(mine.load().first().agentId, m.agentUserId());
  // An entry saved under another user's key, or under none, would share this prefix and fail here.
  // The load above has shown that at least one such key exists.
  for (const QString& key : platform.prefs->keys()) {
    if (key.startsWith(QStringLiteral("chat_recent_bind_directories"))) {
      EXPECT_EQ(key, RecentBindDirectoryStore::keyFor(alice));
    }
  }

  saveShot(QStringLiteral("program-cards-answered-1280-en"));
  window->resize(700, 720);
  saveShot(QStringLiteral("program-cards-answered-700-en"));
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("zh_CN")));
  saveShot(QStringLiteral("program-cards-answered-700-zh"));
  // The translations are shared by the whole process, so the locale is put back; otherwise Chinese
  // would carry over into later tests.
  Translations::app().setLocale(parseSupportedLocale(QStringLiteral("en_US")));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

// Keyboard alone in the chat, from the composer the message was sent from:
// Tab reaches the waiting card's choices (its row then the current one,
// ringed), Space picks one, and "Always allow" asks first, where Escape backs
// out without sending.
TEST_F(CardsProgram, AnApprovalIsAnsweredByKeyboardAlone) {
  test::QmlWarningCapture warnings;
  signInAndOpenTheDemoChat({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  say(QStringLiteral("I need an approval"));
  QQuickItem* card = awaitCard(QStringLiteral("chat_message_card_exec_approval"));
  ASSERT_NE(card, nullptr);
  const auto focusedName = [&] {
    QQuickItem* f = window->activeFocusItem();
    return f ? f->objectName() : QString();
  };
  ASSERT_EQ(focusedName(), QStringLiteral("chat_input_field"));
  const auto tabTo = [&](const QString& name) {
    // The name is checked before each press, so an item already focused costs no Tab. The limit of
    // 30 ends the loop when the target is not on the Tab chain.
    for (int i = 0; i < 30 && focusedName() != name; ++i) QTest::keyClick(window, Qt::Key_Tab);
    return focusedName() == name;
  };
  ASSERT_TRUE(tabTo(QStringLiteral("chat_message_card_exec_approval_allow_always"))) << focusedName().toStdString();
  QQuickItem* row = card;
  while (row && row->objectName() != QLatin1String("chatRowBubbleColumn")) row = row->parentItem();
  ASSERT_NE(row, nullptr);
  // The ring is not inside the bubble column but elsewhere under the column's parent, hence the
  // climb from the card and the search one level higher.
  QQuickItem* ring = inside(row->parentItem(), QStringLiteral("chatRowFocusRing"));
  ASSERT_TRUE(ring && ring->isVisible()) << "no ring on the card's row";
  saveShot(QStringLiteral("program-approval-keyboard-focus"));
  QTest::keyClick(window, Qt::Key_Space);
  // The question over the window: Escape backs out, nothing is sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find(QStringLiteral("dialogCard")).isEmpty(); }, kCardsWaitMs));
  saveShot(QStringLiteral("program-approval-keyboard-confirm"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("dialogCard")).isEmpty(); }, kCardsWaitMs));
  EXPECT_TRUE(serverTexts(QStringLiteral("exec-approval-resolution")).isEmpty());
  // The focus comes back to the button; Shift+Tab goes to the one before.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return focusedName() == QStringLiteral("chat_message_card_exec_approval_allow_always"); }, kCardsWaitMs))
      << focusedName().toStdString();
  QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(focusedName(), QStringLiteral("chat_message_card_exec_approval_allow_once"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !serverTexts(QStringLiteral("exec-approval-resolution")).isEmpty(); },
                              kCardsWaitMs));
  EXPECT_EQ(
      serverTexts(QStringLiteral("exec-approval-resolution")).first(),
      QStringLiteral("[[exec-approval-resolution|approval_id=ap-1|approval_command_id=cmd-1|decision=allow-once]]"));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu

namespace nolu {
namespace {

// The agent asks the user to take a call: its card's Answer calls the
// chat's agent as the voice assistant (call:voice_brain with the agent and
// the chat), its card shows once the agent is in the room, and hang-up ends
// the call at the back end.
TEST_F(CardsProgram, ACallCardsAnswerCallsTheChatsAgent) {
  test::QmlWarningCapture warnings;
  // Starts from the back end's default features and adds one; the public list is passed on
  // unchanged because setFeatures takes both.
  QStringList userFeatures = dev::DevServer::Settings().userFeatures;
  userFeatures << QStringLiteral("voice_brain");
  server->setFeatures(dev::DevServer::Settings().publicFeatures, userFeatures);
  // The program's audio setting: a tone and a silent output (no sound card here).
  qputenv("NOLU_CALL_AUDIO", "test");
  // Runs on every way out, including a failed ASSERT, so the setting does not reach later tests in
  // this process.
  const auto restoreAudio = qScopeGuard([] { qunsetenv("NOLU_CALL_AUDIO"); });
  ASSERT_NO_FATAL_FAILURE(signInAndOpenTheDemoChat({1280, 800}));
  dev::DevMessaging& m = *server->messaging();
  const QString sid = m.demoSessionId();
  m.postMessage(sid, m.agentUserId(), 2,
                QStringLiteral("nolu://card/call_owner?agent_name=Demo+Agent&session_id=%1")
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(sid))));
  QQuickItem* card = awaitCard(QStringLiteral("chat_message_card_call_owner"));
  ASSERT_NE(card, nullptr);
  // Drops the frames of sign-in and of opening the chat, so the count of one below covers only
  // what the Answer click caused.
  server->imServer()->clearReceived();
  click(inside(card, QStringLiteral("chat_message_card_call_owner_accept")));
  CallController* calls = callControllerOf(container);
  ASSERT_NE(calls, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return calls->currentCall() && calls->currentCall()->state() == CallState::aiDelegated; }, kCardsWaitMs))
      << "the agent answers in the room";
  const QList<QByteArray> sent = server->imServer()->receivedOf(QStringLiteral("call:voice_brain"));
  ASSERT_EQ(sent.size(), 1);
  const auto payload = nlohmann::json::parse(sent[0].toStdString())["payload"];
  EXPECT_EQ(payload["agent_id"], m.agentUserId().toStdString());
  EXPECT_EQ(payload["session_id"], sid.toStdString());
  QQuickItem* hangUp = nullptr;
  // value(0) gives null for an empty list, so the lambda can store and test the button in one step
  // while the call's card is still missing.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (hangUp = find(QStringLiteral("callHangUp")).value(0)) != nullptr; }, kCardsWaitMs));
  // Kept before hanging up, since the current call may be gone afterwards while the server is
  // still asked about it by id.
  const QString callId = calls->currentCall()->callId();
  click(hangUp);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server->calls()->hasCall(callId); }, kCardsWaitMs));
  // Ending the call on the server does not mean that local audio has stopped. The test also waits
  // until no pipeline and no stopping thread is left, so none runs on into the fixture's teardown.
  EXPECT_TRUE(
      QTest::qWaitFor([] { return CallAudioPipeline::liveCount() == 0 && runningStopThreads() == 0; }, kCardsWaitMs));
  EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace nolu
