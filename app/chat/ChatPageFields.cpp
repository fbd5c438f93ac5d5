// The fields of ChatCtrl that the chat page's header, banner and back guard
// read, and the page's selection and back actions.
#include "chat/ChatCtrl.h"
#include "chat/ChatDelegateCtrl.h"
#include "chat/ChatLifecycleCtrl.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatScrollSurface.h"
#include "chat/ChatServices.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/composer/ChatPanelActions.h"
#include "chat/composer/MentionText.h"
#include "chat/view/ChatAttachmentRules.h"
#include "chat/view/ChatCtrlRowPeople.h"
#include "chat/view/ChatHeaderRules.h"
#include "chat/view/ChatRowContext.h"
#include "chat/view/ChatRowRules.h"
#include "core/json/JsonReaders.h"
#include "im/ImService.h"
#include "im/agents/AgentOutputStates.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/window/MessageWindow.h"
#include "im/window/MessageWindowModel.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace nolu {

// Selected keys are left alone here; exitChatSelection() is what clears them.
void ChatCtrl::setSelectionMode(bool on) {
  if (selectionMode_ == on) return;
  selectionMode_ = on;
  Q_EMIT selectionChanged();
}

// Compares before it clears, because afterwards the mode and the keys would look unchanged. Keys
// left over with the mode already off still count as a change and are announced.
void ChatCtrl::exitChatSelection() {
  const bool changed = selectionMode_ || !selectedKeys_.isEmpty();
  selectionMode_ = false;
  selectedKeys_.clear();
  // The flags are set to false but their entries stay in the map.
  for (auto it = rowFlags_.begin(); it != rowFlags_.end(); ++it) it.value() = false;
  if (changed) Q_EMIT selectionChanged();
}

// Closes at most one layer per call, tested in a fixed order: mention picker, attachment panel,
// visible-to picker, row selection. With none of them open it changes nothing and only tells the
// caller what to do next: release the composer when it holds text, otherwise leave the chat.
ChatCtrl::EscapeStep ChatCtrl::closeInnermost(bool composerHoldsText) {
  if (mention().pickerVisible()) {
    mention().dismissPicker();
    return EscapeClosed;
  }
  ChatComposerCtrl& input = composer();
  if (input.attachmentPanelOpen()) {
    input.closeAttachmentPanel();
    return EscapeClosed;
  }
  if (input.visibleToPickerOpen()) {
    input.setVisibleToPickerOpen(false);
    return EscapeClosed;
  }
  if (selectionMode_) {
    exitChatSelection();
    return EscapeClosed;
  }
  return composerHoldsText ? EscapeReleaseComposer : EscapeLeave;
}

// Tests composer_ itself instead of calling composer(), since parts are made on first use and a
// composer that was never made has no draft to write.
void ChatCtrl::flushChatDraft() {
  if (sessionId_.trimmed().isEmpty()) return;
  // The composer's pending draft is written now, not after its typing pause.
  if (composer_) composer_->flushDraft();
}

// The draft is written before any navigation, while this chat is still open. With nothing to pop,
// a home tab route stays where it is and any other route is replaced by "/home".
void ChatCtrl::goBack() {
  flushChatDraft();
  ChatNavigation& nav = services_.navigation;
  if (nav.canPop()) {
    nav.pop();
    return;
  }
  if (nav.isHomeTabRoute(nav.currentRoute())) return;
  nav.resetTo(QStringLiteral("/home"));
}

bool ChatCtrl::linkConnected() const { return im().isConnected(); }

QString ChatCtrl::headerSubtitle() const { return chatHeaderSubtitle(isGroup(), groupMemberCount_); }

QColor ChatCtrl::headerSubtitleColor() const { return chatHeaderSubtitleColor(linkConnected()); }

bool ChatCtrl::hasDelegate() const { return messaging().replies.delegateOf(sessionId_).has_value(); }

// The round limit and its unsaved mark are passed through unchanged, so opening or closing the
// panel does not lose an edit.
void ChatCtrl::toggleDelegatePanel() {
  setDelegateState(maxConsecutiveReplies_, maxConsecutiveRepliesDirty_, !delegatePanelOpen_);
}

