/*
 * Derives what the call screens show from a call record, the current call mode and the elapsed
 * time. The functions are pure: they keep nothing between calls and return text keys, not
 * translated texts, leaving the lookup to the view. Many of the rules turn on two questions:
 * whether the user started the call to an agent, and whether its state is aiDelegated or
 * humanActive.
 */
#include "calls/screens/CallScreenRules.h"

#include "core/i18n/Translations.h"

namespace nolu {
namespace {

bool aiHandled(CallState state) { return state == CallState::aiDelegated || state == CallState::humanActive; }

}  // namespace

CallControls callControlsFor(const CallSession& call, CallMode mode) {
  const CallState state = call.state();
  const bool queued = state == CallState::queued;
  const bool selfStarted = call.isSelfStartedAiCall();
  CallControls c;
  // Mute is offered where the user may be speaking. In an aiDelegated call the user did not start,
  // that means joined or takeover; in standby and listening the button is left out.
  c.mute = !queued && (selfStarted || !aiHandled(state) || mode == CallMode::joined || mode == CallMode::takeover);
  // Listening adds the speaker without mute, as there is sound to hear but no user speech: an
  // aiDelegated call in that mode gives mute false, speaker true. A queued call has neither and is
  // left with hangUp alone.
  c.speaker = !queued && (c.mute || mode == CallMode::listening);
  c.leave = !selfStarted && aiHandled(state);
  c.hangUp = true;
  c.modeSwitcher = !queued && !selfStarted && aiHandled(state);
  return c;
}

bool usesAiCallCard(const CallSession& call) {
  return call.isSelfStartedAiCall() && call.delegationMode() == DelegationMode::aiDelegated;
}

CallStatusChip callStatusChipFor(const CallSession& call, CallMode mode) {
  CallStatusChip chip;
  const QString suffix = call.aiAgentName() ? QStringLiteral(" · ") + *call.aiAgentName() : QString();
  const CallState state = call.state();
  // For these calls the mode decides the chip and the state no longer matters. Self-started calls
  // skip this block and get their chip from the state below.
  if (!call.isSelfStartedAiCall() && aiHandled(state)) {
    switch (mode) {
      case CallMode::standby:
        return {CallStatusChip::Kind::standby, QString::fromLatin1(textKey("call_standby_status")), suffix};
      case CallMode::listening:
        // The trailing true sets the hint, which the other chips leave off.
        return {CallStatusChip::Kind::listening, QString::fromLatin1(textKey("call_listening")), suffix, true};
      case CallMode::joined:
        return {CallStatusChip::Kind::joined, QString::fromLatin1(textKey("call_joined_status")), suffix};
      case CallMode::takeover:
        return {CallStatusChip::Kind::takeover, QString::fromLatin1(textKey("call_human_active")), {}};
    }
  }
  if (state == CallState::humanActive)
    return {CallStatusChip::Kind::takeover, QString::fromLatin1(textKey("call_human_active")), {}};
  if (state == CallState::aiDelegated)
    return {CallStatusChip::Kind::aiAnswering, QString::fromLatin1(textKey("call_ai_answering")), suffix};
  return chip;
}

QString callClockText(qint64 elapsedMs) {
  // A negative time is clamped to 0 and part seconds are dropped. 125,900 ms gives 125 seconds,
  // shown as 02:05; 6,000,000 ms gives 100:00.
  const qint64 seconds = std::max<qint64>(0, elapsedMs) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

CallStatusLine callStatusLineFor(const CallSession& call, qint64 elapsedMs) {
  CallStatusLine line;
  if (call.state() == CallState::queued) {
    line.kind = CallStatusLine::Kind::queued;
    // A queued call whose position is not yet known shows as first in line.
    line.position = call.queuePosition().value_or(1);
    return line;
  }
  if (call.state() == CallState::connecting) {
    line.kind = CallStatusLine::Kind::connecting;
    if (!call.connectingPhase()) {
      line.textKey = QString::fromLatin1(textKey("call_connecting"));
    } else if (*call.connectingPhase() == ConnectingPhase::launching) {
      line.textKey = QString::fromLatin1(textKey("call_connecting_launching"));
    } else {
      line.textKey = QString::fromLatin1(textKey("call_connecting_waiting"));
    }
    return line;
  }
  // Every state other than queued and connecting ends here, so ringing also yields the clock line.
  line.clock = callClockText(elapsedMs);
  return line;
}

bool canTakeVoiceCall(const QString& mediaCapability) {
  return mediaCapability == QLatin1String("voice") || mediaCapability == QLatin1String("multimodal");
}

}  // namespace nolu
