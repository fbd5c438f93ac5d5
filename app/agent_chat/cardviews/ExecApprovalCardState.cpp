/*
 * Runs an approval card from countdown to decision to outcome. A press passes the gate in
 * confirmAndSubmit, may ask for confirmation, and goes to the chat through submitDecision;
 * answerSettled later reports whether the answer was taken. Two things mark a decision as under
 * way: the local submitting_ flag and the host's pending list, with lastPending_ remembering the
 * last seen value of that list. An attached resolution or execution status overrides both and
 * stops the countdown. buildView derives everything shown from these fields, so each change
 * outside setCard must end in rebuild.
 */
#include "agent_chat/cardviews/ExecApprovalCardState.h"

#include "agent_chat/cardviews/CardViewRules.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QVariantList>
#include <cmath>

namespace nolu {
namespace {

using M = QVariantMap;

// A card without approval data yields a shared empty one, so callers need no null check. It is
// static because the function returns a reference.
const ExecApprovalCard& approvalOf(const ChatMessageCard& card) {
  static const ExecApprovalCard none;
  const auto* a = card.as<ExecApprovalCard>();
  return a ? *a : none;
}

// What restarts the countdown: anything but the decision commands.
bool approvalCardsDiffer(const ChatMessageCard& a, const ChatMessageCard& b) {
  const ExecApprovalCard& x = approvalOf(a);
  const ExecApprovalCard& y = approvalOf(b);
  // A slot that holds anything but an object counts as empty, so a missing slot and a null one
  // compare equal.
  const auto slot = [](const ChatMessageCard& c, const char* key) {
    const Json& v = jsonField(c.data, key);
    return v.is_object() ? v : Json();
  };
  return x.approval_id != y.approval_id || x.approval_slug != y.approval_slug ||
         x.approval_command_id != y.approval_command_id || x.command != y.command || x.host != y.host ||
         x.node_id != y.node_id || x.cwd != y.cwd || x.warning_text != y.warning_text ||
         x.expires_in_seconds != y.expires_in_seconds || x.expires_at_ms != y.expires_at_ms ||
         x.allowed_decisions != y.allowed_decisions || slot(a, "resolutionStatus") != slot(b, "resolutionStatus") ||
         slot(a, "executionStatus") != slot(b, "executionStatus");
}

// Rounds up, so the count reaches 0 only once the deadline has come: 1 ms gives 1, 1001 ms gives
// 2, and -500 ms gives 0.
qint64 approvalCeilSeconds(qint64 ms) { return qint64(std::ceil(double(ms) / 1000.0)); }

M approvalLine(const QString& text, const char* style) {
  return M{{QStringLiteral("text"), text}, {QStringLiteral("style"), QString::fromLatin1(style)}};
}

}  // namespace

ExecApprovalCardState::ExecApprovalCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine,
                                             QObject* parent)
    : ChatCardState(host, std::move(messageId), std::move(card), mine, parent) {
  // The base constructor has already built a view with its own buildView. The fields must be set
  // first, then rebuild replaces that view with the approval's.
  lastPending_ = pending();
  restartCountdown();
  rebuild();
}

ExecApprovalCardState::~ExecApprovalCardState() = default;

bool ExecApprovalCardState::pending() const { return host_.isApprovalPending(approvalOf(card_).approval_id); }

bool ExecApprovalCardState::hasOutcome() const {
  return attachedExecStatus(card_, "resolutionStatus") || attachedExecStatus(card_, "executionStatus");
}

bool ExecApprovalCardState::isExpired() const {
  // A resolution that says expired or unavailable wins over the clock and over an execution
  // status.
  if (const auto resolution = attachedExecStatus(card_, "resolutionStatus")) {
    if (resolution->status == QLatin1String("approval-expired") ||
        resolution->status == QLatin1String("approval-unavailable"))
      return true;
  }
  // Any other outcome means the approval was dealt with, so a countdown at 0 no longer matters.
  if (hasOutcome()) return false;
  // A card without a time limit has no remaining_ and falls back to 1, so it does not expire.
  return remaining_.value_or(1) < 1;
}

