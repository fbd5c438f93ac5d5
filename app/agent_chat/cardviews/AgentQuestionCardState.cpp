/*
 * Runs the card on which an agent asks questions, answered by form, by quick reply, or by opening
 * a page and confirming. Typed texts in inputs_ and chip choices in selected_ are kept in step,
 * and each way of answering builds a reply link that goes through send(). A sent answer is held in
 * local_ and locallySubmitted_ until cardChanged() sees it confirmed in the card's data or
 * answerSettled() reports a refusal. isAnswered(), isInteractive() and isLocked() derive from this
 * state and the clock, and buildView() turns them into the map a view draws. A one-second timer
 * redraws the countdown while an unanswered card can still expire.
 */
#include "agent_chat/cardviews/AgentQuestionCardState.h"

#include "agent_chat/cards/CardAnswers.h"
#include "agent_chat/cardviews/CardViewRules.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"

#include <QCryptographicHash>
#include <QVariantList>

namespace nolu {
namespace {

using M = QVariantMap;

// What resets the card (the typed texts of questions that stay are kept):
// the submitted answer, the expiry, the verdict and the field keys do not.
bool questionCardsDiffer(const ChatMessageCard& a, const ChatMessageCard& b) {
  const auto* x = a.as<AgentQuestionCard>();
  const auto* y = b.as<AgentQuestionCard>();
  // Two cards that both lack a question record count as equal, since both pointers are null; if
  // just one lacks it they differ.
  if (!x || !y) return x != y;
  if (x->request_id != y->request_id || x->mode != y->mode || x->message != y->message || x->url != y->url ||
      x->open_url_label != y->open_url_label || x->footer_text != y->footer_text ||
      a.text("submitted_accept_text") != b.text("submitted_accept_text") ||
      a.text("submitted_cancel_text") != b.text("submitted_cancel_text") || x->questions.size() != y->questions.size())
    return true;
  // Questions are compared by position, so a mere reordering also counts as a change. The size
  // check above keeps the index valid in both lists.
  for (qsizetype i = 0; i < x->questions.size(); ++i) {
    const AgentQuestionItem& p = x->questions[i];
    const AgentQuestionItem& q = y->questions[i];
    if (p.index != q.index || p.header != q.header || p.prompt != q.prompt || p.multi_select != q.multi_select ||
        p.options != q.options)
      return true;
  }
  return false;
}

// A slot that is absent or no object becomes a null value, so that cardChanged() does not take a
// switch between such forms for an arriving verdict.
Json questionStatusSlot(const ChatMessageCard& c) {
  const Json& v = jsonField(c.data, "statusCard");
  return v.is_object() ? v : Json();
}

// The key depends on the question's index and the option's text, not on the option's place in the
// list, so it survives a reordering. Eight hex digits of the hash keep it short and plain ASCII
// whatever the option says.
QString questionChipKey(qint64 index, const QString& option) {
  const QByteArray hash = QCryptographicHash::hash(option.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
  return QStringLiteral("chat_message_card_agent_question_option_%1_").arg(index) + QString::fromLatin1(hash);
}

}  // namespace

// syncInputs() runs first so that each question has an entry in inputs_ and selected_ before the
// first view is built.
AgentQuestionCardState::AgentQuestionCardState(ChatCardHost& host, QString messageId, ChatMessageCard card, bool mine,
                                               QObject* parent)
    : ChatCardState(host, std::move(messageId), std::move(card), mine, parent) {
  syncInputs();
  binding_ = host_.inputBinding(messageId_);
  binding_->registerKey(rootKey());
  syncCountdown();
  rebuild();
}

AgentQuestionCardState::~AgentQuestionCardState() = default;

// The countdown is cancelled ahead of the binding check, so it stops even when no binding is left.
void AgentQuestionCardState::release() {
  cancelTimer(countdown_);
  if (!binding_) return;
  binding_->setFocused(false);
  binding_->unregister();
  binding_.reset();
}

// The shared empty record lets callers hold a reference and loop over no questions when the card
// is of another kind.
const AgentQuestionCard& AgentQuestionCardState::question() const {
  static const AgentQuestionCard none;
  const auto* q = card_.as<AgentQuestionCard>();
  return q ? *q : none;
}

QString AgentQuestionCardState::rootKey() const {
  return QStringLiteral("chat_agent_question_card_root:") + messageId_;
}

QString AgentQuestionCardState::inputKey(qint64 index) const {
  return QStringLiteral("chat_agent_question_input_target_%1:").arg(index) + messageId_;
}

QString AgentQuestionCardState::submittedText(const char* key) const { return card_.text(key); }

QStringList AgentQuestionCardState::submittedValuesOf(const AgentQuestionItem& item) const {
  // Submitted values are looked up by the trimmed field key, or by the question's index as text
  // when that is blank: without a field key, question 2 is read from "2".
  const QString key = item.field_key.trimmed().isEmpty() ? QString::number(item.index) : item.field_key.trimmed();
  const auto values = card_.data.find("submitted_values");
  QString value;
  if (values != card_.data.end() && values->is_object()) {
    const auto it = values->find(key.toStdString());
    if (it != values->end() && it->is_string()) value = QString::fromStdString(it->get<std::string>());
  }
  // Answered on this device, before the reply came back into the chat.
  if (value.isEmpty() && locallySubmitted_) value = inputs_.value(item.index);
  if (value.trimmed().isEmpty()) return {};
  // A single answer stays whole even with a comma in it, while a multiple one is cut at ", ", the
  // separator toggleOption() writes. "Red, Blue" gives one value for a single question and two for
  // a multiple one.
  if (!item.multi_select) return {value.trimmed()};
  QStringList parts;
  for (const QString& part : value.split(QStringLiteral(", "), Qt::SkipEmptyParts)) parts << part.trimmed();
  return parts;
}

QString AgentQuestionCardState::answerTextShown() const {
  const QString s = submittedText("submitted_answer");
  // The card's own text wins over the local one, so the display moves to what the chat recorded as
  // soon as it arrives. The accept and cancel texts follow the same rule.
  return !s.isEmpty() ? s : local_ ? local_->answer : QString();
}

QString AgentQuestionCardState::acceptTextShown() const {
  const QString s = submittedText("submitted_accept_text");
  return !s.isEmpty() ? s : local_ ? local_->acceptText : QString();
}

QString AgentQuestionCardState::cancelTextShown() const {
  const QString s = submittedText("submitted_cancel_text");
  return !s.isEmpty() ? s : local_ ? local_->cancelText : QString();
}

bool AgentQuestionCardState::isExpired() const {
  const qint64 at = question().expires_at;
  // An expiry below 1 means none. The expiry moment itself already counts as expired: with
  // expires_at 10000 the card is open at 9999 and expired at 10000, where remainingMs() reaches 0.
  return at >= 1 && host_.clock.nowMs() >= at;
}

qint64 AgentQuestionCardState::remainingMs() const {
  const qint64 at = question().expires_at;
  const qint64 left = at - host_.clock.nowMs();
  return at > 0 && left > 0 ? left : 0;
}

bool AgentQuestionCardState::isAnswered() const {
  return !answerTextShown().isEmpty() || !acceptTextShown().isEmpty() || !cancelTextShown().isEmpty();
}

// An answered card opens again only when a verdict other than "success" is attached and no newer
// local answer is waiting. Expiry plays no part here; isLocked() handles it.
bool AgentQuestionCardState::isInteractive() const {
  if (!isAnswered()) return true;
  const auto status = attachedStatusCard(card_, "statusCard");
  return !locallySubmitted_ && status && status->status != QLatin1String("success");
}

// Expiry locks only an unanswered card, so one reopened by a failed verdict can still be answered
// after its time.
bool AgentQuestionCardState::isLocked() const { return busy_ || (isExpired() && !isAnswered()); }

// ---------------------------------------------------------------- inputs

void AgentQuestionCardState::setInput(qint64 index, const QString& text) {
  // The signal pushes a text into the input field, so it is sent only for a real change.
  // setAnswerText() writes inputs_ directly, which keeps typing from being echoed back into the
  // field.
  if (inputs_.value(index) == text) return;
  inputs_[index] = text;
  Q_EMIT inputTextSet(index, text);
}

void AgentQuestionCardState::syncInputs() {
  QSet<qint64> indexes;
  for (const AgentQuestionItem& q : question().questions) indexes.insert(q.index);
  // erase() returns the next entry, so the iterator is advanced by hand only for entries that
  // stay. The choice and focus of a dropped question go with its text.
  for (auto it = inputs_.begin(); it != inputs_.end();) {
    if (indexes.contains(it.key())) {
      ++it;
      continue;
    }
    selected_.remove(it.key());
    focused_.remove(it.key());
    it = inputs_.erase(it);
  }
  for (qint64 index : indexes) {
    if (!inputs_.contains(index)) inputs_.insert(index, QString());
    if (!selected_.contains(index)) selected_.insert(index, {});
  }
  // A changed question makes the earlier submit meaningless. Clearing answerId_ also makes
  // answerSettled() ignore a late report about it.
  locallySubmitted_ = false;
  local_.reset();
  errorText_.clear();
  busy_ = false;
  answerId_.clear();
}

void AgentQuestionCardState::syncSelectionFromText(const AgentQuestionItem& q, const QString& text) {
  const QStringList options = normalizedQuestionOptions(q);
  const QString t = text.trimmed();
  QSet<QString> chosen;
  // For a multiple question each comma-separated part that equals an option is chosen: with
  // options Red and Blue, "Red, bl" marks only Red. A single question needs the whole trimmed text
  // to match.
  if (q.multi_select) {
    for (const QString& part : t.split(QLatin1Char(','))) {
      const QString p = part.trimmed();
      if (options.contains(p)) chosen.insert(p);
    }
  } else if (options.contains(t)) {
    chosen.insert(t);
  }
  selected_[q.index] = chosen;
}

void AgentQuestionCardState::setAnswerText(qint64 index, const QString& text) {
  for (const AgentQuestionItem& q : question().questions) {
    if (q.index != index) continue;
    inputs_[index] = text;
    syncSelectionFromText(q, text);
    rebuild();
    return;
  }
}

void AgentQuestionCardState::selectOption(qint64 index, const QString& option, bool selected) {
  if (!actionable() || isLocked() || !isInteractive()) return;
  // Choosing replaces both the text and the selection, and unselecting clears both, so a single
  // question never holds two options.
  setInput(index, selected ? option : QString());
  selected_[index] = selected ? QSet<QString>{option} : QSet<QString>{};
  rebuild();
}

void AgentQuestionCardState::toggleOption(qint64 index, const QString& option, bool selected) {
  if (!actionable() || isLocked() || !isInteractive()) return;
  for (const AgentQuestionItem& q : question().questions) {
    if (q.index != index) continue;
    QSet<QString>& set = selected_[index];
    if (selected)
      set.insert(option);
    else
      set.remove(option);
    // The text is rebuilt in the order of the question's options, not of the taps: with A, B and
    // C, tapping C and then A gives "A, C". Typed parts that are no option are lost here, so "A,
    // other" becomes "A, C" when C is added.
    QStringList ordered;
    for (const QString& o : normalizedQuestionOptions(q)) {
      if (set.contains(o) && !ordered.contains(o)) ordered.append(o);
    }
    setInput(index, ordered.join(QStringLiteral(", ")));
    rebuild();
    return;
  }
}

// ---------------------------------------------------------------- answers

void AgentQuestionCardState::submitForm() {
  if (!actionable() || isLocked()) return;
  QMap<qint64, QString> answers;
  // Unanswered questions go in as empty texts, which leaves it to questionFormReplyLink() to
  // accept or refuse the set.
  for (const AgentQuestionItem& q : question().questions) answers.insert(q.index, inputs_.value(q.index).trimmed());
  const auto link = questionFormReplyLink(question(), answers);
  if (const auto* refused = std::get_if<CardArgumentError>(&link)) {
    Q_UNUSED(refused);
    errorText_ = i18n("chat_message_card_agent_question_submit_invalid");
    rebuild();
    return;
  }
  send(std::get<QString>(link), LocalAnswer{questionLocalAnswerSummary(question(), answers), {}, {}});
}

void AgentQuestionCardState::submitQuickReply(const QString& option) {
  if (!actionable() || isLocked()) return;
  // The first question takes the option as its input too, so the card shows the same choice that
  // the reply carries.
  if (!question().questions.isEmpty()) selectOption(question().questions.first().index, option, true);
  const auto link = questionQuickReplyLink(question(), option);
  if (!std::holds_alternative<QString>(link)) {
    errorText_ = i18n("chat_message_card_agent_question_submit_invalid");
    rebuild();
    return;
  }
  send(std::get<QString>(link), LocalAnswer{option.trimmed(), {}, {}});
}

void AgentQuestionCardState::acceptViaUrl() {
  const auto link = questionAcceptReplyLink(question());
  if (!std::holds_alternative<QString>(link)) {
    errorText_ = i18n("chat_message_card_agent_question_submit_invalid");
    rebuild();
    return;
  }
  // Only busy_ is checked, not isLocked(), so an expired card can still be confirmed, and
  // cancelViaUrl() works the same way. The link is built before this check, so a refused one shows
  // its error even when the user cannot act.
  if (!actionable() || busy_) return;
  send(std::get<QString>(link), LocalAnswer{{}, i18n("common_done"), {}});
}

void AgentQuestionCardState::cancelViaUrl() {
  const auto link = questionCancelReplyLink(question());
  if (!std::holds_alternative<QString>(link)) {
    errorText_ = i18n("chat_message_card_agent_question_submit_invalid");
    rebuild();
    return;
  }
  if (!actionable() || busy_) return;
  send(std::get<QString>(link), LocalAnswer{{}, {}, i18n("common_cancel")});
}

// Both parameters are taken by value because they must outlive the caller while the action runs.
// busy_ locks the card for that time, which keeps the form and the other reply buttons from
// sending a second answer.
QCoro::Task<> AgentQuestionCardState::send(QString link, LocalAnswer local) {
  busy_ = true;
  errorText_.clear();
  rebuild();
  const LivenessGuard alive = alive_.guard();
  auto task = runAction(link);
  const ChatMessageCardActionResult result = co_await std::move(task);
  // The card may be gone when the action ends, so no member is touched before this test.
  if (!alive) co_return;
  busy_ = false;
  switch (result.status) {
    case ChatMessageCardActionStatus::submitted:
      locallySubmitted_ = true;
      // The local texts make isAnswered() true at once, before the chat returns the answer, and
      // syncCountdown() below then stops the timer.
      local_ = std::move(local);
      answerId_ = result.answerId;
      break;
    case ChatMessageCardActionStatus::ignored:
      break;
    case ChatMessageCardActionStatus::failed:
      errorText_ = result.message.isEmpty() ? i18n("chat_message_card_agent_question_submit_failed") : result.message;
      break;
  }
  syncCountdown();
  rebuild();
}

void AgentQuestionCardState::answerSettled(const QString& answerId, bool accepted) {
  // Only the message of the latest submitted answer counts; reports for other ids, or with no id,
  // are ignored.
  if (answerId.isEmpty() || answerId != answerId_) return;
  answerId_.clear();
  if (accepted || !locallySubmitted_) return;
  // The reply never reached the agent: the card takes an answer again, with
  // what was typed still in place.
  locallySubmitted_ = false;
  local_.reset();
  errorText_ = i18n("chat_message_card_agent_question_submit_failed");
  // The countdown stopped when the answer was sent, so it has to start again if there is time
  // left.
  syncCountdown();
  rebuild();
}

void AgentQuestionCardState::openUrl() {
  const QString url = question().url;
  const LivenessGuard alive = alive_.guard();
  // The lambda captures nothing and takes all it needs as parameters, because these are copied
  // into the coroutine, while captures would die with the lambda when openUrl() returns. The guard
  // is tested before self is used.
  auto run = [](AgentQuestionCardState* self, LivenessGuard guard, QString address) -> QCoro::Task<> {
    auto opening = self->host_.openUrl(address);
    const bool ok = co_await std::move(opening);
    if (!guard || ok) co_return;
    self->errorText_ = i18n("chat_message_card_agent_question_open_url_failed");
    self->rebuild();
  };
  run(this, alive, url);
}

// ---------------------------------------------------------------- updates and timers

void AgentQuestionCardState::cardChanged(const ChatMessageCard& previous) {
  if (locallySubmitted_) {
    // Local state gives way only if this update changed something and the card now holds an answer
    // or verdict. An old verdict that merely stays attached fails the first test, and a verdict
    // being removed fails the second.
    const bool arrived = questionStatusSlot(previous) != questionStatusSlot(card_) ||
                         previous.text("submitted_answer") != card_.text("submitted_answer") ||
                         previous.text("submitted_accept_text") != card_.text("submitted_accept_text") ||
                         previous.text("submitted_cancel_text") != card_.text("submitted_cancel_text");
    const bool confirms = attachedStatusCard(card_, "statusCard") || !card_.text("submitted_answer").isEmpty() ||
                          !card_.text("submitted_accept_text").isEmpty() ||
                          !card_.text("submitted_cancel_text").isEmpty();
    if (arrived && confirms) {
      locallySubmitted_ = false;
      local_.reset();
      answerId_.clear();
    }
  }
  if (questionCardsDiffer(previous, card_)) {
    syncInputs();
    // Each text is sent again, even an unchanged one, so that the input fields match inputs_ after
    // the reset.
    for (auto it = inputs_.cbegin(); it != inputs_.cend(); ++it) Q_EMIT inputTextSet(it.key(), it.value());
  }
  syncCountdown();
}

void AgentQuestionCardState::syncCountdown() {
  // The timer's state follows from this one condition, so the method can be called after any
  // change: it neither starts a second timer nor leaves one running on an answered card.
  const bool shouldRun = question().expires_at >= 1 && !isAnswered() && !isExpired();
  if (shouldRun && !countdown_) {
    countdown_ = host_.clock.createTimer();
    connect(countdown_.get(), &Timer::timeout, this, [this] {
      // The redraw comes before the cancel, so the last tick still puts the expired text on the
      // card.
      rebuild();
      if (isExpired() || isAnswered()) cancelTimer(countdown_);
    });
    countdown_->start(1000);
  } else if (!shouldRun && countdown_) {
    cancelTimer(countdown_);
  }
}

// ---------------------------------------------------------------- focus

void AgentQuestionCardState::reportFocus(qint64 index, bool focused) {
  // A negative index names no question: it leaves the focus set alone and only reports the present
  // state again.
  if (index >= 0) {
    if (focused)
      focused_.insert(index);
    else
      focused_.remove(index);
  }
  reportFocusState();
}

void AgentQuestionCardState::reportFocusState() {
  if (!binding_) return;
  // The first focused question in card order gives the target, and the root key stands in when
  // none is focused. The set may briefly hold two indexes while focus moves between inputs.
  QString active = rootKey();
  for (const AgentQuestionItem& q : question().questions) {
    if (focused_.contains(q.index)) {
      active = inputKey(q.index);
      break;
    }
  }
  if (active != keyReported_) {
    binding_->updateTargetKey(active);
    keyReported_ = active;
  }
  const bool editing = !focused_.isEmpty();
  if (editing != editingReported_) {
    editingReported_ = editing;
    binding_->setFocused(editing);
  }
}

void AgentQuestionCardState::placeItem(const QString& layoutKey, QQuickItem* item) {
  if (binding_) binding_->placeItem(layoutKey, item);
}

void AgentQuestionCardState::removeItem(const QString& layoutKey) {
  if (binding_) binding_->removeItem(layoutKey);
}

// ---------------------------------------------------------------- view

QVariantMap AgentQuestionCardState::buildView() const {
  const AgentQuestionCard& q = question();
  const bool answered = isAnswered();
  const bool interactive = isInteractive();
  const bool locked = isLocked();
  const bool acts = actionable();
  const auto status = attachedStatusCard(card_, "statusCard");
  // While a local answer waits, an attached verdict belongs to an earlier try, so it is hidden and
  // the card shows as pending.
  const std::optional<AgentStatusCard> shownStatus = locallySubmitted_ ? std::nullopt : status;
  const bool showPending = locallySubmitted_ || (answered && !shownStatus);
  const bool urlMode = q.isUrlMode();

  QVariantList questions;
  for (const AgentQuestionItem& item : q.questions) {
    const QString chipsMode = !acts || !interactive || locked ? QStringLiteral("plain")
                              : item.multi_select             ? QStringLiteral("multi")
                                                              : QStringLiteral("single");
    QVariantList options;
    // A plain chip is no choice: a closed or expired card marks none as
    // selected. An answered card marks what was answered (its own mark, not
    // a selection), however often it is drawn again.
    const bool choosing = chipsMode != QLatin1String("plain");
    const QStringList given = answered && !choosing ? submittedValuesOf(item) : QStringList();
    for (const QString& o : normalizedQuestionOptions(item)) {
      // A multiple question marks its chips from selected_, a single one from the input text, so
      // typing exactly "Red" lights the Red chip.
      const bool chosen = choosing && (item.multi_select ? selected_.value(item.index).contains(o)
                                                         : inputs_.value(item.index).trimmed() == o);
      options.append(M{{QStringLiteral("text"), o},
                       {QStringLiteral("selected"), chosen},
                       {QStringLiteral("answered"), given.contains(o)},
                       {QStringLiteral("key"), questionChipKey(item.index, o)}});
    }
    // A locked card keeps its inputs visible but disabled; they disappear when the card is no
    // longer interactive or the user cannot act on it.
    questions.append(M{
        {QStringLiteral("index"), item.index},
        {QStringLiteral("title"), QString::number(item.index) + QStringLiteral(". ") + item.header},
        {QStringLiteral("prompt"), item.prompt},
        {QStringLiteral("options"), options},
        {QStringLiteral("chipsMode"), chipsMode},
        {QStringLiteral("multiHint"),
         item.multi_select ? i18n("chat_message_card_agent_question_multi_hint") : QString()},
        {QStringLiteral("showInput"), interactive && acts},
        {QStringLiteral("inputKey"), inputKey(item.index)},
        {QStringLiteral("inputName"), QStringLiteral("chat_message_card_agent_question_input_%1").arg(item.index)},
        {QStringLiteral("inputHint"), i18n("chat_message_card_agent_question_input_hint").arg(item.index)},
        {QStringLiteral("inputEnabled"), !locked},
    });
  }

  QVariantList quick;
  if (!urlMode && interactive && acts && questionHasQuickReplies(q)) {
    const QStringList opts = questionQuickReplyOptions(q);
    for (int i = 0; i < opts.size(); ++i)
      quick.append(M{{QStringLiteral("text"), opts[i]},
                     {QStringLiteral("key"), QStringLiteral("chat_message_card_agent_question_option_%1").arg(i)}});
  }

  // The first text found is shown, in the order answer, accept, cancel.
  QString answerLabel = answerTextShown();
  if (answerLabel.isEmpty()) answerLabel = acceptTextShown();
  if (answerLabel.isEmpty()) answerLabel = cancelTextShown();

  M expiry;
  if (q.expires_at > 0 && interactive && !answered) {
    const bool expired = isExpired();
    // Whole seconds are rounded down, so 60999 ms shows as 60 and is already urgent, while 61000
    // ms is not. In the last second the countdown reads 0 though the card has not expired yet.
    const qint64 seconds = remainingMs() / 1000;
    expiry = M{{QStringLiteral("expired"), expired},
               {QStringLiteral("text"),
                expired ? i18n("chat_message_card_agent_question_expired")
                        : i18n("chat_message_card_agent_question_countdown").arg(formatCountdown(seconds))},
               {QStringLiteral("urgent"), expired || seconds <= 60}};
  }

  M result;
  if (shownStatus) {
    result = M{{QStringLiteral("title"), shownStatus->summary},
               {QStringLiteral("detail"), shownStatus->detail_text},
               {QStringLiteral("tone"), interactionToneName(outcomeToneOf(shownStatus->status))}};
  }

  // The request's id is the agent's own handle: the card does not show it.
  return M{{QStringLiteral("title"), i18n("chat_message_card_agent_question_label")},
           {QStringLiteral("requestLine"), QString()},
           {QStringLiteral("urlMode"), urlMode},
           {QStringLiteral("message"), urlMode ? q.message : QString()},
           {QStringLiteral("url"), q.url},
           {QStringLiteral("openLabel"),
            q.open_url_label.isEmpty() ? i18n("chat_message_card_agent_question_open_url") : q.open_url_label},
           {QStringLiteral("showUrlActions"), urlMode && interactive && acts},
           {QStringLiteral("doneLabel"), i18n("common_done")},
           {QStringLiteral("cancelLabel"), i18n("common_cancel")},
           {QStringLiteral("questions"), questions},
           {QStringLiteral("answered"),
            answered ? i18n("chat_message_card_agent_question_answered").arg(answerLabel) : QString()},
           {QStringLiteral("quickCaption"), i18n("chat_message_card_agent_question_quick_reply")},
           {QStringLiteral("quickReplies"), quick},
           {QStringLiteral("showSubmit"), !urlMode && interactive && acts && !q.questions.isEmpty()},
           {QStringLiteral("submitLabel"), i18n("chat_message_card_agent_question_submit")},
           {QStringLiteral("busy"), busy_},
           {QStringLiteral("locked"), locked},
           {QStringLiteral("expiry"), expiry},
           {QStringLiteral("pending"), showPending ? i18n("chat_message_card_agent_question_submitting") : QString()},
           {QStringLiteral("result"), result},
           // The footer tells what the agent waits for: said while it waits.
           {QStringLiteral("footer"), answered ? QString() : q.footer_text},
           {QStringLiteral("error"), errorText_}};
}

}  // namespace nolu
