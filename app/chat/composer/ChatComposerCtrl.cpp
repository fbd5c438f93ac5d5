/*
 * Holds the text being written in one chat and carries it to a send, to the edit of a queued task
 * or to a saved draft. Text comes in from the editor through setValueFromEditor() or from the
 * program through enqueueTextEdit(), and both end in onInputChanged(), which updates the flags,
 * reports typing, feeds the mention picker and saves the draft. submit() chooses between the queue
 * edit and send(), whose clean-up empties the input before it drops the drafts. Program edits wait
 * while an input method composes. After close() the editor's changes, focus changes and submits
 * are ignored.
 */
#include "chat/composer/ChatComposerCtrl.h"

#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/attachments/ChatAttachmentCtrl.h"
#include "chat/composer/ChatDraftIndex.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "core/DiagnosticLog.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonReaders.h"
#include "core/platform/PreferenceStore.h"
#include "im/ImService.h"
#include "im/Messaging.h"
#include "im/agents/AgentQueueRequests.h"
#include "im/send/SendRoad.h"
#include "im/send/SessionActivities.h"
#include "im/window/MessageWindow.h"
#include "markdown/preview/MarkdownPlainPreview.h"

#include <QPointer>
#include <QTimer>
#include <utility>

namespace nolu {

ChatComposerCtrl::ChatComposerCtrl(ChatComposerDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {}

ChatComposerCtrl::~ChatComposerCtrl() { stopWatchingForReply(); }

Clock& ChatComposerCtrl::clock() const { return d_.clock; }
ChatDraftMemory& ChatComposerCtrl::drafts() const { return d_.drafts; }
ChatDraftIndex& ChatComposerCtrl::draftIndex() const { return d_.draftIndex; }

PreferenceStore* ChatComposerCtrl::prefs() const {
  PreferenceStore* store = d_.prefs.get();
  return store && store->isAvailable() ? store : nullptr;
}
QString ChatComposerCtrl::userId() const { return d_.page.ownId(); }
void ChatComposerCtrl::showToast(const QString& text) { d_.showToast(text, true); }

// ---------------------------------------------------------------- the input

void ChatComposerCtrl::setValueFromEditor(const EditingValue& value) {
  // While writeValue() hands a value to the editor, the editor can report that same change back to
  // here; writing_ drops the report, or the change would be handled twice.
  if (closed_ || writing_ || value == value_) return;
  value_ = value;
  Q_EMIT valueChanged();
  onInputChanged();
}

// The editor is told through writeRequested() before valueChanged() and the input handling run.
// Focus is requested even when the value stays the same, so an edit that changes nothing can still
// bring the cursor back to the input.
void ChatComposerCtrl::writeValue(const EditingValue& value, bool focus) {
  if (!(value == value_)) {
    value_ = value;
    value_.composing = false;
    writing_ = true;
    Q_EMIT writeRequested();
    writing_ = false;
    Q_EMIT valueChanged();
    onInputChanged();
  }
  if (focus && !inputFocused_) Q_EMIT focusRequested();
}

// An edit is a function from the current value to the next, so it can wait and still act on what
// the input holds by then. During a composition it is queued, as a write would break into the
// input method's text. When older edits are still waiting it joins them first, which keeps their
// order.
void ChatComposerCtrl::enqueueTextEdit(InputEdit edit, bool focus) {
  if (isImeComposing(value_)) {
    pendingEdits_.push_back({std::move(edit), focus});
    return;
  }
  if (!pendingEdits_.empty()) {
    pendingEdits_.push_back({std::move(edit), focus});
    applyQueuedInputEdits();
    return;
  }
  applyTextEditNow(edit, focus);
}

void ChatComposerCtrl::applyTextEditNow(const InputEdit& edit, bool focus) {
  writeValue(clampEditingValue(edit(clampEditingValue(value_))), focus);
}

void ChatComposerCtrl::applyQueuedInputEdits() {
  if (pendingEdits_.empty() || applyingEdits_ || isImeComposing(value_)) return;
  std::vector<PendingInputEdit> edits;
  edits.swap(pendingEdits_);
  applyingEdits_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{applyingEdits_};
  // Each edit gets the result of the one before, and the editor sees at most one write: three
  // waiting edits give one valueChanged(), and focus is requested if one of the three wanted it.
  EditingValue value = clampEditingValue(value_);
  bool focus = false;
  for (const PendingInputEdit& e : edits) {
    value = clampEditingValue(e.edit(value));
    focus = focus || e.focus;
  }
  writeValue(value, focus);
}

// onInputChanged() comes here, also in the middle of the editor's own change report, so the
// waiting edits are put off to the next turn of the event loop. The change that ends a composition
// is what gets them going, and one scheduled turn is enough for all of them.
void ChatComposerCtrl::scheduleEditFlush() {
  if (pendingEdits_.empty() || editFlushScheduled_ || applyingEdits_ || isImeComposing(value_)) return;
  editFlushScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    editFlushScheduled_ = false;
    if (!closed_) applyQueuedInputEdits();
  });
}