// An absolute deadline wins over the relative number. With a deadline at 10500 ms and the clock at
// 8000 ms, 2500 ms are left and the result is 3. A deadline in the past gives 0, while the
// relative number is returned as it came, even if negative.
std::optional<qint64> ExecApprovalCardState::remainingNow() const {
  const ExecApprovalCard& a = approvalOf(card_);
  if (!a.expires_at_ms) return a.expires_in_seconds;
  return std::max<qint64>(0, approvalCeilSeconds(*a.expires_at_ms - host_.clock.nowMs()));
}

void ExecApprovalCardState::restartCountdown() {
  // The old timer goes first, so two timers can't both count the same card down.
  cancelTimer(countdown_);
  errorText_.clear();
  // A state made anew for an approval already answered in this chat starts as submitting, unless
  // an outcome is attached.
  submitting_ = pending();
  if (hasOutcome()) submitting_ = false;
  remaining_ = remainingNow();
  // A timer runs only while there is something to wait for. With an outcome attached the number
  // stays where it is.
  if (!hasOutcome() && remaining_ && *remaining_ > 0) {
    countdown_ = host_.clock.createTimer();
    connect(countdown_.get(), &Timer::timeout, this, &ExecApprovalCardState::tick);
    countdown_->start(1000);
    return;
  }
  // Only a negative relative number gets here below zero; it is shown as 0 and counts as expired.
  if (remaining_ && *remaining_ < 0) remaining_ = 0;
}

void ExecApprovalCardState::tick() {
  const ExecApprovalCard& a = approvalOf(card_);
  // With a deadline the rest is read from the clock again, so late or missed ticks don't add up.
  // Without one each tick takes off a second: 5 becomes 4.
  const qint64 next =
      a.expires_at_ms ? approvalCeilSeconds(*a.expires_at_ms - host_.clock.nowMs()) : remaining_.value_or(0) - 1;
  if (next > 0) {
    remaining_ = next;
  } else {
    remaining_ = 0;
    // The local flag ends with the time limit; buildView still shows submitting while the host
    // lists the approval as pending.
    submitting_ = false;
    cancelTimer(countdown_);
  }
  rebuild();
}

void ExecApprovalCardState::cardChanged(const ChatMessageCard& previous) {
  // Restarting clears the error text and puts a purely relative countdown back to its full number,
  // so it happens only for a real difference. An outcome slot being filled is one, and that is
  // what stops the timer. setCard rebuilds afterwards.
  if (approvalCardsDiffer(previous, card_)) {
    lastPending_ = pending();
    restartCountdown();
    return;
  }
  approvalsChanged();
}

void ExecApprovalCardState::approvalsChanged() {
  const bool now = pending();
  // This is called for every card whenever any approval changes, so only a change of this card's
  // own pending value may act. Without the check, a card whose decision was just sent but not yet
  // listed as pending would lose its submitting_ flag.
  if (now == lastPending_) return;
  lastPending_ = now;
  submitting_ = now;
  if (now) errorText_.clear();
  rebuild();
}

void ExecApprovalCardState::press(const QString& decision) {
  const LivenessGuard alive = alive_.guard();
  // The lambda captures nothing and takes its values as parameters, because a coroutine copies
  // parameters into its frame while captures would die with the lambda object.
  auto run = [](ExecApprovalCardState* self, LivenessGuard guard, QString d) -> QCoro::Task<> {
    auto task = self->confirmAndSubmit(d);
    co_await std::move(task);
    Q_UNUSED(guard);
  };
  run(this, alive, decision);
}

QCoro::Task<> ExecApprovalCardState::confirmAndSubmit(QString decision) {
  // Drops a press while a decision is under way or after the time has run out.
  if (submitting_ || pending() || isExpired()) co_return;
  const bool deny = decision == QLatin1String("deny");
  // Denying and allowing for good need a confirmation; other decisions go out at once. Only the
  // denial is presented as destructive.
  if (deny || decision == QLatin1String("allow-always")) {
    const LivenessGuard alive = alive_.guard();
    const QString title = deny ? i18n("chat_message_card_exec_approval_confirm_deny_title")
                               : i18n("chat_message_card_exec_approval_confirm_allow_always_title");
    const QString message = deny ? i18n("chat_message_card_exec_approval_confirm_deny_message")
                                 : i18n("chat_message_card_exec_approval_confirm_allow_always_message");
    auto asking = host_.confirm(title, message, i18n("chat_message_card_exec_approval_confirm_continue"),
                                i18n("chat_message_card_exec_approval_confirm_cancel"), deny);
    const bool confirmed = co_await std::move(asking);
    // The card may have been deleted while the question was open, so the guard is tested before
    // any member is read.
    if (!alive || !confirmed) co_return;
    // Another press may have gone out while the question was open.
    if (submitting_ || pending() || isExpired()) co_return;
  }
  auto submit = submitDecision(decision);
  co_await std::move(submit);
}