namespace {

// Own agents, then shared ones not among them; voice agents only with
// `voiceOnly`.
QVariantList agentChoices(const ChatAgentDirectory& agents, bool voiceOnly) {
  QVariantList out;
  QSet<QString> seen;
  auto add = [&](const AgentModel& a) {
    const QString id = a.id.trimmed();
    if (id.isEmpty() || seen.contains(id)) return;
    // The id is marked before the voice filter, so an own agent that the filter drops also keeps
    // out a shared agent with the same id.
    seen.insert(id);
    if (voiceOnly && a.provider_type != 4) return;
    // Types 3 and 2 have fixed labels that win over model_provider. For any other type " acme "
    // shows as "acme", and a blank provider falls back to the remote label.
    const QString provider = a.provider_type == 3                    ? i18n("ai_provider_agent_api")
                             : a.provider_type == 2                  ? i18n("ai_provider_local")
                             : !a.model_provider.trimmed().isEmpty() ? a.model_provider.trimmed()
                                                                     : i18n("ai_provider_remote");
    const QString name = a.agent_name.trimmed().isEmpty() ? id : a.agent_name.trimmed();
    out.append(QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("provider"), provider},
                           {QStringLiteral("avatarUrl"), a.profile.avatar_url}});
  };
  for (const AgentModel& a : agents.ownAgents()) add(a);
  for (const AgentModel& a : agents.sharedAgents()) add(a);
  return out;
}

}  // namespace

QVariantList ChatCtrl::delegateAgentChoices() const { return agentChoices(services_.agents.get(), false); }

QVariantList ChatCtrl::voiceDelegateAgentChoices() const { return agentChoices(services_.agents.get(), true); }

void ChatCtrl::reloadDelegateAgents() { services_.agents->loadAgents(); }

bool ChatCtrl::delegateChannelUnavailable() const {
  const auto entry = messaging().replies.delegateOf(sessionId_);
  return entry && readJsonBool(jsonField(*entry, "channel_unavailable"));
}

bool ChatCtrl::hasVoiceDelegate() const { return messaging().replies.voiceDelegateOf(sessionId_).has_value(); }

void ChatCtrl::tellNotSent() { services_.showToast(i18n("call_not_sent_offline"), true); }

// A failed send shows the toast and returns before the panel state is touched, so the limit and
// its unsaved mark stay as they were.
void ChatCtrl::startDelegate(const QString& agentId) {
  const QString id = agentId.trimmed();
  if (id.isEmpty() || sessionId_.isEmpty()) return;
  if (!sendDelegateStart(im(), sessionId_, id, ChatDelegateCtrl::kDefaultLimit, clock().nowMs())) {
    tellNotSent();
    return;
  }
  // The panel's rounds start again from the default, saved.
  setDelegateState(ChatDelegateCtrl::kDefaultLimit, false, delegatePanelOpen_);
}

// Changes no local state: hasDelegate() reads the reply records, not a field set here.
void ChatCtrl::stopDelegate() {
  if (sessionId_.isEmpty()) return;
  if (!sendDelegateStop(im(), sessionId_, clock().nowMs())) tellNotSent();
}

// Steps from the current limit and clamps. At kMaxLimit a step of +1 gives the same number again,
// so no edit is made.
void ChatCtrl::adjustDelegateRounds(int step) {
  if (delegate().agentId().isEmpty()) return;
  const int next = std::clamp(maxConsecutiveReplies_ + step, ChatDelegateCtrl::kMinLimit, ChatDelegateCtrl::kMaxLimit);
  if (next != maxConsecutiveReplies_) editMaxConsecutiveReplies(next);
}

// Saving means sending the start again for the same agent with the edited limit. The unsaved mark
// is cleared only after the send succeeds, so after a failure another call tries again.
void ChatCtrl::saveDelegateRounds() {
  if (!maxConsecutiveRepliesDirty_) return;
  const QString agentId = delegate().agentId();
  if (agentId.isEmpty()) return;
  if (!sendDelegateStart(im(), sessionId_, agentId, maxConsecutiveReplies_, clock().nowMs())) {
    tellNotSent();
    return;
  }
  setDelegateState(maxConsecutiveReplies_, false, delegatePanelOpen_);
}

void ChatCtrl::startVoiceDelegate(const QString& agentId) {
  const QString id = agentId.trimmed();
  if (id.isEmpty() || sessionId_.isEmpty()) return;
  if (!sendVoiceDelegateStart(im(), sessionId_, id)) tellNotSent();
}

void ChatCtrl::stopVoiceDelegate() {
  if (sessionId_.isEmpty()) return;
  if (!sendVoiceDelegateStop(im(), sessionId_)) tellNotSent();
}

void ChatCtrl::openAttachmentFile(const QString& mediaUrl) {
  const QUrl url(mediaUrl.trimmed());
  // A refused address (a tile shows it as empty) and a launch nothing took
  // both say so; a tap that does nothing looks like a broken tile.
  if (!isAllowedMessageMediaUrl(url, QUrl(apiBaseUrl()))) {
    services_.showToast(i18n("chat_attachment_open_failed"), true);
    return;
  }
  // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement, before the wait is over.
  [](ChatCtrl* self, ChatLinks* links, QUrl target, LivenessGuard alive) -> QCoro::Task<> {
    QCoro::Task<bool> opening = links->openExternalLink(std::move(target));
    const bool opened = co_await opening;
    // The guard has to be tested before isClosed(), because after the wait the controller may be
    // gone and `self` must not be touched.
    if (opened || !alive || self->isClosed()) co_return;
    self->services_.showToast(i18n("chat_attachment_open_failed"), true);
  }(this, &services_.links.get(), url, guard());
}

