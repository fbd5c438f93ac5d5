// How the controller uses its room: connects, the agent's participant, the
// room's events, the teardown; on the manual clock with a scripted room.
#include "CallFixture.h"

using namespace nolu;
using namespace nolu::test;

namespace {

using CallRoomControlTest = CallControllerFixture;

constexpr const char* kUrl = "wss://media.example/?room=r";

TEST_F(CallRoomControlTest, AnAgentCallBecomesDelegatedWhenTheAgentIsThereOrArrivesOrAfter30Seconds) {
  struct Case {
    const char* name;
    bool presentAtJoin;
    qint64 arrivesAfterMs;  // -1: never
    // Counted from the acknowledgement; 0 means the call must be delegated as soon as the packet
    // is handled.
    qint64 delegatedAfterMs;
  };
  const Case cases[] = {
      {"already there", true, -1, 0},
      {"arrives after 3 s", false, 3'000, 3'000},
      {"never comes", false, -1, CallController::kAiWaitMs},
  };
  for (const Case& c : cases) {
    // Ends the previous round's call and waits until it is cleared, so each case starts without
    // one.
    controller->endCall();
    clock.advance(CallController::kClearEndedMs);
    rooms.presentAtJoin = c.presentAtJoin ? QStringList{"ai_bot_a1"} : QStringList{};
    run(controller->startDirectAiCall("a1", "Echo", sender()));
    packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", kUrl}});
    if (c.delegatedAfterMs > 0) {
      // Stops one millisecond short, at 2,999 for the agent who arrives after 3,000, to show that
      // the call does not become delegated early. The last millisecond then brings it to the exact
      // moment.
      clock.advance(c.delegatedAfterMs - 1);
      EXPECT_EQ(state(), CallState::connecting) << c.name;
      clock.advance(1);
      // For the agent who never comes nothing joins, so reaching kAiWaitMs must be enough by
      // itself.
      if (c.arrivesAfterMs >= 0) rooms.last()->join("ai_bot_a1");
    }
    EXPECT_EQ(state(), CallState::aiDelegated) << c.name;
    EXPECT_FALSE(controller->currentCall()->connectingPhase().has_value()) << c.name;
    EXPECT_TRUE(rooms.last()->micOn) << c.name;  // the user talks to the agent
  }
}

// The wait of an earlier call ended before its 30 s must not confirm a newer
// call that is still waiting for its own agent.
TEST_F(CallRoomControlTest, TheAgentWaitOfAnEarlierCallNeverConfirmsANewerOne) {
  run(controller->startDirectAiCall("a1", "Echo", sender()));
  packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", kUrl}});
  // Part of the first wait is used up here; the remainder is advanced only after the second call
  // has started.
  clock.advance(20'000);
  controller->hangUp(sender());
  clock.advance(CallController::kClearEndedMs);
  run(controller->startDirectAiCall("a2", "Other", sender()));
  // With the clearing time in between, the clock now stands at kAiWaitMs plus kClearEndedMs after
  // the first acknowledgement. A first wait still alive would have fired by now. The second call
  // has had no acknowledgement, so nothing of its own can confirm it.
  clock.advance(CallController::kAiWaitMs - 20'000);  // the first wait's end
  EXPECT_EQ(state(), CallState::connecting);
}

// Before the mend a second connect replaced the room without leaving the
// first, whose microphone stayed live.
TEST_F(CallRoomControlTest, ASecondConnectLeavesTheEarlierRoomFirst) {
  ring();
  run(controller->answer(sender()));
  packet("call:peer_answered", {{"call_id", "c1"}, {"room_token", "t1"}, {"room_url", kUrl}});
  ASSERT_TRUE(rooms.traces.at(0)->micOn);
  // The same call id with a new token makes the controller connect again while the first room is
  // still live.
  packet("call:peer_answered", {{"call_id", "c1"}, {"room_token", "t2"}, {"room_url", kUrl}});
  ASSERT_EQ(rooms.created.size(), 2u);
  // Read from the trace because created[0] is dangling once the controller has let the first room
  // go. All three marks matter: left, microphone off, and destroyed.
  EXPECT_TRUE(rooms.traces[0]->left);
  EXPECT_FALSE(rooms.traces[0]->micOn);
  EXPECT_TRUE(rooms.traces[0]->gone);
  EXPECT_EQ(controller->room(), rooms.last());
  EXPECT_TRUE(rooms.traces[1]->micOn);
}

TEST_F(CallRoomControlTest, AConnectThatFailsEndsTheCallWithTheMicrophoneToast) {
  struct Case {
    const char* name;
    RoomResult result;
    Json iceServers;
  };
  // Two different ways to fail: the room refuses the connect, or the room would accept but the ICE
  // entry has urls as a plain string where a list is needed. Both must end in the same state and
  // toast.
  const Case cases[] = {
      {"refused", RoomResult::failure("refused"), Json::array()},
      {"urls not a list", RoomResult::success(), Json::array({{{"urls", "stun:stun.example"}}})},
  };
  for (const Case& c : cases) {
    rooms.nextResult = c.result;
    run(controller->startDirectAiCall("a1", "Echo", sender()));
    packet("call:invite_ack",
           {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", kUrl}, {"ice_servers", c.iceServers}});
    EXPECT_EQ(state(), CallState::ended) << c.name;
    EXPECT_TRUE(toastTexts().contains("call_mic_failed")) << c.name;
    // Moves past the toast's lifetime, so the next case cannot pass on the toast left by this one.
    clock.advance(ToastService::kLifetimeMs);
  }
}

TEST_F(CallRoomControlTest, AnEmptyIceServerListKeepsTheServersOfTheLastAcknowledgement) {
  const Json servers = Json::array({{{"urls", {"stun:stun.example:3478"}}, {"username", "u"}, {"credential", "p"}}});
  run(controller->startDirectAiCall("a1", "Echo", sender()));
  packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", kUrl}, {"ice_servers", servers}});
  // The first call is ended and cleared, so the servers seen below can only have been carried over
  // from one call to the next.
  controller->hangUp(sender());
  clock.advance(CallController::kClearEndedMs);
  run(controller->startDirectAiCall("a1", "Echo", sender()));
  packet("call:invite_ack",
         {{"call_id", "c2"}, {"room_token", "t"}, {"room_url", kUrl}, {"ice_servers", Json::array()}});
  // last() is the second call's room. Its own acknowledgement listed no servers, so the single
  // entry with its user name and credential comes from the first.
  ASSERT_EQ(rooms.last()->options.iceServers.size(), 1u);
  EXPECT_EQ(rooms.last()->options.iceServers[0],
            (IceServer{QStringList{"stun:stun.example:3478"}, QStringLiteral("u"), QStringLiteral("p")}));
}

TEST_F(CallRoomControlTest, ARoomLostWithoutOurAskingEndsTheCallButOurOwnLeaveDoesNot) {
  agentCall();
  // Both drops emit the same kind of event and differ only in the reason. With the client's own
  // reason the call stays delegated; any end after that one would be a mistake of the teardown
  // path.
  rooms.last()->drop(QString::fromLatin1(kClientInitiatedDisconnect));
  EXPECT_EQ(state(), CallState::aiDelegated);
  rooms.last()->drop(QStringLiteral("signal_closed"));
  EXPECT_EQ(state(), CallState::ended);
  EXPECT_EQ(toastTexts(), QStringList{"call_network_lost"});
}

TEST_F(CallRoomControlTest, TheAgentGoneFor15SecondsEndsTheCallAndBackInTimeKeepsIt) {
  agentCall();
  ScriptedRoom* room = rooms.last();
  room->part("caller_9");  // not the agent: no timer
  clock.advance(CallController::kAiGoneMs);
  EXPECT_EQ(state(), CallState::aiDelegated);

  room->part("ai_bot_a1");
  // One millisecond before the limit the agent returns. The full kAiGoneMs that follows would let
  // an uncancelled timer fire, so the unchanged state shows that the return stopped it.
  clock.advance(CallController::kAiGoneMs - 1);
  room->join("ai_bot_a1");
  clock.advance(CallController::kAiGoneMs);
  EXPECT_EQ(state(), CallState::aiDelegated);

  room->part("ai_bot_a1");
  // A new departure gets the whole period again, and this time nobody returns, so the call ends
  // with the single network toast.
  clock.advance(CallController::kAiGoneMs);
  EXPECT_EQ(state(), CallState::ended);
  EXPECT_EQ(toastTexts(), QStringList{"call_network_lost"});
}

// The gone timer belongs to its call: a ring arriving while it runs is never
// ended by it (before the mends the ring replaced the call and the timer,
// still running, ended the ringing call as a lost connection).
TEST_F(CallRoomControlTest, TheGoneTimerOfACallNeverEndsAnotherOne) {
  agentCall();
  rooms.last()->part("ai_bot_a1");
  clock.advance(5'000);
  ring("c2");
  // 5,000 ms before the ring and the rest after it add up to exactly kAiGoneMs, so the timer fires
  // with the second ring already received. shown stays 0 because that ring did not open the
  // incoming screen during the first call.
  clock.advance(CallController::kAiGoneMs - 5'000);
  EXPECT_EQ(screens.shown, 0);
  ASSERT_TRUE(controller->hasCurrentCall());
  EXPECT_EQ(controller->currentCall()->callId(), QStringLiteral("c1"));  // its own call ended
  EXPECT_EQ(state(), CallState::ended);
}

TEST_F(CallRoomControlTest, TogglesAndTheTeardownPutTheAudioBack) {
  agentCall();
  // The starting value is read, not assumed; two toggles must come back to it, both in the
  // controller and in the last call made to the audio output.
  const bool speaker = controller->isSpeakerOn();
  controller->toggleSpeaker();
  controller->toggleSpeaker();
  EXPECT_EQ(controller->isSpeakerOn(), speaker);
  EXPECT_EQ(audio.calls.back(), speaker);

  controller->toggleMute();
  EXPECT_TRUE(controller->isMuted());
  EXPECT_FALSE(rooms.last()->micOn);
  controller->toggleMute();
  EXPECT_TRUE(rooms.last()->micOn);

  controller->hangUp(sender());
  // After the hang-up last() points to a destroyed room, so the trace is asked.
  EXPECT_TRUE(rooms.traces.back()->gone);
  EXPECT_EQ(audio.calls.back(), false);  // the loudspeaker let go
  EXPECT_FALSE(controller->isMuted());
  EXPECT_EQ(controller->callElapsedMs(), 0);
}

TEST_F(CallRoomControlTest, TheMicrophoneIsCheckedAfterPublishingAndAgain2500MsLater) {
  agentCall();
  // Picks the detail texts of the microphone stage out of the diagnostics and ignores other
  // stages, so their number does not affect the counts below.
  auto checks = [&] {
    std::vector<std::string> out;
    for (const Json& p : link.of("call:client_diag"))
      if (p["payload"]["stage"] == "mic_track_state") out.push_back(p["payload"]["detail"].get<std::string>());
    return out;
  };
  // Follows from the scripted publication: one entry, TR_1, with micOn true and so muted=false.
  // The list comparison also proves that there is no second check yet.
  EXPECT_EQ(checks(), std::vector<std::string>{"after_publish pubs=1 muted=false hasTrack=true sid=TR_1"});
  clock.advance(CallController::kMicCheckMs);
  EXPECT_EQ(checks().size(), 2u);
  EXPECT_EQ(checks().back(), "after_2500ms pubs=1 muted=false hasTrack=true sid=TR_1");
}

}  // namespace