void ChatComposerCtrl::insertAtCaret(const QString& text) {
  enqueueTextEdit([text](const EditingValue& v) { return replaceSelection(v, text); }, true);
}

// Runs after a change from either side, with the new value already in place. Two line breaks, so
// three lines, make the input multiline however short it is; otherwise it takes more than
// kComposerMultilineCodePoints. Waiting edits are looked at last, since they will change the value
// again.
void ChatComposerCtrl::onInputChanged() {
  const QString& text = value_.text;
  const bool hasText = !text.trimmed().isEmpty();
  const bool tooLong = exceedsCodePoints(text, kComposerMaxCodePoints);
  const int points = int(codePointCount(text));
  const bool multiline = text.count(QLatin1Char('\n')) >= 2 || points > kComposerMultilineCodePoints;
  if (tooLong != inputTooLong_ || multiline != inputMultiline_ || points != codePoints_) {
    inputTooLong_ = tooLong;
    inputMultiline_ = multiline;
    codePoints_ = points;
    Q_EMIT flagsChanged();
  }
  reportTyping(hasText);
  d_.page.mention().onInputChanged(value_);
  d_.page.mention().updateTargetAgent(text);
  saveDraft(false);
  scheduleEditFlush();
}

// The very first call and a switch between empty and non-empty are reported at once, without a
// timer. While text stays, each change reports again and restarts one timer that repeats the
// report a single time: a first "a" reports, "ab" reports and arms the timer, and a pause of
// kTypingRepeatMs then sends the last one. Text of blanks alone counts as empty.
void ChatComposerCtrl::reportTyping(bool hasText) {
  SessionActivities& activities = d_.messaging.activity;
  const QString sid = d_.page.sessionId();
  if (!lastReportedHasText_ || *lastReportedHasText_ != hasText) {
    lastReportedHasText_ = hasText;
    cancelTimer(typingTimer_);
    activities.setComposing(sid, hasText);
    return;
  }
  if (!hasText) return;
  activities.setComposing(sid, true);
  cancelTimer(typingTimer_);
  typingTimer_ = clock().singleShot(kTypingRepeatMs, [this, sid] {
    cancelTimer(typingTimer_);
    d_.messaging.activity.setComposing(sid, true);
  });
}

// ---------------------------------------------------------------- flags

void ChatComposerCtrl::setExpandedInputOpen(bool open) {
  if (expandedInputOpen_ == open) return;
  expandedInputOpen_ = open;
  Q_EMIT flagsChanged();
}

void ChatComposerCtrl::toggleAttachmentPanel() {
  if (uploading_) return;
  attachmentPanelOpen_ = !attachmentPanelOpen_;
  Q_EMIT flagsChanged();
  if (!attachmentPanelOpen_) return;
  // Opening the panel takes the focus from the input, and onFocusChanged() closes the panel on a
  // blur, so this one blur is let through. Without focus no blur follows, and a flag left set
  // would keep the panel open at a later one.
  if (inputFocused_) keepPanelOnBlur_ = true;
  Q_EMIT focusDropRequested();
}

void ChatComposerCtrl::setUploading(bool uploading) {
  if (uploading_ == uploading) return;
  uploading_ = uploading;
  Q_EMIT flagsChanged();
}

void ChatComposerCtrl::finishAttachmentSend(const QString& sentText) {
  if (closed_) return;
  if (!sentText.isEmpty()) lastSendAt_ = clock().nowMs();
  const QString input = std::exchange(attachmentSendInput_, QString());
  // Only the text that was sent is cleared: with "hi" sent, an input of " hi " is emptied, while
  // "hi there", written during the upload, stays.
  enqueueTextEdit([input](const EditingValue& v) {
    return v.text.trimmed() == input ? EditingValue::collapsedAt(QString(), 0) : v;
  });
  clearDraftsAfterSend();
  d_.page.mention().resetAfterSend();
  resetVisibleTo();
  clearReplyTarget();
}

