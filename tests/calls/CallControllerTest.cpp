// The call controller's state machine: records, inbound call packets,
// commands and their timers, on the manual clock with a scripted room.
#include "CallFixture.h"

using namespace nolu;
using namespace nolu::test;

namespace {

using CallControllerTest = CallControllerFixture;

TEST(CallSessionTest, CopiesKeepWhatTheyAreNotGivenAndClearingThePhaseWins) {
  const CallSession started = CallSession::selfStartedAiCall("a1", "Echo");
  EXPECT_EQ(started.connectingPhase(), ConnectingPhase::launching);
  EXPECT_EQ(started.delegationMode(), DelegationMode::aiDelegated);
  EXPECT_TRUE(started.isSelfStartedAiCall());
  EXPECT_TRUE(started.callerId().isEmpty());

  // Asks for a new phase and for no phase at once; the clear flag wins. Such a flag is needed
  // because a field left out means "keep the old value" and so can't also mean "remove it".
  const CallSession cleared = started.copyWith(
      {.state = CallState::aiDelegated, .connectingPhase = ConnectingPhase::waiting, .clearConnectingPhase = true});
  EXPECT_FALSE(cleared.connectingPhase().has_value());
  EXPECT_EQ(cleared.aiAgentId(), QStringLiteral("a1"));  // not given: kept
  // Copies share a serial while calls made separately differ, as the standby call below shows. It
  // marks the same call even where the call id can't.
  EXPECT_EQ(cleared.serial(), started.serial());         // the same call

  // A watched AI-handled call: no caller, mode 1, not self-started.
  const CallSession watched = CallSession::standby({"c7", "Visitor"});
  EXPECT_EQ(watched.state(), CallState::aiDelegated);
  EXPECT_TRUE(watched.callerId().isEmpty());
  EXPECT_EQ(watched.callMode(), 1);
  EXPECT_FALSE(watched.isSelfStartedAiCall());
  EXPECT_NE(watched.serial(), started.serial());
}

TEST_F(CallControllerTest, ARingIsReadLenientlyAndAWronglyTypedNumberHasNoEffect) {
  struct Case {
    const char* name;
    Json payload;
    bool rings;
    QString callerId;
    QString peerName;
    int callMode;
  };
  // A missing or null caller reads as "0", a missing name as empty and a missing mode as 1.
  // Numbers given as ids become text (7 gives "7") and a fractional mode is cut, so 2.9 gives 2. A
  // mode sent as the text "2" is not converted: the whole ring is dropped.
  const Case cases[] = {
      {"bare", Json::object(), true, "0", "", 1},
      {"numbers read as text",
       {{"call_id", 42}, {"caller_id", 7}, {"caller_name", "Lin"}, {"call_mode", 2.9}},
       true,
       "7",
       "Lin",
       2},
      {"null caller", {{"call_id", "c1"}, {"caller_id", nullptr}}, true, "0", "", 1},
      {"mode as text", {{"call_id", "c1"}, {"call_mode", "2"}}, false, "", "", 0},
  };
  for (const Case& c : cases) {
    // An ended call remains current until kClearEndedMs has passed. Without both lines the call of
    // the row before would still be there, and the last row, which expects no call, would fail.
    controller->endCall();
    clock.advance(CallController::kClearEndedMs);
    packet("call:ring", c.payload);
    ASSERT_EQ(controller->hasCurrentCall(), c.rings) << c.name;
    // There is no call to look at, so the row's remaining values are fillers and currentCall()
    // must not be dereferenced.
    if (!c.rings) continue;
    EXPECT_EQ(state(), CallState::ringing) << c.name;
    EXPECT_EQ(controller->currentCall()->callerId(), c.callerId) << c.name;
    EXPECT_EQ(controller->currentCall()->peerName(), c.peerName) << c.name;
    EXPECT_EQ(controller->currentCall()->callMode(), c.callMode) << c.name;
  }
  // Three of the four rows ring, and the dropped one must not open the call screen.
  EXPECT_EQ(screens.shown, 3);
}

TEST_F(CallControllerTest, WithTheVoiceFlagOffCallPacketsAreIgnored) {
  // A flag that is absent counts as off.
  flags.remove("voice_call");
  ring();
  EXPECT_FALSE(controller->hasCurrentCall());
  EXPECT_EQ(screens.shown, 0);
}

// Before the mend a ring during a call replaced the call and left its room
// running; now the new caller is told the user is busy.
TEST_F(CallControllerTest, ARingDuringACallIsAnsweredBusyAndTheCallGoesOn) {
  agentCall();
  ASSERT_EQ(state(), CallState::aiDelegated);
  ring("c2");
  EXPECT_EQ(state(), CallState::aiDelegated);
  EXPECT_EQ(controller->currentCall()->callId(), QStringLiteral("c1"));
  // The refusal names the new call, c2. Sending c1 here would reject the call in progress.
  ASSERT_EQ(link.of("call:reject").size(), 1u);
  EXPECT_EQ(link.of("call:reject")[0]["payload"], (Json{{"call_id", "c2"}, {"reason", "busy"}}));
  EXPECT_FALSE(rooms.traces.back()->left);
  EXPECT_EQ(screens.shown, 0);

  // The same call ringing twice changes nothing.
  controller->endCall();
  clock.advance(CallController::kClearEndedMs);
  ring("c3");
  ring("c3");
  EXPECT_EQ(screens.shown, 1);
  // Still the one refusal from c2: a repeat of the current call's own ring is recognised by its id
  // and not taken for a second caller.
  EXPECT_EQ(link.of("call:reject").size(), 1u);
}

TEST_F(CallControllerTest, AnAnswerGoesOutOnlyForARingingCallAndOnlyWhenItCanLeave) {
  run(controller->answer(sender()));  // nothing rings
  EXPECT_TRUE(link.commandKinds().empty());

  ring();
  // With the link down the command can't be sent, and the state moves on only after a successful
  // send. The user can therefore answer again, as the next step does.
  link.up = false;
  run(controller->answer(sender()));
  EXPECT_EQ(state(), CallState::ringing);  // the answer did not leave: still ringing
  EXPECT_EQ(toastTexts(), QStringList{"call_not_sent_offline"});

  link.up = true;
  run(controller->answer(sender()));
  EXPECT_EQ(state(), CallState::connecting);
  EXPECT_EQ(link.of("call:answer")[0], (Json{{"cmd", "call:answer"}, {"payload", {{"call_id", "c1"}}}}));
  // The room's token and address arrive with call:peer_answered, so there is nothing to join
  // before that packet.
  EXPECT_TRUE(rooms.created.empty());  // the answer joins no room by itself

  packet("call:peer_answered", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_EQ(state(), CallState::active);
  EXPECT_EQ(controller->currentCall()->delegationMode(), DelegationMode::human);
  ASSERT_NE(rooms.last(), nullptr);
  // The whole list is compared: the microphone is switched exactly once, and to on.
  EXPECT_EQ(rooms.last()->micCalls, std::vector<bool>{true});  // a person speaks: published
  EXPECT_FALSE(controller->isMuted());
}

TEST_F(CallControllerTest, APeerAnsweredByAnAgentLeavesTheMicrophoneOffAndTheLoudspeakerOn) {
  ring();
  controller->answerWithAi("a1", "Echo", sender());
  EXPECT_EQ(link.of("call:answer_with_ai")[0]["payload"], (Json{{"call_id", "c1"}, {"agent_id", "a1"}}));
  EXPECT_EQ(state(), CallState::connecting);
  // The packet's mode decides the outcome. Without one, as in the test above, the call becomes
  // active with the microphone on; with "ai_delegated" the agent speaks, so the microphone is set
  // to off and the call counts as muted.
  packet("call:peer_answered",
         {{"call_id", "c1"}, {"mode", "ai_delegated"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_EQ(state(), CallState::aiDelegated);
  EXPECT_TRUE(controller->isMuted());
  EXPECT_EQ(rooms.last()->micCalls, std::vector<bool>{false});
  EXPECT_TRUE(controller->isSpeakerOn());
  EXPECT_EQ(link.of("call:client_diag").back()["payload"]["stage"], "mic_publish_skipped_ai_delegated");
  // The mode is derived, not sent: an AI-delegated call reads as listening while muted and as
  // joined while unmuted.
  EXPECT_EQ(controller->currentCallMode(), CallMode::listening);
  // No second microphone check was armed.
  const auto checks = link.of("call:client_diag");
  clock.advance(CallController::kMicCheckMs);
  EXPECT_EQ(link.of("call:client_diag").size(), checks.size());
}

// Before the mend an acknowledgement joined a room for any call, or none.
TEST_F(CallControllerTest, AnInviteAckConnectsOnlyForTheCallWaitingForIt) {
  packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_TRUE(rooms.created.empty());  // no call at all

  // A call started here has no call id until the server acknowledges it, so the first
  // acknowledgement with an id supplies it.
  run(controller->startDirectAiCall("a1", "Echo", sender()));
  packet("call:invite_ack", {{"call_id", ""}, {"room_token", "t"}});  // no call id: only logged
  EXPECT_TRUE(controller->currentCall()->callId().isEmpty());
  // The id is taken even though the token is empty. The call then waits in the `waiting` phase,
  // and a later acknowledgement with a token can still connect it.
  packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", ""}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_EQ(controller->currentCall()->callId(), QStringLiteral("c1"));
  EXPECT_EQ(controller->currentCall()->connectingPhase(), ConnectingPhase::waiting);
  EXPECT_TRUE(rooms.created.empty());  // no token: no connect

  // Now that the call is known as c1, an acknowledgement must match that id; c9 would otherwise
  // put the user into a stranger's room.
  packet("call:invite_ack", {{"call_id", "c9"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_TRUE(rooms.created.empty());  // another call's
  packet("call:invite_ack", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  ASSERT_EQ(rooms.created.size(), 1u);
  EXPECT_EQ(rooms.last()->token, QStringLiteral("t"));
}

TEST_F(CallControllerTest, TheInviteWatchdogEndsAnUnacknowledgedAgentCallAfter45Seconds) {
  run(controller->startVoiceBrain("a1", "Echo", "s1", sender()));
  EXPECT_EQ(link.of("call:voice_brain")[0]["payload"], (Json{{"agent_id", "a1"}, {"session_id", "s1"}}));
  EXPECT_EQ(state(), CallState::connecting);
  // Stops one millisecond short and then takes the last step, which pins the limit itself: still
  // connecting at kInviteWatchdogMs - 1, ended at kInviteWatchdogMs.
  clock.advance(CallController::kInviteWatchdogMs - 1);
  EXPECT_EQ(state(), CallState::connecting);
  clock.advance(1);
  EXPECT_EQ(state(), CallState::ended);
  // This timeout ends the call without a message, unlike the listen timeout, which shows a toast.
  EXPECT_TRUE(toastTexts().isEmpty());

  // One acknowledged after 44 s keeps going.
  clock.advance(CallController::kClearEndedMs);
  run(controller->startDirectAiCall("a1", "Echo", sender()));
  clock.advance(44'000);
  // An acknowledgement with no room token is enough to stop the watchdog. The clock reaches 44 +
  // 10 = 54 seconds, past the 45-second limit, and the call is still connecting.
  packet("call:invite_ack", {{"call_id", "c2"}});
  clock.advance(10'000);
  EXPECT_EQ(state(), CallState::connecting);
}

TEST_F(CallControllerTest, AnAgentCallNeedsItsFlagAndALinkItsPacketCanLeaveBy) {
  flags.remove("voice_brain");
  run(controller->startVoiceBrain("a1", "Echo", "s1", sender()));
  EXPECT_FALSE(controller->hasCurrentCall());

  link.up = false;
  run(controller->startDirectAiCall("a1", "Echo", sender()));
  EXPECT_FALSE(controller->hasCurrentCall());  // before the mend: a call waiting for nothing
  // One toast for two refused starts: the missing flag is refused silently, and only the dead link
  // is reported.
  EXPECT_EQ(toastTexts(), QStringList{"call_not_sent_offline"});
}

// Before the mend a new agent call replaced the current one and left its
// room (and microphone) running.
TEST_F(CallControllerTest, StartingAnAgentCallDuringACallEndsTheEarlierOneFirst) {
  ring();
  run(controller->answer(sender()));
  packet("call:peer_answered", {{"call_id", "c1"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  ASSERT_TRUE(rooms.traces.back()->micOn);

  run(controller->startVoiceBrain("a1", "Echo", "s1", sender()));
  // The order matters as much as the content: the hang-up for c1 has to leave before the new call
  // is requested.
  EXPECT_EQ(link.commandKinds(), (std::vector<std::string>{"call:answer", "call:hangup", "call:voice_brain"}));
  EXPECT_EQ(link.of("call:hangup")[0]["payload"]["call_id"], "c1");
  // Still the room of c1, because the new call joins none before its acknowledgement.
  EXPECT_TRUE(rooms.traces.back()->left);
  EXPECT_FALSE(rooms.traces.back()->micOn);
  EXPECT_EQ(state(), CallState::connecting);
  EXPECT_TRUE(controller->currentCall()->isSelfStartedAiCall());
}

TEST_F(CallControllerTest, TheStateFamilyEndsOrMovesOnlyItsOwnCall) {
  struct Case {
    const char* name;
    Json payload;
    CallState after;
  };
  // A packet for another id changes nothing, whatever its state. For the own call, state 2 ends
  // it, and so does a reason, with no state or even beside state 1, which alone does nothing. The
  // mode "human_active" moves the call instead of ending it. A state sent as the text "3" is
  // ignored, not converted.
  const Case cases[] = {
      {"other call", {{"call_id", "c9"}, {"state", 3}}, CallState::aiDelegated},
      {"state 1 alone", {{"call_id", "c1"}, {"state", 1}}, CallState::aiDelegated},
      {"state 2", {{"call_id", "c1"}, {"state", 2}}, CallState::ended},
      {"no state, a reason", {{"call_id", "c1"}, {"reason", "timeout"}}, CallState::ended},
      {"answered elsewhere", {{"call_id", "c1"}, {"state", 1}, {"reason", "answered_elsewhere"}}, CallState::ended},
      {"human active", {{"call_id", "c1"}, {"mode", "human_active"}}, CallState::humanActive},
      {"state as text", {{"call_id", "c1"}, {"state", "3"}}, CallState::aiDelegated},
  };
  for (const Case& c : cases) {
    controller->endCall();
    clock.advance(CallController::kClearEndedMs);
    // Rebuilt for each row, since a row may have ended the call. Opening a delegated call puts it
    // straight into aiDelegated with no acknowledgement, which gives each row the same start.
    controller->applyDelegatedSnapshot({{{"call_id", "c1"}, {"session_id", "s1"}, {"peer_name", "Visitor"}}});
    controller->openDelegatedCall("s1", sender());
    ASSERT_EQ(state(), CallState::aiDelegated) << c.name;
    packet("call:state", c.payload);
    EXPECT_EQ(state(), c.after) << c.name;
  }
}

TEST_F(CallControllerTest, AnEndedCallIsClearedAfter500MsAndItsViewClosedButANewerCallStays) {
  ring();
  packet("call:state", {{"call_id", "c1"}, {"reason", "answered_elsewhere"}});
  EXPECT_EQ(state(), CallState::ended);
  // The ended call stays readable up to the last millisecond, so the screen can still show how it
  // ended; the next step removes it and closes the screen together.
  clock.advance(CallController::kClearEndedMs - 1);
  EXPECT_TRUE(controller->hasCurrentCall());
  clock.advance(1);
  EXPECT_FALSE(controller->hasCurrentCall());
  EXPECT_EQ(screens.closed, 1);

  // A call rung within the 500 ms is neither cleared nor closed.
  ring("c2");
  // Rejecting c2 starts its 500 ms. c3 rings at 100 ms, so c2's time runs out 400 ms into the next
  // advance, and by then the current call is c3. The clearing must notice that and leave both c3
  // and its screen alone.
  controller->reject(sender());
  clock.advance(100);
  ring("c3");
  clock.advance(CallController::kClearEndedMs);
  EXPECT_EQ(state(), CallState::ringing);
  EXPECT_EQ(controller->currentCall()->callId(), QStringLiteral("c3"));
  EXPECT_EQ(screens.closed, 1);
}

// Before the mend a hang-up while offline ended the call here only, and the
// other side was never told.
TEST_F(CallControllerTest, AHangUpThatCannotLeaveEndsHereTellsTheUserAndGoesOutOnceTheLinkIsBack) {
  agentCall();
  link.up = false;
  // The local side doesn't wait for the network: the call ends and the room is left at once, while
  // the unsent hang-up is kept for the next connection.
  controller->hangUp(sender());
  EXPECT_EQ(state(), CallState::ended);
  EXPECT_TRUE(rooms.traces.back()->left);
  EXPECT_EQ(toastTexts(), QStringList{"call_ended_offline"});
  EXPECT_TRUE(link.of("call:hangup").empty());

  link.comeBack();
  ASSERT_EQ(link.of("call:hangup").size(), 1u);
  EXPECT_EQ(link.of("call:hangup")[0]["payload"]["call_id"], "c1");
  // Checks that a sent hang-up is taken off the waiting list; otherwise each reconnection would
  // repeat it.
  link.comeBack();  // sent once
  EXPECT_EQ(link.of("call:hangup").size(), 1u);

  // Kept no longer than two minutes.
  clock.advance(CallController::kClearEndedMs);
  agentCall();
  link.up = false;
  controller->hangUp(sender());
  // One millisecond past the limit, the kept hang-up is dropped. The count of 1 below is the
  // hang-up from the first half of this test.
  clock.advance(CallController::kUnsentKeepMs + 1);
  link.comeBack();
  EXPECT_EQ(link.of("call:hangup").size(), 1u);
}

TEST_F(CallControllerTest, TakingOverAndHandingBackMoveTheMicrophoneOnlyWhenTheirPacketLeft) {
  agentCall();
  controller->switchMode(CallMode::listening, sender());  // muted in the room
  EXPECT_EQ(controller->currentCallMode(), CallMode::listening);

  // Taking over is a request to the server. If it can't be sent, opening the microphone anyway
  // would have the user talking over an agent that was never told to stop.
  link.up = false;
  controller->switchMode(CallMode::takeover, sender());
  EXPECT_EQ(state(), CallState::aiDelegated);
  EXPECT_TRUE(controller->isMuted());

  link.up = true;
  controller->switchMode(CallMode::takeover, sender());
  EXPECT_EQ(state(), CallState::humanActive);
  // `mixed` records that an agent call now has a person speaking, unlike an answered call, which
  // is `human` from the start.
  EXPECT_EQ(controller->currentCall()->delegationMode(), DelegationMode::mixed);
  EXPECT_FALSE(controller->isMuted());
  EXPECT_TRUE(rooms.last()->micOn);

  // Joined from taking over: handed back, and unmuted.
  controller->switchMode(CallMode::joined, sender());
  EXPECT_EQ(link.of("call:hand_back").size(), 1u);
  EXPECT_EQ(state(), CallState::aiDelegated);
  EXPECT_FALSE(controller->isMuted());
  EXPECT_EQ(controller->currentCallMode(), CallMode::joined);

  // Choosing the mode already in force must send nothing, so the total number of packets is
  // compared, not just one kind.
  const size_t sent = link.sent.size();
  controller->switchMode(CallMode::joined, sender());  // already joined
  EXPECT_EQ(link.sent.size(), sent);
}

TEST_F(CallControllerTest, ListeningLeavesAnotherCallAndTheWatchdogGivesUpAfter10Seconds) {
  // The snapshot makes session s5 known. listen() is given only a session, and the call id c5 is
  // found through this entry.
  controller->applyDelegatedSnapshot({{{"call_id", "c5"}, {"session_id", "s5"}, {"peer_name", "Visitor"}}});
  agentCall();
  controller->listen("s5", sender());
  // The first command comes from agentCall(). The earlier call is left, not hung up, before the
  // new one is requested, and the toast tells the user it went back to the agent.
  EXPECT_EQ(link.commandKinds(), (std::vector<std::string>{"call:direct_ai", "call:leave", "call:listen"}));
  EXPECT_EQ(link.of("call:leave")[0]["payload"]["call_id"], "c1");
  EXPECT_EQ(toastTexts(), QStringList{"call_switch_handed_back"});
  EXPECT_EQ(state(), CallState::connecting);
  EXPECT_EQ(controller->currentCall()->callId(), QStringLiteral("c5"));

  clock.advance(CallController::kListenWatchdogMs);
  // A failed listen removes the call at once, with no ended state in between. The delegated entry
  // stays, because only this user's attempt failed, and it can be tried again.
  EXPECT_FALSE(controller->hasCurrentCall());
  EXPECT_TRUE(toastTexts().contains("call_listen_failed"));
  EXPECT_TRUE(controller->hasDelegatedCall("s5"));
}

TEST_F(CallControllerTest, FromStandbyATakeoverListensFirstAndTakesOverOnceTheRoomIsJoined) {
  controller->applyDelegatedSnapshot({{{"call_id", "c5"}, {"session_id", "s5"}, {"peer_name", "Visitor"}}});
  // Standby means the call is open on screen without a room. No command is sent for it, as the
  // list checked below shows.
  controller->openDelegatedCall("s5", sender());
  EXPECT_TRUE(controller->isStandby());
  EXPECT_EQ(controller->currentCallMode(), CallMode::standby);

  controller->switchMode(CallMode::takeover, sender());
  // A takeover needs a room to speak in, and standby has none. So the call is listened to first,
  // and the wish to take over is held until the acknowledgement brings the room.
  EXPECT_EQ(link.commandKinds(), std::vector<std::string>{"call:listen"});
  EXPECT_EQ(state(), CallState::connecting);
  packet("call:listen_ack", {{"call_id", "c5"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  EXPECT_EQ(link.commandKinds(), (std::vector<std::string>{"call:listen", "call:takeover"}));
  EXPECT_EQ(state(), CallState::humanActive);
  EXPECT_FALSE(controller->isMuted());
  clock.advance(CallController::kListenWatchdogMs);  // cancelled by the acknowledgement
  EXPECT_EQ(state(), CallState::humanActive);
}

TEST_F(CallControllerTest, LeavingACallRemovesItAtOnceAndKeepsItsDelegatedEntry) {
  controller->applyDelegatedSnapshot({{{"call_id", "c5"}, {"session_id", "s5"}}});
  controller->listen("s5", sender());
  packet("call:listen_ack", {{"call_id", "c5"}, {"room_token", "t"}, {"room_url", "wss://m.example/?room=r"}});
  // Leaving isn't ending: the room is left and the call disappears without the 500 ms ended stage,
  // but the entry stays because the agent's call can go on without this user.
  controller->leaveCall(sender());
  EXPECT_FALSE(controller->hasCurrentCall());
  EXPECT_TRUE(rooms.traces.back()->left);
  EXPECT_TRUE(controller->hasDelegatedCall("s5"));
}

TEST_F(CallControllerTest, DelegatedCallsFollowTheirPacketsAndTheSnapshotReplacesThem) {
  packet("call:ai_delegated", {{"call_id", "c1"}, {"session_id", "s1"}, {"peer_name", "Visitor"}});
  packet("call:ai_delegated", {{"call_id", "c2"}, {"session_id", ""}});  // no session: ignored
  EXPECT_EQ(controller->delegatedCalls().size(), 1);
  // Entries are keyed by session id, not call id, which is why a packet with an empty session has
  // nowhere to go.
  EXPECT_EQ(controller->delegatedCalls().value("s1"), (DelegatedCall{"c1", "Visitor"}));

  // The snapshot replaces the whole map, so s1 goes. The row without a call id is skipped, and of
  // the two rows for s3 the later wins, leaving one entry: c5, "Later".
  controller->applyDelegatedSnapshot({{{"call_id", "c3"}, {"session_id", "s3"}},
                                      {{"call_id", ""}, {"session_id", "s4"}},
                                      {{"call_id", "c5"}, {"session_id", "s3"}, {"peer_name", "Later"}}});
  EXPECT_FALSE(controller->hasDelegatedCall("s1"));
  EXPECT_EQ(controller->delegatedCalls().size(), 1);
  EXPECT_EQ(controller->delegatedCalls().value("s3"), (DelegatedCall{"c5", "Later"}));

  controller->openDelegatedCall("s3", sender());
  // Does two things: drops the session's entry and, since c5 is the call now open, ends that call
  // too.
  packet("call:voice_status_end", {{"call_id", "c5"}, {"session_id", "s3"}});
  EXPECT_TRUE(controller->delegatedCalls().isEmpty());
  EXPECT_EQ(state(), CallState::ended);
  controller->applyDelegatedSnapshot({});
  EXPECT_TRUE(controller->delegatedCalls().isEmpty());
}

TEST_F(CallControllerTest, TheQueueMovesOnlyAQueuedCallAndItsExpiryEndsItWithAToast) {
  // Queue updates carry no call id, so they can apply only to the current call, and only if it is
  // queued. With no call at all this must not fail.
  packet("call:queue_update", {{"position", 3}});  // nothing queued: only logged
  ring();
  packet("call:queued", {{"call_id", "c1"}});
  EXPECT_EQ(state(), CallState::queued);
  // The queued packet gave no position, so the call starts at 1 until an update sets another.
  EXPECT_EQ(controller->currentCall()->queuePosition(), 1);
  packet("call:queue_update", {{"position", 2}});
  EXPECT_EQ(controller->currentCall()->queuePosition(), 2);
  packet("call:queue_expired", Json::object());
  EXPECT_EQ(state(), CallState::ended);
  EXPECT_EQ(toastTexts(), QStringList{"call_queue_expired"});
}

TEST_F(CallControllerTest, TheScreenStaysAwakeWhileACallGoesOn) {
  ring();
  controller->reject(sender());
  clock.advance(CallController::kClearEndedMs);
  // Comparing the whole list checks for one switch on and one switch off. The clock has passed the
  // clearing of the ended call, so a second release at that point would show up here.
  EXPECT_EQ(wakeLock.calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(controller->isWakelockOn());
}

}  // namespace