// Keeps one viewer at a time, owned by this controller. A text that canOpen() refuses returns null
// and leaves the earlier viewer in place.
QObject* ChatCtrl::longMessageViewer(const QString& fullText) {
  if (!LongMessageViewerState::canOpen(fullText)) return nullptr;
  // Deleted later rather than at once, so a view still showing the old viewer does not lose it in
  // the middle of this call.
  if (longViewer_) longViewer_->deleteLater();
  longViewer_ = new LongMessageViewerState(fullText, &services_.clipboard.get(), this);
  return longViewer_;
}

QObject* ChatCtrl::messageModel() const { return window().model(); }

void ChatCtrl::scrollByPages(double pages) {
  ChatScrollSurface* s = scrollSurface();
  if (!s || !s->hasPosition()) return;
  // A page is nine tenths of the viewport, so some of the old content stays in sight. At offset
  // 1000 with a height of 600, -1 page aims at 1000 - 540 = 460. An unknown height counts as 0,
  // which leaves just the clamped current offset.
  const double target =
      std::clamp(s->offset() + pages * s->viewportHeight().value_or(0) * 0.9, s->minExtent(), s->maxExtent());
  // Paging by keyboard is reported as a wheel scroll, before the jump, so the lifecycle part
  // treats it as the user's own scrolling.
  lifecycle().onWheelScroll();
  s->jumpTo(target);
}

void ChatCtrl::scrollToLoadedTop() { lifecycle().scrollToLoadedTop(); }

void ChatCtrl::scrollToEnd() {
  // The keyboard asks for the end now, whatever a recent wheel or drag said;
  // the viewport then follows new messages again.
  lifecycle().goToEnd();
}

// Growing text asks for a scroll only while the lifecycle part wants the bottom; otherwise this
// handler leaves the position alone.
void ChatCtrl::onStreamTextGrew() {
  if (lifecycle().wantsBottom()) lifecycle().requestChatScrollToBottom();
}

// Decided from the session record (peer type 2 is an agent), so the answer is false while there is
// no record.
bool ChatCtrl::isPrivateAgentChat() const {
  if (isGroup()) return false;
  const auto record = sessionRecord();
  return record && record->peer_type == 2;
}

QString ChatCtrl::headerAvatarSeed() {
  // Reads fields only: a look-up that may ask for a profile would notify
  // while the header's binding reads it.
  const auto record = sessionRecord();
  const QString peer = record ? record->peer_id : QString();
  const bool agent = !isGroup() && record && record->peer_type == 2;
  return chatHeaderAvatarSeed(isGroup(), sessionId_, agent, peer, isGroup() ? QString() : peerId_, title_);
}

QString ChatCtrl::visitorBannerText() const {
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // argument, and hides the free function.
  return isVisitorSession_ ? nolu::visitorBannerText(visitorInfo_) : QString();
}

// Works on a copy of the member ids and adds the agent peer of a private chat. A blank peer id is
// skipped, and the set absorbs one that is already there.
QSet<QString> ChatCtrl::sessionAgentIds() const {
  QSet<QString> ids = agentMemberIds_;
  if (!isGroup()) {
    const auto record = sessionRecord();
    if (record && record->peer_type == 2 && !record->peer_id.trimmed().isEmpty()) ids.insert(record->peer_id.trimmed());
  }
  return ids;
}

QString ChatCtrl::expandMentionsForDisplay(const QString& text) const {
  if (!text.contains(QLatin1Char('@'))) return text;
  // The cast is needed because names() is not const: it may make the part on first use.
  ChatNamesCtrl& n = const_cast<ChatCtrl*>(this)->names();
  return expandMentionTokens(
      text, [&n](const QString& id) { return n.mentionNameOf(id); },
      [&n](const QString& id) { return n.mentionAliasesOf(id); });
}

// The run state is looked up by each message's own trimmed session id, not by the id of this chat.
QString ChatCtrl::bodyTextOf(const MessageModel& message) const {
  const ChatCtrlRowPeople people(const_cast<ChatCtrl&>(*this));
  const AgentOutputStates* runs = &messaging().outputs;
  return chatBodyText(message, ChatRowInputs(services_.translations.get(), people, [runs](const MessageModel& m) {
                        return isAgentRunActiveFor(m, runs->stateOf(m.session_id.trimmed()));
                      }));
}

}  // namespace nolu