void ChatComposerCtrl::closeAttachmentPanel() {
  if (!attachmentPanelOpen_) return;
  attachmentPanelOpen_ = false;
  Q_EMIT flagsChanged();
}

void ChatComposerCtrl::onFocusChanged(bool focused) {
  if (closed_) return;
  if (inputFocused_ != focused) {
    inputFocused_ = focused;
    Q_EMIT flagsChanged();
  }
  if (focused) {
    d_.page.lifecycle().activateManagedInput(ChatManagedInputTarget::composerMain(),
                                             ChatManagedInputRequest::composer());
  } else {
    d_.page.lifecycle().deactivateManagedInput(ChatManagedInputTarget::composerMain());
    if (!keepPanelOnBlur_) closeAttachmentPanel();
    keepPanelOnBlur_ = false;
  }
  d_.page.lifecycle().scheduleViewportSync();
}

// ---------------------------------------------------------------- keys

bool ChatComposerCtrl::handleKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
  // True means the key was used here, false leaves it to the editor. Enter breaks the line, Ctrl
  // or Meta with Enter submits, and an open mention picker with candidates gets Up, Down and Enter
  // before either.
  if (type != QEvent::KeyPress) return false;
  // Ctrl+V stages an image or a file of the clipboard; plain text stays
  // with the editor's own paste.
  if (key == Qt::Key_V && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !uploading_)
    return d_.page.attachments().pasteFromClipboard();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && key != Qt::Key_Up && key != Qt::Key_Down) return false;
  enterHandled_ = false;
  if (enter && isInputComposing()) {
    enterHandled_ = true;
    return false;  // the input method commits
  }
  ChatMentionCtrl& mention = d_.page.mention();
  if (mention.pickerVisible() && !mention.candidates().empty()) {
    if (key == Qt::Key_Up) {
      mention.moveHighlightUp();
      return true;
    }
    if (key == Qt::Key_Down) {
      mention.moveHighlightDown();
      return true;
    }
    // With the picker open Ctrl+Enter picks as well, as the modifiers are read only further down.
    // When nothing can be picked, Enter goes on to its usual meaning.
    if (mention.pickHighlighted()) {
      enterHandled_ = true;
      return true;
    }
  }
  if (!enter) return false;
  // The event's own modifiers decide: a Control release the input never saw
  // (focus moved meanwhile) must not make the next plain Enter send.
  const bool ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  enterHandled_ = true;
  if (ctrl) {
    if (submit() && !inputFocused_) Q_EMIT focusRequested();
    return true;
  }
  insertLineBreak();
  return true;
}

// ---------------------------------------------------------------- send

bool ChatComposerCtrl::submit() {
  if (closed_) return false;
  bool done = false;
  if (!editingQueueEventId_.isEmpty()) {
    if (value_.text.trimmed().isEmpty()) return false;
    // This starts a coroutine and doesn't wait for it: submitted() can go out before the server
    // has answered, and a refusal shows up later as a toast.
    submitQueueEdit();
    done = true;
  } else {
    done = send();
  }
  if (done) Q_EMIT submitted();
  return done;
}

// Empty when nothing blocks the user, else the text to show. A mute on the user's own record
// blocks in any role. A mute of all members spares roles 2 and 3 and members with
// can_speak_when_all_muted, so role 1 without that field is blocked. With no own id or no member
// record nothing is blocked here.
QString ChatComposerCtrl::sendBlockReason() const {
  if (!d_.page.isGroup()) return QString();
  const QString own = userId();
  if (own.isEmpty()) return QString();
  const Json* me = d_.page.findMember(own, 1);
  if (!me) return QString();
  if (readJsonBool(jsonField(*me, "is_speak_muted"))) return i18n("chat_send_blocked_member_muted");
  const qint64 role = readJsonInt(jsonField(*me, "role"));
  if (role != 2 && role != 3 && d_.page.allMembersMuted() && !readJsonBool(jsonField(*me, "can_speak_when_all_muted")))
    return i18n("chat_send_blocked_all_members_muted");
  return QString();
}

