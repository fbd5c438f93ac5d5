/*
 * Adapts the call controller, the call dialogs and the agent list to the values and actions the
 * call screens use. Changes flow in as signals and go out again as changed() or agentsChanged();
 * the getters keep no copy and compute their answer from the controller on each read. User actions
 * go the other way: they are passed to the controller, with the send callback where a packet may
 * have to leave, and then the dialogs are opened or closed to match.
 */
#include "calls/screens/CallView.h"

#include <QVariantMap>

namespace nolu {

// The controller, dialogs and agents are held by reference, not owned, and must outlive the view.
CallView::CallView(CallController& controller, CallDialogs& dialogs, CallAgents& agents,
                   Callback<bool(const Json&)> send, Callback<void()> openVoiceAgentCreation, QObject* parent)
    : QObject(parent),
      controller_(controller),
      dialogs_(dialogs),
      agents_(agents),
      send_(std::move(send)),
      openVoiceAgentCreation_(std::move(openVoiceAgentCreation)) {
  // Six controller signals feed one changed(), because a single change can affect several derived
  // values: the call mode alone alters the controls and the chip.
  for (auto signal :
       {&CallController::currentCallChanged, &CallController::minimizedChanged, &CallController::mutedChanged,
        &CallController::speakerOnChanged, &CallController::standbyChanged, &CallController::callModeChanged})
    QObject::connect(&controller_, signal, this, &CallView::changed);
  QObject::connect(&dialogs_, &CallDialogs::changed, this, &CallView::changed);
  QObject::connect(&agents_, &CallAgents::changed, this, &CallView::agentsChanged);
}

bool CallView::ringing() const {
  return controller_.currentCall() && controller_.currentCall()->state() == CallState::ringing;
}

QString CallView::peerName() const {
  return controller_.currentCall() ? controller_.currentCall()->peerName() : QString();
}

QString CallView::layout() const {
  // This check must stay first: the card test below dereferences the current call and relies on a
  // visible call being present. Minimized comes next, so a minimized agent call shows as the bar
  // and not the card.
  if (!controller_.isCallVisible()) return QStringLiteral("none");
  if (controller_.isMinimized()) return QStringLiteral("bar");
  return usesAiCallCard(*controller_.currentCall()) ? QStringLiteral("card") : QStringLiteral("full");
}

CallControls CallView::controls() const {
  // Spelled out because a default CallControls has hangUp set to true, and without a call there is
  // nothing to hang up.
  if (!controller_.currentCall()) return CallControls{false, false, false, false, false};
  return callControlsFor(*controller_.currentCall(), controller_.currentCallMode());
}

CallStatusChip CallView::chip() const {
  if (!controller_.currentCall()) return {};
  return callStatusChipFor(*controller_.currentCall(), controller_.currentCallMode());
}

QString CallView::statusKind() const {
  switch (chip().kind) {
    case CallStatusChip::Kind::none:
      return {};
    case CallStatusChip::Kind::standby:
      return QStringLiteral("standby");
    case CallStatusChip::Kind::listening:
      return QStringLiteral("listening");
    case CallStatusChip::Kind::joined:
      return QStringLiteral("joined");
    case CallStatusChip::Kind::takeover:
      return QStringLiteral("takeover");
    case CallStatusChip::Kind::aiAnswering:
      return QStringLiteral("aiAnswering");
  }
  return {};
}

QString CallView::lineKind() const {
  if (!controller_.currentCall()) return QStringLiteral("clock");
  // The elapsed time affects only the clock text, which is not used here, so 0 will do. The same
  // holds for the queue position and the connecting text.
  switch (callStatusLineFor(*controller_.currentCall(), 0).kind) {
    case CallStatusLine::Kind::queued:
      return QStringLiteral("queued");
    case CallStatusLine::Kind::connecting:
      return QStringLiteral("connecting");
    case CallStatusLine::Kind::clock:
      break;
  }
  return QStringLiteral("clock");
}

int CallView::queuePosition() const {
  return controller_.currentCall() ? callStatusLineFor(*controller_.currentCall(), 0).position : 1;
}

QString CallView::connectingTextKey() const {
  return controller_.currentCall() ? callStatusLineFor(*controller_.currentCall(), 0).textKey : QString();
}

QString CallView::clockText() const { return callClockText(controller_.callElapsedMs()); }

QVariantList CallView::voiceAgents() const {
  QVariantList out;
  for (const CallAgent& agent : agents_.agents()) {
    // Agents that cannot take a voice call are left out; the rest keep the order of the agent
    // list.
    if (!canTakeVoiceCall(agent.mediaCapability)) continue;
    out.append(QVariantMap{{QStringLiteral("id"), agent.id},
                           {QStringLiteral("name"), agent.name},
                           {QStringLiteral("introduction"), agent.introduction},
                           {QStringLiteral("avatarUrl"), agent.avatarUrl}});
  }
  return out;
}

void CallView::switchMode(int mode) {
  // The mode arrives as a plain int, so it is checked before the cast. The upper bound relies on
  // takeover being the highest CallMode value.
  if (mode < 0 || mode > int(CallMode::takeover)) return;
  controller_.switchMode(CallMode(mode), send_.function());
}

void CallView::dismissIncoming() {
  controller_.dismissIncoming();
  dialogs_.setIncomingShown(false);
}

void CallView::reject() {
  controller_.reject(send_.function());
  dialogs_.setIncomingShown(false);
}

void CallView::answer() {
  // The view and its guard are passed as parameters, not captured. A coroutine keeps its
  // parameters until it ends, while captures would be gone with the temporary lambda once the
  // first suspension returns.
  [](CallView* self, LivenessGuard alive) -> QCoro::Task<> {
    co_await self->controller_.answer(self->send_.function());
    // The view may have been destroyed while the answer was pending, so the guard is checked
    // before self is touched again.
    if (!alive) co_return;
    // The view stays while the call did not move on (it stopped ringing, or
    // the answer could not leave).
    const auto& call = self->controller_.currentCall();
    if (call && (call->state() == CallState::connecting || call->state() == CallState::active))
      self->dialogs_.setIncomingShown(false);
  }(this, alive_.guard());
}

void CallView::chooseAgentToAnswer() {
  dialogs_.setIncomingShown(false);
  // The picker opens without waiting for the new list. It shows the agents already known, and
  // agentsChanged() follows if the reload brings a difference.
  agents_.reload();
  dialogs_.setPickerShown(true);
}

void CallView::answerWithAgent(const QString& agentId, const QString& agentName) {
  // Closes at once, whatever comes of the answer, unlike answer(), which waits for the outcome.
  dialogs_.setPickerShown(false);
  controller_.answerWithAi(agentId, agentName, send_.function());
}

void CallView::closePicker() {
  dialogs_.setPickerShown(false);
  // Backing out returns to the incoming call only while it still rings; the caller may have given
  // up while the picker was open.
  if (ringing()) dialogs_.setIncomingShown(true);
}

void CallView::createVoiceAgent() {
  // Only the picker closes: the page under it stays.
  dialogs_.setPickerShown(false);
  openVoiceAgentCreation_();
}

}  // namespace nolu