QCoro::Task<> ExecApprovalCardState::submitDecision(QString decision) {
  // Set before the first suspension, so a second press stops at the gate in confirmAndSubmit.
  submitting_ = true;
  errorText_.clear();
  rebuild();
  const LivenessGuard alive = alive_.guard();
  auto task = runAction(decision);
  const ChatMessageCardActionResult result = co_await std::move(task);
  // No member may be touched after the wait until the guard has been tested.
  if (!alive) co_return;
  switch (result.status) {
    case ChatMessageCardActionStatus::submitted:
      // submitting_ stays set here; the id lets answerSettled recognise the reply to this answer.
      answerId_ = result.answerId;
      break;
    case ChatMessageCardActionStatus::ignored:
      errorText_.clear();
      break;
    case ChatMessageCardActionStatus::failed:
      // Unlocks the buttons for another try and shows the chat's own message when it gave one.
      submitting_ = false;
      errorText_ = result.message.isEmpty() ? i18n("chat_message_card_exec_approval_submit_failed") : result.message;
      break;
  }
  // Takes over the host's current value, so approvalsChanged reacts only to a later change, such
  // as the approval leaving the pending list.
  lastPending_ = pending();
  rebuild();
}

void ExecApprovalCardState::answerSettled(const QString& answerId, bool accepted) {
  // Reports reach every card, so one for another card's answer, or one that comes after this
  // answer was settled, stops here.
  if (answerId.isEmpty() || answerId != answerId_) return;
  answerId_.clear();
  // An accepted answer is still waiting for its outcome, so the card goes on showing submitting.
  if (accepted) return;
  // The decision never reached the agent: it may be given again.
  submitting_ = false;
  lastPending_ = pending();
  errorText_ = i18n("chat_message_card_exec_approval_submit_failed");
  rebuild();
}