// Returns the text to show, or nothing when the send may go. The first send has no lastSendAt_ to
// compare with, a send without text isn't limited, and a gap of exactly kSendIntervalMs passes.
std::optional<QString> ChatComposerCtrl::checkSendRate(const QString& text) const {
  if (text.isEmpty() || !lastSendAt_) return std::nullopt;
  if (clock().nowMs() - *lastSendAt_ < kSendIntervalMs) return i18n("chat_composer_send_too_fast");
  return std::nullopt;
}

bool ChatComposerCtrl::send() {
  applyQueuedInputEdits();
  const QString sid = d_.page.sessionId();
  if (sid.isEmpty() || isInputComposing() || uploading_) return false;
  const QString text = value_.text.trimmed();
  const bool withAttachments = d_.page.attachments().stagedCount() > 0;
  if (text.isEmpty() && !withAttachments) return false;
  const QString reason = sendBlockReason();
  if (!reason.isEmpty()) {
    showToast(reason);
    return false;
  }
  if (withAttachments) return sendWithAttachments(text);
  std::optional<Outgoing> out = prepareOutgoing(text);
  if (!out) return false;
  // The echo keeps the reply and the audience: a failed message is sent
  // again with both.
  d_.messaging.sendRoad.sendTextMessage({.content = out->content,
                                         .sessionId = sid,
                                         .extra = out->extra,
                                         .quotedMessageId = out->quoted,
                                         .visibleTo = out->visibleTo});

  lastSendAt_ = clock().nowMs();
  // The input is emptied first. That change runs saveDraft(), which saves empty text immediately
  // and stores the reply target along with it, as that is still set; clearDraftsAfterSend() below
  // then removes it. The other way round, the reply of the sent message would come back as a
  // draft.
  enqueueTextEdit([](const EditingValue&) { return EditingValue::collapsedAt(QString(), 0); });
  clearDraftsAfterSend();
  d_.page.mention().resetAfterSend();
  resetVisibleTo();
  clearReplyTarget();
  if (!inputFocused_) Q_EMIT focusRequested();
  followAfterSend();
  return true;
}

// Whatever was sent, and from wherever the user had scrolled to, the chat
// goes to its end and stays there: the sent message and the reply to it
// are what the user waits for.
void ChatComposerCtrl::followAfterSend() {
  // A second send within the delay replaces the timer of the first, so the chat scrolls once,
  // kScrollAfterSendMs after the last send. If the chat closes in between, nothing scrolls.
  cancelTimer(scrollTimer_);
  QPointer<ChatComposerCtrl> self(this);
  scrollTimer_ = clock().singleShot(kScrollAfterSendMs, [this, self] {
    cancelTimer(scrollTimer_);
    if (self && !d_.page.isClosed()) d_.page.lifecycle().scheduleChatScrollToBottom(true, true, true);
  });
}

// Shared by both ways of sending: checks the text and gathers what goes with it, or shows a toast
// and returns nothing. The text, the reply and the audience are only read here, so a refused
// message can be changed and sent again.
std::optional<ChatComposerCtrl::Outgoing> ChatComposerCtrl::prepareOutgoing(const QString& text) {
  if (const auto rate = checkSendRate(text)) {
    showToast(*rate);
    return std::nullopt;
  }
  ChatMentionCtrl& mention = d_.page.mention();
  Outgoing out;
  out.content = text.isEmpty() ? QString() : mention.encodeMentions(text);
  // The limit applies to the text with its mentions encoded, since that is what is sent: a text
  // inside the limit in the input can be over it here.
  if (exceedsCodePoints(out.content, kComposerMaxCodePoints)) {
    showToast(i18n("chat_composer_message_too_long").arg(kComposerMaxCodePoints));
    return std::nullopt;
  }
  closeAttachmentPanel();
  if (replyTarget_) out.quoted = replyTarget_->msg_id;
  if (const QStringList visible = visibleToIds(); !visible.isEmpty()) out.visibleTo = visible;
  // The audit marker of the chat's agent, when the user switched it on; a
  // send of files alone carries it too.
  std::optional<Json> withAudit =
      d_.page.withAuditExtra(d_.page.sessionId(), text.isEmpty() ? std::nullopt : mention.mentionExtra(text));
  if (withAudit && withAudit->is_object() && !withAudit->empty()) out.extra = std::move(withAudit);
  return out;
}

