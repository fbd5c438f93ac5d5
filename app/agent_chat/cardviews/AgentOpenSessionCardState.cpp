/*
 * Runs the card on which the user names a folder for an agent's session: it holds the typed path,
 * sends it as a link and turns the state into the map a view draws. submit() checks the path and
 * submitPath() sends it. A sent path first lives in submittedLocally_ and localSubmittedPath_,
 * until cardChanged() finds the same path and a verdict in the card's own data, or answerSettled()
 * undoes it after a refusal. Unsent text is mirrored into the host's drafts by card instance id.
 */
#include "agent_chat/cardviews/AgentOpenSessionCardState.h"

#include "agent_chat/cards/AgentStatusText.h"
#include "agent_chat/cards/CardAnswers.h"
#include "agent_chat/cardviews/CardViewRules.h"
#include "core/i18n/Translations.h"

namespace nolu {

// A blank id is ignored, since otherwise cards without an instance id would share one draft.
void OpenSessionDrafts::setDraft(const QString& cardInstanceId, const QString& path) {
  const QString id = cardInstanceId.trimmed();
  if (id.isEmpty()) return;
  const QString p = path.trimmed();
  if (p.isEmpty())
    drafts_.remove(id);
  else
    drafts_.insert(id, p);
}

AgentOpenSessionCardState::AgentOpenSessionCardState(ChatCardHost& host, QString messageId, ChatMessageCard card,
                                                     bool mine, QObject* parent)
    : ChatCardState(host, std::move(messageId), std::move(card), mine, parent) {
  // A draft wins over the agent's initial_cwd only while the card carries no submitted path: with
  // draft "/srv/a" and initial_cwd "/home" the input starts at "/srv/a", but after a submit at
  // "/home".
  const QString draft = host_.drafts->draftOf(instanceId());
  path_ = submittedPath().isEmpty() && !draft.isEmpty() ? draft : data().initial_cwd;
  binding_ = host_.inputBinding(messageId_);
  binding_->registerKey(rootKey());
  rebuild();
}

AgentOpenSessionCardState::~AgentOpenSessionCardState() = default;

// Resetting binding_ makes a second call do nothing, and turns later focus and item reports into
// no-ops.
void AgentOpenSessionCardState::release() {
  if (!binding_) return;
  binding_->setFocused(false);
  binding_->unregister();
  binding_.reset();
}

const AgentOpenSessionCardData& AgentOpenSessionCardState::data() const {
  static const AgentOpenSessionCardData none;
  const auto* d = card_.as<AgentOpenSessionCardData>();
  return d ? *d : none;
}

QString AgentOpenSessionCardState::rootKey() const {
  return QStringLiteral("chat_agent_open_session_card_root:") + messageId_;
}

QString AgentOpenSessionCardState::inputKey() const {
  return QStringLiteral("chat_agent_open_session_card_input_target:") + messageId_;
}

QString AgentOpenSessionCardState::boundPath() const {
  const QString s = submittedPath();
  return s.isEmpty() ? localSubmittedPath_ : s;
}

// Used for paths that do not come from the input itself, so the signal tells the input to read the
// new text. editPath() skips the signal because the input already shows what was typed.
void AgentOpenSessionCardState::setPathText(const QString& text) {
  if (path_ != text) {
    path_ = text;
    Q_EMIT pathTextChanged();
  }
  saveDraft();
}

void AgentOpenSessionCardState::saveDraft() { host_.drafts->setDraft(instanceId(), path_); }

void AgentOpenSessionCardState::editPath(const QString& text) {
  if (path_ == text) return;
  path_ = text;
  saveDraft();
  if (!errorText_.isEmpty()) errorText_.clear();
  rebuild();
}

void AgentOpenSessionCardState::cardChanged(const ChatMessageCard& previous) {
  const auto* old = previous.as<AgentOpenSessionCardData>();
  const AgentOpenSessionCardData& now = data();
  // The local copy is dropped only when the card's data holds both the same path and a verdict;
  // with the path alone the card goes on showing it as pending.
  if (submittedLocally_ && submittedPath() == localSubmittedPath_ && attachedStatusCard(card_, "statusCard")) {
    submittedLocally_ = false;
    localSubmittedPath_.clear();
  }
  if (old && (old->summary_text != now.summary_text || old->detail_text != now.detail_text)) {
    submittedLocally_ = false;
    localSubmittedPath_.clear();
    reopened_ = true;
  }
  // A new initial_cwd fills only a blank input on a card with no bound path, so typed text is not
  // overwritten.
  if (old && old->initial_cwd != now.initial_cwd && path_.trimmed().isEmpty() && boundPath().isEmpty())
    setPathText(now.initial_cwd);
}

void AgentOpenSessionCardState::submit() {
  if (!actionable() || submitting_) return;
  const QString path = path_.trimmed();
  if (path.isEmpty()) {
    errorText_ = i18n("chat_message_card_agent_open_session_submit_invalid");
    rebuild();
    return;
  }
  const auto link = buildOpenSessionLink(path, instanceId());
  if (!std::holds_alternative<QString>(link)) {
    errorText_ = i18n("chat_message_card_agent_open_session_submit_invalid");
    rebuild();
    return;
  }
  submitPath(path, std::get<QString>(link));
}

QCoro::Task<> AgentOpenSessionCardState::submitPath(QString path, QString link) {
  submitting_ = true;
  errorText_.clear();
  reopened_ = false;
  rebuild();
  // The card may be destroyed while the action runs, so the guard is taken before the wait and
  // tested before any member is touched. The path and link are parameters by value because the
  // coroutine outlives submit().
  const LivenessGuard alive = alive_.guard();
  auto task = runAction(link);
  const ChatMessageCardActionResult result = co_await std::move(task);
  if (!alive) co_return;
  submitting_ = false;
  switch (result.status) {
    case ChatMessageCardActionStatus::failed:
      errorText_ =
          result.message.isEmpty() ? i18n("chat_message_card_agent_open_session_submit_failed") : result.message;
      break;
    case ChatMessageCardActionStatus::ignored:
      break;
    case ChatMessageCardActionStatus::submitted:
      host_.drafts->removeDraft(instanceId());
      localSubmittedPath_ = path;
      submittedLocally_ = true;
      answerId_ = result.answerId;
      break;
  }
  rebuild();
}

void AgentOpenSessionCardState::answerSettled(const QString& answerId, bool accepted) {
  if (answerId.isEmpty() || answerId != answerId_) return;
  answerId_.clear();
  // Once cardChanged() has dropped the local state, the card's own data decides and a late refusal
  // has nothing to undo.
  if (accepted || !submittedLocally_) return;
  // The link never reached the agent: the path comes back to be sent again.
  submittedLocally_ = false;
  localSubmittedPath_.clear();
  saveDraft();
  errorText_ = i18n("chat_message_card_agent_open_session_submit_failed");
  rebuild();
}

void AgentOpenSessionCardState::browse() {
  if (!host_.canBrowse(messageId_) || browsing_) return;
  browseNow();
}

QCoro::Task<> AgentOpenSessionCardState::browseNow() {
  browsing_ = true;
  errorText_.clear();
  rebuild();
  const LivenessGuard alive = alive_.guard();
  auto picking = host_.browseDirectory(messageId_);
  const std::optional<QString> picked = co_await std::move(picking);
  if (!alive) co_return;
  // A cancelled pick gives no value and so an empty path, which leaves the typed one in place.
  const QString path = picked.value_or(QString()).trimmed();
  if (!path.isEmpty()) setPathText(path);
  browsing_ = false;
  rebuild();
}

void AgentOpenSessionCardState::reportFocus(bool focused) {
  focused_ = focused;
  if (!binding_) return;
  const QString target = focused ? inputKey() : rootKey();
  // Only changes are passed on, and the target key goes before the focus flag, so the binding
  // knows the input by the time it is told of focus.
  if (target != reportedTarget_) {
    binding_->updateTargetKey(target);
    reportedTarget_ = target;
  }
  if (focused != reportedFocus_) {
    reportedFocus_ = focused;
    binding_->setFocused(focused);
  }
}

void AgentOpenSessionCardState::placeItem(const QString& layoutKey, QQuickItem* item) {
  if (binding_) binding_->placeItem(layoutKey, item);
}

void AgentOpenSessionCardState::removeItem(const QString& layoutKey) {
  if (binding_) binding_->removeItem(layoutKey);
}

QVariantMap AgentOpenSessionCardState::buildView() const {
  using M = QVariantMap;
  const AgentOpenSessionCardData& d = data();
  const QString bound = boundPath();
  // An attached verdict is hidden while a local submit is open, because it may judge an earlier
  // path.
  const auto result = submittedLocally_ ? std::nullopt : attachedStatusCard(card_, "statusCard");
  const bool resultNotSuccess = result && result->status.trimmed() != QLatin1String("success");
  const bool showPending = (submittedLocally_ || (!bound.isEmpty() && !result)) && !reopened_;
  // The input shows when nothing is bound, after a verdict other than success, or when reopened_
  // is set. With "/srv/a" bound and no verdict it is hidden and the card is pending; a "failed"
  // verdict brings it back and ends the pending line.
  const bool showInput = !bound.isEmpty() && !resultNotSuccess ? reopened_ : true;
  const bool interactive = showInput && !submitting_;
  const bool canBrowse = host_.canBrowse(messageId_);
  M resultFrame;
  if (result) {
    resultFrame = M{{QStringLiteral("title"), result->summary},
                    {QStringLiteral("detail"), result->detail_text},
                    {QStringLiteral("tone"), interactionToneName(outcomeToneOf(result->status))}};
  }
  return M{{QStringLiteral("label"), i18n("chat_message_card_agent_open_session_label")},
           {QStringLiteral("summary"), localizeAgentStatusText(d.summary_text)},
           {QStringLiteral("detail"), localizeAgentStatusText(d.detail_text)},
           {QStringLiteral("showInput"), showInput && actionable()},
           {QStringLiteral("inputHint"), i18n("chat_message_card_agent_open_session_input_hint")},
           {QStringLiteral("interactive"), interactive},
           {QStringLiteral("canBrowse"), canBrowse},
           {QStringLiteral("browseLabel"), i18n("chat_message_card_agent_open_session_browse")},
           {QStringLiteral("browsing"), browsing_},
           {QStringLiteral("submitLabel"), submitting_ ? i18n("chat_message_card_agent_open_session_submit_loading")
                                                       : i18n("chat_message_card_agent_open_session_submit")},
           {QStringLiteral("submitting"), submitting_},
           {QStringLiteral("error"), errorText_},
           {QStringLiteral("submitted"),
            !showInput ? i18n("chat_message_card_agent_open_session_submitted").arg(bound) : QString()},
           {QStringLiteral("pending"),
            showPending ? i18n("chat_message_card_agent_open_session_submit_loading") : QString()},
           {QStringLiteral("result"), resultFrame}};
}

}  // namespace nolu
