// The call screens in a real QML scene offscreen, over the real controller
// with a scripted room: what each kind of call shows, and the keyboard and
// pointer paths of the incoming view, the overlay, the bar and the picker.
#include "calls/screens/CallDialogs.h"
#include "calls/screens/CallScreenRules.h"
#include "calls/screens/CallView.h"

#include "CallFixture.h"
#include "QuickItems.h"
#include "QuickScene.h"
#include "SceneTexts.h"
#include "SceneWaits.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

// The test sets the list directly. reload() only counts, so asking for fresh agents never changes
// what is listed.
class ListedAgents final : public CallAgents {
 public:
  QList<CallAgent> agents() const override { return list; }
  void reload() override { ++reloads; }
  QList<CallAgent> list;
  int reloads = 0;
};

TEST(CallScreenRulesTest, TheControlsAndTheChipFollowTheKindOfCallAndTheMode) {
  // The sessions are built by copying, so queued differs from person only in its state, and a
  // different result for it comes from that state.
  const CallSession person = CallSession::ringing("c1", "u1", "Lin", 1).copyWith({.state = CallState::active});
  const CallSession queued = person.copyWith({.state = CallState::queued});
  const CallSession watched = CallSession::standby({"c2", "Visitor"});
  const CallSession ownAgentCall =
      CallSession::selfStartedAiCall("a1", "Echo").copyWith({.state = CallState::aiDelegated});
  struct Case {
    const char* name;
    CallSession call;
    CallMode mode;
    CallControls controls;
    CallStatusChip::Kind chip;
  };
  using K = CallStatusChip::Kind;
  // Standby, listening and joined use the same watched session, so the mode alone makes the
  // difference there. Taking over also changes the state to humanActive. The user's own agent call
  // shows the takeover chip too, yet keeps the controls it had before.
  const Case cases[] = {
      {"queued", queued, CallMode::listening, {false, false, false, true, false}, K::none},
      {"person", person, CallMode::listening, {true, true, false, true, false}, K::none},
      {"standby", watched, CallMode::standby, {false, false, true, true, true}, K::standby},
      {"listening", watched, CallMode::listening, {false, true, true, true, true}, K::listening},
      {"joined", watched, CallMode::joined, {true, true, true, true, true}, K::joined},
      {"taken over",
       watched.copyWith({.state = CallState::humanActive}),
       CallMode::takeover,
       {true, true, true, true, true},
       K::takeover},
      {"own agent call", ownAgentCall, CallMode::listening, {true, true, false, true, false}, K::aiAnswering},
      {"own call taken over",
       ownAgentCall.copyWith({.state = CallState::humanActive}),
       CallMode::takeover,
       {true, true, false, true, false},
       K::takeover},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callControlsFor(c.call, c.mode), c.controls) << c.name;
    EXPECT_EQ(callStatusChipFor(c.call, c.mode).kind, c.chip) << c.name;
  }
  // Both calls involve an agent, but only the one the user started gets the card; a watched call
  // keeps the ordinary overlay.
  EXPECT_TRUE(usesAiCallCard(ownAgentCall));
  EXPECT_FALSE(usesAiCallCard(watched));
  // The agent suffix: the name, or the separator alone for an empty one.
  EXPECT_EQ(callStatusChipFor(ownAgentCall, CallMode::listening).suffix, QStringLiteral(" · Echo"));
  EXPECT_EQ(callStatusChipFor(CallSession::selfStartedAiCall("a1", "").copyWith({.state = CallState::aiDelegated}),
                              CallMode::listening)
                .suffix,
            QStringLiteral(" · "));
  EXPECT_TRUE(callStatusChipFor(watched, CallMode::joined).suffix.isEmpty());  // no agent name on the record

  // 75 × 60 + 3 is 4,503 seconds, plus 999 ms. The part of a second is dropped, not rounded up to
  // 75:04, and minutes run on past 59 without turning into hours.
  EXPECT_EQ(callClockText((75 * 60 + 3) * 1000 + 999), QStringLiteral("75:03"));
  EXPECT_EQ(callClockText(9'000), QStringLiteral("00:09"));
  EXPECT_EQ(callStatusLineFor(queued, 0).position, 1);

  // The capability has to match as a whole: "voice text" contains the word voice and is still
  // refused, as is an empty one.
  for (const auto& [capability, voice] : std::vector<std::pair<QString, bool>>{
           {"voice", true}, {"multimodal", true}, {"text", false}, {"", false}, {"voice text", false}})
    EXPECT_EQ(canTakeVoiceCall(capability), voice) << capability.toStdString();
}

// Puts the QML scene on top of the scripted neighbours. The controller is built again with dialogs
// as its screens, so the recorder in screens sees nothing here, and what opens or closes is
// checked in the scene itself. Input goes from the window through CallView to the controller, and
// the results are read from the link, the room and the visible items.
class CallScreensScene : public CallControllerFixture {
 protected:
  CallScreensScene() {
    // The controller of the fixture opens the screens of these dialogs.
    controller = std::make_unique<CallController>(
        CallControllerNeighbours{clock, [this](const QString& flag) { return flags.contains(flag); }, toasts,
                                 translations, permissions, link, dialogs, rooms, audio, wakeLock, channels});
    // Takes the controller by reference, so it has to be built after the replacement above. The
    // last argument stands in for the way to agent creation and just counts its calls.
    view = std::make_unique<CallView>(*controller, dialogs, agents, sender(), [this] { ++creations; });
  }
  // Each call hands the same view to the scene, so a test can show another size and keep the
  // controller and its calls.
  void show(QSize size = {1280, 720}) {
    showComponent(engine, root, window, QUrl(QStringLiteral("qrc:/Nolu/Calls/qml/CallLayer.qml")),
                  {{QStringLiteral("view"), QVariant::fromValue(view.get())}}, size);
  }
  // A shown item of this name (the layer's hidden parts are not found).
  QQuickItem* find(const char* name) const {
    // A missing item and a hidden one both give nullptr, which is why tests can use it to check
    // that a control is not offered.
    QQuickItem* item = findItem(root.get(), QString::fromLatin1(name));
    for (QQuickItem* i = item; i; i = i->parentItem())
      if (!i->isVisible()) return nullptr;
    return item;
  }
  void click(QQuickItem* item) {
    // A failed assertion leaves only this helper, not the calling test, which then goes on to its
    // next check.
    ASSERT_NE(item, nullptr);
    // Clicks the centre of the item in scene coordinates, so the event takes the real pointer path
    // and reaches whatever lies on top at that point.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
  bool shows(const char* name) {
    // Waits in real time, up to five seconds, while events are processed. The scene needs this to
    // load and update; advancing the manual clock does not run the event loop.
    return QTest::qWaitFor([&] { return find(name) != nullptr; }, 5'000);
  }
  bool gone(const char* name) {
    return QTest::qWaitFor([&] { return find(name) == nullptr; }, 5'000);
  }

  // Members are destroyed in reverse order: window, root item and engine go first, then the view
  // they show, and last the dialogs and agents the view was built with.
  CallDialogs dialogs;
  ListedAgents agents;
  std::unique_ptr<CallView> view;
  int creations = 0;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(CallScreensScene, ARingShowsTheIncomingViewThatEnterAnswersAndEscapeDeclines) {
  show();
  ring();
  ASSERT_TRUE(shows("incomingCallView"));
  EXPECT_EQ(find("incomingCaller")->property("text").toString(), QStringLiteral("Lin"));
  key(Qt::Key_Return);
  EXPECT_TRUE(gone("incomingCallView"));
  // Answering only sends the command; the call stays in connecting because no peer_answered packet
  // with a room has come.
  EXPECT_EQ(state(), CallState::connecting);
  EXPECT_EQ(link.of("call:answer").size(), 1u);

  controller->hangUp(sender());
  // The ended call has to be cleared before the next ring, since a ring during a current call does
  // not open the incoming view.
  clock.advance(CallController::kClearEndedMs);
  packet("call:ring", {{"call_id", "c2"}});  // no name: the unknown caller
  ASSERT_TRUE(shows("incomingCallView"));
  EXPECT_EQ(find("incomingCaller")->property("text").toString(), QStringLiteral("call_unknown_caller"));
  key(Qt::Key_Escape);
  EXPECT_TRUE(gone("incomingCallView"));
  // Escape is a real refusal and not just a closed window: the caller's side is told, with the
  // reason "rejected".
  EXPECT_EQ(link.of("call:reject").back()["payload"], (Json{{"call_id", "c2"}, {"reason", "rejected"}}));

  // The caller gives up: the view closes with the end.
  clock.advance(CallController::kClearEndedMs);
  ring("c3");
  ASSERT_TRUE(shows("incomingCallView"));
  // Nobody touches the view here. The end arrives as a packet, and the view must be gone once the
  // ended call has been cleared.
  packet("call:state", {{"call_id", "c3"}, {"reason", "answered_elsewhere"}});
  clock.advance(CallController::kClearEndedMs);
  EXPECT_TRUE(gone("incomingCallView"));
}

TEST_F(CallScreensScene, TheOverlaysControlsWorkByMouseAndByKeyboardAndTheBarBringsItBack) {
  show();
  ring();
  ASSERT_TRUE(shows("incomingAnswer"));
  click(find("incomingAnswer"));
  // The click has only sent the answer; this packet brings the room, without which there is no
  // microphone for the mute check below.
  packet("call:peer_answered", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  ASSERT_TRUE(shows("callOverlay"));
  for (const char* control : {"callMute", "callSpeaker", "callHangUp", "callMinimize"}) {
    QQuickItem* item = find(control);
    ASSERT_NE(item, nullptr) << control;
    // Asks the accessibility tree as a screen reader would, so a button that shows only an icon
    // still has to carry a name.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(a11y, nullptr) << control;
    EXPECT_FALSE(a11y->text(QAccessible::Name).isEmpty()) << control;
  }
  EXPECT_EQ(find("callLeave"), nullptr);  // a call with a person: no leave

  click(find("callMute"));
  // Checked at both ends: the controller's flag and the microphone of the room, since one could
  // change without the other.
  EXPECT_TRUE(controller->isMuted());
  EXPECT_FALSE(rooms.last()->micOn);
  // The keyboard: Tab reaches the speaker, Space toggles it.
  find("callSpeaker")->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Space);
  EXPECT_TRUE(controller->isSpeakerOn());
  // Return must work on a focused button as Space does. This also undoes the mute set by the
  // mouse, so both input paths act on the same state.
  find("callMute")->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  EXPECT_FALSE(controller->isMuted());

  // Escape minimises; the bar brings the overlay back on a click.
  key(Qt::Key_Escape);
  ASSERT_TRUE(shows("minimizedCallBar"));
  EXPECT_TRUE(controller->isMinimized());
  // Bar and overlay exclude each other: while the bar is shown the overlay cannot be found, though
  // the call goes on.
  EXPECT_EQ(find("callOverlay"), nullptr);
  click(find("minimizedCallBar"));
  ASSERT_TRUE(shows("callOverlay"));
  EXPECT_FALSE(controller->isMinimized());

  // Hang up from the keyboard.
  find("callHangUp")->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);
  EXPECT_EQ(state(), CallState::ended);
  EXPECT_TRUE(gone("callOverlay"));
  // Exactly one hang-up packet: the key press must not be handled twice, by the button and by the
  // layer around it.
  EXPECT_EQ(link.of("call:hangup").size(), 1u);
}

TEST_F(CallScreensScene, AnswerWithAnAgentListsOnlyVoiceAgentsAndTheCreateLinkClosesOnlyThePicker) {
  // One text agent ahead of two that can take voice calls, so the filter has to skip the first
  // entry and not merely shorten the list.
  agents.list = {{"a1", "Writer", "", "", "text"},
                 {"a2", "Echo", "Answers the phone", "", "voice"},
                 {"a3", "Both", "", "", "multimodal"}};
  show();
  ring();
  ASSERT_TRUE(shows("incomingAnswerWithAi"));
  click(find("incomingAnswerWithAi"));
  ASSERT_TRUE(shows("voiceAgentPicker"));
  // The picker takes the place of the incoming view instead of covering it, and opening it asks
  // for the agents once.
  EXPECT_EQ(find("incomingCallView"), nullptr);
  EXPECT_EQ(agents.reloads, 1);
  auto* list = find("voiceAgentList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->property("count").toInt(), 2);

  // Cancelled: the call still rings, so its view comes back.
  key(Qt::Key_Escape);
  ASSERT_TRUE(shows("incomingCallView"));
  click(find("incomingAnswerWithAi"));
  ASSERT_TRUE(shows("voiceAgentList"));
  // Return takes the first row. That is a2, because a1 was filtered out, and so the payload below
  // names a2 and the call takes the name Echo.
  key(Qt::Key_Return);  // the first listed agent
  EXPECT_TRUE(gone("voiceAgentPicker"));
  EXPECT_EQ(link.of("call:answer_with_ai")[0]["payload"], (Json{{"call_id", "c1"}, {"agent_id", "a2"}}));
  EXPECT_EQ(controller->currentCall()->aiAgentName(), QStringLiteral("Echo"));

  // Without voice agents the picker leads to making one, closing only itself.
  controller->hangUp(sender());
  clock.advance(CallController::kClearEndedMs);
  // With only a text agent the filtered list is empty, and the picker offers the link to create a
  // voice agent.
  agents.list = {{"a1", "Writer", "", "", "text"}};
  ring("c2");
  ASSERT_TRUE(shows("incomingAnswerWithAi"));
  click(find("incomingAnswerWithAi"));
  ASSERT_TRUE(shows("createVoiceAgent"));
  click(find("createVoiceAgent"));
  // The link ran the callback given to CallView once, and the picker closed after it.
  EXPECT_EQ(creations, 1);
  EXPECT_TRUE(gone("voiceAgentPicker"));
}

TEST_F(CallScreensScene, HandingACallToItsAgentAndTakingItOverShowsEachModeAndMovesTheMicrophone) {
  // The snapshot makes the delegated call known first; openDelegatedCall() then finds it by its
  // session id s5, while the packets name the call id c5.
  controller->applyDelegatedSnapshot({{{"call_id", "c5"}, {"session_id", "s5"}, {"peer_name", "Visitor"}}});
  show();
  controller->openDelegatedCall("s5", sender());
  ASSERT_TRUE(shows("callOverlay"));
  auto chip = [&] { return view->statusKind(); };
  // Opening a delegated call only watches it: no room has been joined, so there is nothing to
  // mute, but the user can leave.
  EXPECT_EQ(chip(), QStringLiteral("standby"));
  ASSERT_NE(find("callLeave"), nullptr);
  EXPECT_EQ(find("callMute"), nullptr);

  click(find("callMode_1"));  // listen: joins the room muted
  // The listen acknowledgement carries the room's token and URL. The room is joined with the
  // microphone off, so the speaker control appears and the mute control does not.
  packet("call:listen_ack", {{"call_id", "c5"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_EQ(chip(), QStringLiteral("listening"));
  EXPECT_FALSE(rooms.last()->micOn);
  ASSERT_TRUE(shows("callSpeaker"));
  EXPECT_EQ(find("callMute"), nullptr);

  click(find("callMode_2"));  // join: the microphone opens
  // No further acknowledgement is needed: the room from listening is already there, and only its
  // microphone changes.
  EXPECT_EQ(chip(), QStringLiteral("joined"));
  EXPECT_TRUE(rooms.last()->micOn);

  find("callMode_3")->forceActiveFocus(Qt::TabFocusReason);
  key(Qt::Key_Return);  // take over
  EXPECT_EQ(chip(), QStringLiteral("takeover"));
  // Unlike joining, taking over also changes the call's state and tells the other side with a
  // packet.
  EXPECT_EQ(state(), CallState::humanActive);
  EXPECT_EQ(link.of("call:takeover").size(), 1u);

  click(find("callMode_1"));  // back to listening: handed back, muted
  EXPECT_EQ(chip(), QStringLiteral("listening"));
  EXPECT_FALSE(rooms.last()->micOn);
  // Going from takeover to listening must give the call back to the agent with its own packet;
  // closing the microphone alone would not tell the other side.
  EXPECT_EQ(link.of("call:hand_back").size(), 1u);
}

}  // namespace

namespace {

// Each screen keeps its controls inside the window at the narrowest and the
// widest desktop widths, in English and at the narrowest in Chinese (the
// pictures go to NOLU_SHOTS_DIR when it is set).
TEST_F(CallScreensScene, TheScreensKeepTheirControlsInsideTheWindowAt700And1920) {
  // The long description here and the long peer name below are meant to push the layout, so that
  // controls forced out of the window would show at 700.
  agents.list = {{"a2", "Echo", "Answers the phone for you while you are away from your desk", "", "voice"}};
  controller->applyDelegatedSnapshot(
      {{{"call_id", "c5"}, {"session_id", "s5"}, {"peer_name", "A caller with a long name"}}});
  const std::pair<QSize, QString> runs[] = {{{700, 640}, "en_US"}, {{1920, 1080}, "en_US"}, {{700, 640}, "zh_CN"}};
  for (const auto& [size, locale] : runs) {
    SCOPED_TRACE(size.width());
    SCOPED_TRACE(locale.toStdString());
    // Lives for one round of the loop, so the next run sets its own locale.
    test::ScopedAppTexts texts(locale);
    show(size);
    // Gives 700, 1920 and 700-zh_CN, which keeps the Chinese pictures from overwriting the English
    // ones of the same width.
    const QString w = QString::number(size.width()) + (locale == QLatin1String("en_US") ? "" : "-" + locale);
    auto inside = [&](const char* name) {
      QQuickItem* item = find(name);
      // A hidden or missing control counts as not inside, so these checks also prove that it is
      // shown.
      if (!item) return false;
      // The item's own rectangle is mapped to the scene first, because its x and y are relative to
      // its parent.
      const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
      return QRectF(0, 0, size.width(), size.height()).contains(box);
    };
    ring("c1");
    ASSERT_TRUE(shows("incomingCallView"));
    for (const char* name : {"incomingReject", "incomingAnswer", "incomingAnswerWithAi", "incomingClose"})
      EXPECT_TRUE(inside(name)) << name;
    saveSceneShot(window.get(), "incoming-" + w, 2);
    click(find("incomingAnswerWithAi"));
    ASSERT_TRUE(shows("voiceAgentList"));
    saveSceneShot(window.get(), "picker-" + w, 2);
    // Cancelling the picker brings the ringing view back, and the same call can then be answered
    // by the user.
    key(Qt::Key_Escape);
    ASSERT_TRUE(shows("incomingAnswer"));
    click(find("incomingAnswer"));
    packet("call:peer_answered", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
    ASSERT_TRUE(shows("callOverlay"));
    // Moves the call on by 65,000 ms, a time callClockText() writes as 01:05, so the picture shows
    // a running call with minutes and seconds.
    clock.advance(65'000);
    for (const char* name : {"callMute", "callSpeaker", "callHangUp", "callMinimize"})
      EXPECT_TRUE(inside(name)) << name;
    saveSceneShot(window.get(), "overlay-person-" + w, 2);
    controller->minimize();
    ASSERT_TRUE(shows("minimizedCallBar"));
    EXPECT_TRUE(inside("callBarHangUp"));
    saveSceneShot(window.get(), "bar-" + w, 2);
    controller->hangUp(sender());
    clock.advance(CallController::kClearEndedMs);

    controller->openDelegatedCall("s5", sender());
    // Goes straight to joining without listening first; the listen acknowledgement after it still
    // brings the room.
    view->switchMode(2);
    packet("call:listen_ack", {{"call_id", "c5"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
    ASSERT_TRUE(shows("callMode_3"));
    for (const char* name : {"callMode_0", "callMode_3", "callLeave", "callHangUp"}) EXPECT_TRUE(inside(name)) << name;
    saveSceneShot(window.get(), "overlay-delegated-" + w, 2);
    // Leaves the call without hanging it up. The next round opens s5 again from the snapshot
    // applied once before the loop, so the delegated call has to remain known.
    controller->leaveCall(sender());

    QCoro::waitFor(controller->startDirectAiCall("a2", "Echo", sender()));
    packet("call:invite_ack", {{"call_id", "c9"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
    // The agent's arrival makes the call delegated, the state in which a call the user started is
    // shown as the card.
    rooms.last()->join("ai_bot_a2");
    ASSERT_TRUE(shows("aiCallCard"));
    for (const char* name : {"callMute", "callHangUp"}) EXPECT_TRUE(inside(name)) << name;
    saveSceneShot(window.get(), "agent-card-" + w, 2);
    controller->hangUp(sender());
    // Clears the last call, so that the ring at the top of the next round finds none in its way.
    clock.advance(CallController::kClearEndedMs);
  }
}

}  // namespace