bool ChatComposerCtrl::sendWithAttachments(const QString& text) {
  std::optional<Outgoing> out = prepareOutgoing(text);
  if (!out) return false;
  // The reply, the audience and the staged files stay until the upload is
  // through: a failed batch is tried again as it was.
  attachmentSendInput_ = text;
  d_.page.attachments().uploadAndSend(d_.page.attachments().staged(), out->content, out->extra.value_or(Json()),
                                      out->quoted, out->visibleTo);
  followAfterSend();
  return true;
}

namespace {
QString queueEditHoldReason() { return QStringLiteral("editing"); }
}  // namespace

QCoro::Task<> ChatComposerCtrl::submitQueueEdit() {
  const QString id = editingQueueEventId_;
  const QString content = value_.text.trimmed();
  AgentQueueRequests* queue = &d_.messaging.queue;
  if (id.isEmpty() || content.isEmpty()) co_return;
  QPointer<ChatComposerCtrl> self(this);
  const QueueRequestResult result = co_await queue->queueEdit(content, id, d_.page.sessionId());
  // The user may have cancelled or opened another task meanwhile. Then editingQueueEventId_ no
  // longer equals id, and this answer must not touch the input of the newer edit.
  if (!self || d_.page.isClosed() || closed_ || editingQueueEventId_ != id) co_return;
  if (result.ok) {
    // The edit is in: the task runs again in its turn. A server that keeps
    // the editing hold after the new text would hold it for good.
    d_.messaging.queue.setEventHold(id, false, queueEditHoldReason(), d_.page.sessionId());
    endQueueEdit(true);
  } else {
    showToast(i18n("chat_queue_edit_failed_gone"));
    // The edit ends, but what the user wrote stays in the input; the text from before the edit is
    // not put back.
    endQueueEdit(false);
  }
}

// ---------------------------------------------------------------- reply

QString ChatComposerCtrl::replyName() const {
  if (!replyTarget_) return QString();
  const bool own = isOwnMessage(*replyTarget_, d_.page.ownId());
  // A group member's name as the group shows it comes first.
  if (!own && d_.page.isGroup()) {
    if (const Json* m = d_.page.findMember(replyTarget_->sender_id.trimmed(), replyTarget_->sender_type)) {
      const QString name = d_.page.names().memberDisplayName(*m).trimmed();
      if (!name.isEmpty()) return name;
    }
  }
  return d_.page.names().senderDisplayName(d_.page.isGroup(), own, replyTarget_->sender_id, replyTarget_->sender_type);
}

QString ChatComposerCtrl::replyPreview() const {
  if (!replyTarget_) return QString();
  const QString& content = replyTarget_->content;
  return markdownPlainPreviewText(d_.translations, d_.page.expandMentionsForDisplay(content));
}

void ChatComposerCtrl::setReplyTarget(const MessageModel& message) {
  replyTarget_ = message;
  Q_EMIT replyChanged();
  Q_EMIT focusRequested();
}

bool ChatComposerCtrl::replyTo(const QString& msgId) {
  for (const MessageModel& m : d_.page.windowMessages()) {
    if (m.msg_id == msgId) {
      setReplyTarget(m);
      return true;
    }
  }
  return false;
}

void ChatComposerCtrl::clearReplyTarget() {
  if (!replyTarget_) return;
  replyTarget_.reset();
  Q_EMIT replyChanged();
}

// A reply draft waits for its message; the window is checked again when it
// changes (never once per frame), and the wait ends with the chat.
void ChatComposerCtrl::applyPendingReplyTarget() {
  if (!pendingReplyId_ || pendingReplyId_->isEmpty() || closed_) {
    stopWatchingForReply();
    return;
  }
  for (const MessageModel& m : d_.page.windowMessages()) {
    if (m.msg_id == *pendingReplyId_) {
      // The pending id and the connections go before the signal, so a handler of replyChanged()
      // finds the wait over. Unlike setReplyTarget(), this requests no focus.
      pendingReplyId_.reset();
      stopWatchingForReply();
      replyTarget_ = m;
      Q_EMIT replyChanged();
      return;
    }
  }
  if (!replyWatch_.isEmpty()) return;
  MessageWindowModel* model = d_.messaging.window.model();
  auto recheck = [this] { applyPendingReplyTarget(); };
  replyWatch_ << connect(model, &QAbstractItemModel::rowsInserted, this, recheck)
              << connect(model, &QAbstractItemModel::modelReset, this, recheck)
              << connect(model, &QAbstractItemModel::dataChanged, this, recheck)
              << connect(model, &QAbstractItemModel::layoutChanged, this, recheck);
}