QVariantMap ExecApprovalCardState::buildView() const {
  const ExecApprovalCard& a = approvalOf(card_);
  const auto resolution = attachedExecStatus(card_, "resolutionStatus");
  const auto execution = attachedExecStatus(card_, "executionStatus");
  const bool outcome = resolution || execution;
  const bool expired = isExpired();
  // An outcome hides the submitting state even if the host still lists the approval as pending.
  const bool submittingShown = !outcome && (submitting_ || pending());
  const bool disabled = !actionable() || submittingShown || expired;

  M chip;
  // The order decides which chip wins. A resolution with status "approval-expired" is both expired
  // and an outcome, and gets the expired chip. A card still open for a decision gets an empty map.
  if (submittingShown) {
    chip = M{{QStringLiteral("text"), i18n("chat_message_card_exec_approval_submitting")},
             {QStringLiteral("tone"), QStringLiteral("running")}};
  } else if (expired) {
    chip = M{{QStringLiteral("text"), i18n("chat_message_card_exec_approval_expired")},
             {QStringLiteral("tone"), QStringLiteral("error")}};
  } else if (outcome) {
    // When both are attached the execution status is shown, as it tells what came of the decision.
    const ExecStatusCard& s = execution ? *execution : *resolution;
    chip = M{{QStringLiteral("text"), execStatusLabel(s.status)},
             {QStringLiteral("tone"), execApprovalStatusTone(s.status)}};
  }

  QVariantList chips;
  auto addChip = [&](const char* key, const QString& value) {
    chips.append(M{{QStringLiteral("label"), i18n(key)},
                   {QStringLiteral("separator"), QStringLiteral(": ")},
                   {QStringLiteral("value"), value}});
  };
  addChip(textKey("chat_message_card_exec_approval_host"), a.host);
  if (!a.node_id.isEmpty()) addChip(textKey("chat_message_card_exec_approval_node"), a.node_id);
  if (!a.cwd.isEmpty()) addChip(textKey("chat_message_card_exec_approval_cwd"), a.cwd);
  // At zero the chip reads "0s"; a card without a time limit has no such chip.
  if (remaining_)
    addChip(textKey("chat_message_card_exec_approval_expires_in"), QString::number(*remaining_) + QLatin1Char('s'));

  QVariantList buttons;
  for (const QString& d : a.allowed_decisions) {
    const auto label = execDecisionButtonLabel(d);
    // A decision that can't be labelled gets no button, while the others keep their order.
    if (!label) continue;
    // Only the plain and the one-time grant are filled and can show the spinner; "allow-always"
    // and rule decisions are not.
    const bool grant = d == QLatin1String("allow") || d == QLatin1String("allow-once");
    buttons.append(M{{QStringLiteral("decision"), d},
                     {QStringLiteral("label"), *label},
                     {QStringLiteral("key"), execDecisionButtonKey(d)},
                     {QStringLiteral("filled"), grant},
                     {QStringLiteral("danger"), d == QLatin1String("deny")},
                     {QStringLiteral("spinner"), grant && submittingShown},
                     {QStringLiteral("enabled"), !disabled}});
  }

  // Stays an empty map without a resolution. Otherwise its lines keep a fixed order and empty
  // fields leave no line.
  M resolutionPanel;
  if (resolution) {
    QVariantList lines;
    const QString decision = execDecisionLabel(resolution->decision);
    if (!decision.isEmpty()) lines.append(approvalLine(decision, "strong"));
    if (!resolution->resolved_by_id.isEmpty())
      lines.append(approvalLine(
          i18n("chat_message_card_exec_status_resolved_by") + QStringLiteral(": ") + resolution->resolved_by_id,
          "body"));
    if (!resolution->summary.isEmpty()) lines.append(approvalLine(resolution->summary, "body"));
    if (!resolution->warning_text.isEmpty()) lines.append(approvalLine(resolution->warning_text, "warning"));
    if (!resolution->command.isEmpty())
      lines.append(approvalLine(
          i18n("chat_message_card_exec_status_command") + QStringLiteral(": ") + resolution->command, "body"));
    if (!resolution->detail_text.isEmpty()) lines.append(approvalLine(resolution->detail_text, "detail"));
    resolutionPanel = M{{QStringLiteral("tone"), execApprovalStatusTone(resolution->status)},
                        {QStringLiteral("title"), i18n("chat_message_card_exec_approval_result")},
                        {QStringLiteral("lines"), lines}};
  }
  M executionPanel;
  if (execution) {
    QVariantList lines;
    if (!execution->summary.isEmpty()) lines.append(approvalLine(execution->summary, "body"));
    if (!execution->detail_text.isEmpty()) lines.append(approvalLine(execution->detail_text, "detail"));
    executionPanel = M{{QStringLiteral("tone"), execApprovalStatusTone(execution->status)},
                       {QStringLiteral("title"), i18n("chat_message_card_exec_status_label")},
                       {QStringLiteral("lines"), lines}};
  }

  // The same keys are present whatever the state, with empty maps and strings for what doesn't
  // apply. The buttons are listed even after an outcome, and showDecisions tells whether they
  // belong on screen. The expired hint is left out once an outcome is attached, since the
  // resolution panel then tells the result.
  return M{{QStringLiteral("title"), i18n("chat_message_card_exec_approval_label")},
           {QStringLiteral("hint"), i18n("chat_message_card_exec_approval_hint")},
           {QStringLiteral("chip"), chip},
           {QStringLiteral("warning"), a.warning_text},
           {QStringLiteral("commandCaption"), i18n("chat_message_card_exec_approval_command")},
           {QStringLiteral("command"), a.command},
           {QStringLiteral("chips"), chips},
           {QStringLiteral("showDecisions"), !outcome && !expired},
           {QStringLiteral("recommendedCaption"), i18n("chat_message_card_exec_approval_recommended")},
           {QStringLiteral("buttons"), buttons},
           {QStringLiteral("error"), errorText_},
           {QStringLiteral("resolution"), resolutionPanel},
           {QStringLiteral("expiredHint"),
            expired && !outcome ? i18n("chat_message_card_exec_approval_expired_hint") : QString()},
           {QStringLiteral("execution"), executionPanel},
           {QStringLiteral("submitting"), submittingShown}};
}

}  // namespace nolu