void ChatComposerCtrl::stopWatchingForReply() {
  for (const auto& c : replyWatch_) disconnect(c);
  replyWatch_.clear();
}

// ---------------------------------------------------------------- visible-to

QStringList ChatComposerCtrl::visibleToIds() const { return d_.visibleToIds; }

bool ChatComposerCtrl::visibleToPickerShown() const { return visibleToPickerOpen_ && d_.page.isGroup(); }

QString ChatComposerCtrl::visibleToNames() const { return d_.page.visibleToNamesText(d_.visibleToIds, QString()); }

// One row for each group member but the user. A member without a type counts as type 1 and so as
// "user"; one without an id is never shown as checked.
QVariantList ChatComposerCtrl::visibleToRows() const {
  QVariantList rows;
  const QString own = d_.page.ownId();
  const QStringList chosen = d_.visibleToIds;
  for (const Json& m : d_.groupMembers) {
    const QString id = trimmedText(jsonField(m, "member_id"));
    if (!own.isEmpty() && id == own) continue;
    const qint64 type = readJsonIntOr(jsonField(m, "member_type"), 1);
    rows.append(QVariantMap{{QStringLiteral("memberId"), id},
                            {QStringLiteral("name"), d_.page.names().memberDisplayName(m)},
                            {QStringLiteral("kind"), type == 2 ? QStringLiteral("agent") : QStringLiteral("user")},
                            {QStringLiteral("checked"), !id.isEmpty() && chosen.contains(id)}});
  }
  return rows;
}

void ChatComposerCtrl::setVisibleToPickerOpen(bool open) {
  if (visibleToPickerOpen_ == open) return;
  visibleToPickerOpen_ = open;
  Q_EMIT visibleToChanged();
}

// The list and visibleToChecks change together. Removing an id writes false instead of dropping
// its entry, because visibleToCheck() looks into the list only when there is no entry.
void ChatComposerCtrl::toggleVisibleToMember(const QString& rawId) {
  const QString id = rawId.trimmed();
  if (id.isEmpty()) return;
  QStringList& ids = d_.visibleToIds;
  if (!ids.contains(id)) {
    ids.append(id);
    d_.visibleToChecks.insert(id, true);
  } else {
    ids.removeAll(id);
    d_.visibleToChecks.insert(id, false);
  }
  Q_EMIT visibleToChanged();
}

bool ChatComposerCtrl::visibleToCheck(const QString& rawId) {
  const QString id = rawId.trimmed();
  if (id.isEmpty()) return false;
  auto& checks = d_.visibleToChecks;
  auto it = checks.find(id);
  if (it == checks.end()) it = checks.insert(id, d_.visibleToIds.contains(id));
  return *it;
}

void ChatComposerCtrl::resetVisibleTo() {
  QStringList& ids = d_.visibleToIds;
  const bool changed = !ids.isEmpty() || visibleToPickerOpen_;
  // The checks are turned off while the list still names the ids; with the list cleared first they
  // would stay true.
  for (const QString& raw : ids) {
    const QString id = raw.trimmed();
    if (!id.isEmpty()) d_.visibleToChecks.insert(id, false);
  }
  ids.clear();
  visibleToPickerOpen_ = false;
  if (changed) Q_EMIT visibleToChanged();
}

// ---------------------------------------------------------------- revoked text, queued task

void ChatComposerCtrl::setRevokedReeditText(const QString& text) {
  if (revokedReeditText_ == text) return;
  revokedReeditText_ = text;
  Q_EMIT contextChanged();
}

void ChatComposerCtrl::reeditRevokedText() {
  const QString text = revokedReeditText_;
  if (text.isEmpty()) return;
  setRevokedReeditText(QString());
  enqueueTextEdit([text](const EditingValue&) { return EditingValue::caretAtEnd(text); }, true);
}

void ChatComposerCtrl::dismissRevokedText() { setRevokedReeditText(QString()); }

void ChatComposerCtrl::beginQueueEdit(const QString& eventId, const QString& taskText) {
  inputBeforeQueueEdit_ = value_.text;
  editingQueueEventId_ = eventId;
  Q_EMIT contextChanged();
  enqueueTextEdit([taskText](const EditingValue&) { return EditingValue::caretAtEnd(taskText); }, true);
  // The server lets a hold lapse: it is renewed while the edit lasts.
  cancelTimer(queueEditTimer_);
  queueEditTimer_ = clock().createTimer();
  queueEditTimer_->setSingleShot(false);
  connect(queueEditTimer_.get(), &Timer::timeout, this, [this] {
    if (closed_ || editingQueueEventId_.isEmpty()) return;
    d_.messaging.queue.setEventHold(editingQueueEventId_, true, queueEditHoldReason(), d_.page.sessionId());
  });
  queueEditTimer_->start(kQueueEditKeepAliveMs);
}

void ChatComposerCtrl::cancelQueueEdit() {
  if (editingQueueEventId_.isEmpty()) return;
  d_.messaging.queue.setEventHold(editingQueueEventId_, false, queueEditHoldReason(), d_.page.sessionId());
  endQueueEdit(true);
}

void ChatComposerCtrl::endQueueEdit(bool restore) {
  cancelTimer(queueEditTimer_);
  if (editingQueueEventId_.isEmpty()) return;
  editingQueueEventId_.clear();
  const QString saved = inputBeforeQueueEdit_;
  inputBeforeQueueEdit_.clear();
  Q_EMIT contextChanged();
  if (restore) enqueueTextEdit([saved](const EditingValue&) { return EditingValue::caretAtEnd(saved); });
}

// ---------------------------------------------------------------- drafts

QString ChatComposerCtrl::draftKey() const { return chatDraftKey(userId(), d_.page.sessionId()); }
QString ChatComposerCtrl::replyDraftKey() const { return chatReplyDraftKey(userId(), d_.page.sessionId()); }

// The text reaches memory and the draft index at once, and the preference store after
// kDraftDebounceMs without a change. Empty text is saved immediately. An immediate save also
// covers the attachments and the reply, and it runs even for an unchanged text, since the earlier
// save may still be waiting for its timer.
void ChatComposerCtrl::saveDraft(bool immediate) {
  const QString sid = d_.page.sessionId();
  if (sid.isEmpty()) return;
  const QString key = draftKey();
  const QString text = value_.text;
  immediate = immediate || text.isEmpty();
  if (!immediate && text == lastSavedDraft_) return;
  lastSavedDraft_ = text;
  ChatDraftMemory& memory = drafts();
  if (text.isEmpty())
    memory.text.remove(key);
  else
    memory.text.insert(key, text);
  draftIndex().setDraft(sid, text);
  cancelTimer(draftTimer_);
  if (immediate) {
    persistDraftText(key, text);
    d_.page.attachments().saveAttachmentDrafts();
    saveReplyDraft();
    return;
  }
  draftTimer_ = clock().singleShot(kDraftDebounceMs, [this, key, text] {
    cancelTimer(draftTimer_);
    persistDraftText(key, text);
  });
}

void ChatComposerCtrl::persistDraftText(const QString& key, const QString& text) {
  // A newer text saved meanwhile wins.
  if (text != lastSavedDraft_) return;
  PreferenceStore* store = prefs();
  if (!store) return;
  if (text.isEmpty())
    store->remove(key);
  else
    store->setString(key, text);
}

void ChatComposerCtrl::saveReplyDraft() {
  const QString id = replyTarget_ ? replyTarget_->msg_id : QString();
  const QString key = replyDraftKey();
  if (id.isEmpty())
    drafts().reply.remove(key);
  else
    drafts().reply.insert(key, id);
  if (PreferenceStore* store = prefs()) {
    if (id.isEmpty())
      store->remove(key);
    else
      store->setString(key, id);
  }
}

void ChatComposerCtrl::clearDraftsAfterSend() {
  const QString sid = d_.page.sessionId();
  if (sid.isEmpty()) return;
  const QString key = draftKey();
  // Emptied before persistDraftText(), which refuses a text that differs from lastSavedDraft_:
  // with "hello" still in it, the stored draft would outlive the send.
  lastSavedDraft_.clear();
  cancelTimer(draftTimer_);
  drafts().text.remove(key);
  draftIndex().setDraft(sid, QString());
  persistDraftText(key, QString());
  pendingReplyId_.reset();
  stopWatchingForReply();
  drafts().reply.remove(replyDraftKey());
  if (PreferenceStore* store = prefs()) store->remove(replyDraftKey());
  d_.page.attachments().clearAttachmentDrafts();
}

void ChatComposerCtrl::restoreDraftText(const QString& text) {
  // Set before the write, so that saveDraft(), run by that write, finds the text already saved and
  // stops there.
  lastSavedDraft_ = text;
  // The draft fills only an empty input; text the user has typed already is kept.
  enqueueTextEdit([text](const EditingValue& v) { return v.text.isEmpty() ? EditingValue::caretAtEnd(text) : v; });
}

void ChatComposerCtrl::restoreDraftsFromMemory() {
  if (d_.page.sessionId().isEmpty()) return;
  const ChatDraftMemory& memory = drafts();
  const QString text = memory.text.value(draftKey());
  if (!text.isEmpty()) restoreDraftText(text);
  const QString reply = memory.reply.value(replyDraftKey());
  if (!reply.isEmpty()) {
    pendingReplyId_ = reply;
    applyPendingReplyTarget();
  }
  d_.page.attachments().restoreDraftsFromMemory();
}

void ChatComposerCtrl::restoreDrafts() {
  if (d_.page.sessionId().isEmpty()) return;
  ChatDraftMemory& memory = drafts();
  const QString key = draftKey();
  const QString remembered = memory.text.value(key);
  // Memory wins over the store, which can lag behind by the debounce delay. The reply is looked up
  // on its own: a remembered text without a remembered reply still tries the stored one.
  if (!remembered.isEmpty()) {
    restoreDraftText(remembered);
    const QString reply = memory.reply.value(replyDraftKey());
    if (!reply.isEmpty()) {
      pendingReplyId_ = reply;
      applyPendingReplyTarget();
    } else {
      restoreReplyDraft();
    }
    return;
  }
  if (PreferenceStore* store = prefs()) {
    const QString stored = store->getString(key).value_or(QString());
    if (!stored.isEmpty()) {
      // Memory and the index are filled by hand, as the restored text skips the save that would do
      // it. A draft of blanks alone goes back into the input but passes false to the index.
      memory.text.insert(key, stored);
      draftIndex().markSession(!stored.trimmed().isEmpty(), d_.page.sessionId());
      restoreDraftText(stored);
    }
  }
  restoreReplyDraft();
}

void ChatComposerCtrl::restoreReplyDraft() {
  const QString key = replyDraftKey();
  ChatDraftMemory& memory = drafts();
  if (memory.reply.contains(key)) return;
  PreferenceStore* store = prefs();
  if (!store) return;
  const QString id = store->getString(key).value_or(QString()).trimmed();
  if (id.isEmpty()) return;
  memory.reply.insert(key, id);
  // Only the id is known at this point. applyPendingReplyTarget() finds its message now or waits
  // for the window to bring it.
  pendingReplyId_ = id;
  applyPendingReplyTarget();
}

// ---------------------------------------------------------------- life

void ChatComposerCtrl::onReady() {
  restoreDrafts();
  d_.page.attachments().restoreDrafts();
}

void ChatComposerCtrl::resetTransientState() {
  closeAttachmentPanel();
  Q_EMIT focusDropRequested();
}

void ChatComposerCtrl::close() {
  if (closed_) return;
  // The queue edit ends first, so that outside a composition the user's own input is back before
  // saveDraft() reads it; the task's text would otherwise become the chat's draft. Both steps come
  // before the waiting edits are dropped.
  cancelQueueEdit();
  saveDraft(true);
  closed_ = true;
  pendingEdits_.clear();
  editFlushScheduled_ = false;
  applyingEdits_ = false;
  pendingReplyId_.reset();
  stopWatchingForReply();
  cancelTimer(typingTimer_);
  cancelTimer(draftTimer_);
  cancelTimer(scrollTimer_);
  cancelTimer(queueEditTimer_);
  // onFocusChanged() ignores a blur that comes once closed_ is set, so the managed input is given
  // up here.
  if (inputFocused_) d_.page.lifecycle().deactivateManagedInput(ChatManagedInputTarget::composerMain());
  inputFocused_ = false;
  attachmentPanelOpen_ = false;
}

}  // namespace nolu
