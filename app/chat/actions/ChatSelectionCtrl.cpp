/*
 * Turns marked chat messages into outgoing text for another conversation. The marks are row keys
 * in a set and a flag hash borrowed by reference: entering and toggling edit both and then signal,
 * while leaving the mode is only requested by signal. Menu and bar calls go through
 * forwardToTarget, which runs forwardMessages as a coroutine, then shows a toast and emits
 * forwardFinished; a conversation card takes a similar path of its own. The coroutines take a
 * liveness guard before their first wait, because this object may be gone when they resume.
 */
#include "chat/actions/ChatSelectionCtrl.h"

#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "chat/ChatThreadsCtrl.h"
#include "chat/actions/ChatActionsCtrl.h"
#include "chat/actions/ChatCardTexts.h"
#include "chat/composer/ChatComposerCtrl.h"
#include "chat/composer/ChatMentionCtrl.h"
#include "chat/view/ChatRowRules.h"
#include "core/i18n/Translations.h"
#include "im/Messaging.h"
#include "im/send/SendRoad.h"
#include "im/streams/InboundStreams.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace nolu {
namespace {

QString selectionForwardFailed() { return i18n("chat_forward_failed"); }
QString selectionForwardQueued(int n) { return i18nPlural("chat_forward_queued", n).arg(n); }

// Strictly less, so messages with equal times count as equivalent and the stable sorts keep their
// incoming order.
bool selectionByCreatedAt(const MessageModel& a, const MessageModel& b) { return a.created_at < b.created_at; }

}  // namespace

// Only an at sign directly followed by a digit matches: "@12 and @bob" becomes "＠12 and @bob".
QString escapeMentionIds(const QString& text) {
  if (text.isEmpty() || !text.contains(QLatin1Char('@'))) return text;
  static const QRegularExpression id(QStringLiteral("@([0-9]+)"));
  QString out = text;
  out.replace(id, QStringLiteral("＠\\1"));
  return out;
}

// Items are numbered from 1 in the order given; sorting is left to the caller. Trailing whitespace
// of the whole result is cut, including any that ends the last message.
QString buildMergedForwardText(const QString& emptyTextLabel, const QList<ForwardItem>& items,
                               const QString& senderLabel, const QString& timeLabel, const QString& header) {
  if (items.isEmpty()) return QString();
  QString out = QStringLiteral("[") + header + QStringLiteral("]\n");
  for (int i = 0; i < items.size(); ++i) {
    const ForwardItem& item = items[i];
    // The previous item already ended with a newline, so this leaves a blank line on both sides of
    // the dashes.
    if (i > 0) out += QStringLiteral("\n---\n\n");
    const QString name = item.senderName.trimmed().isEmpty() ? QStringLiteral("-") : item.senderName.trimmed();
    const QString time = QDateTime::fromMSecsSinceEpoch(item.createdAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The labels go in through one two-argument call, so a sender name that itself contains "%1"
    // or "%3" is kept literally.
    out += QStringLiteral("%1. %2: %3\n").arg(i + 1).arg(senderLabel, name);
    out += timeLabel + QStringLiteral(": ") + time + QLatin1Char('\n');
    // Only a truly empty text gets the label; one made of spaces is kept as it is.
    out += (item.text.isEmpty() ? emptyTextLabel : item.text) + QLatin1Char('\n');
  }
  while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
  return out;
}

// The deps hold references, so what they refer to must outlive this object.
ChatSelectionCtrl::ChatSelectionCtrl(ChatSelectionDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {}

// Turns the guards held by suspended forwards false, so they stop before touching members that no
// longer exist.
ChatSelectionCtrl::~ChatSelectionCtrl() { alive_.invalidate(); }

// The answer depends on which messages are streaming at this moment, so callers ask again instead
// of keeping an earlier result.
bool ChatSelectionCtrl::canSelect(const MessageModel& m) const {
  return chatMessageCanBeSelected(m, d_.messaging.streams.streamingMsgIds());
}

bool ChatSelectionCtrl::isSelectable(const QString& msgId) const {
  const auto m = d_.page.actions().messageById(msgId);
  return m && canSelect(*m);
}

// Looks only at the mark and does not ask canSelect, whereas selectedMessages requires both.
bool ChatSelectionCtrl::isSelected(const QString& msgId) const {
  const auto m = d_.page.actions().messageById(msgId);
  return m && d_.selectedKeys.contains(messageRowKey(*m));
}

// Starts over with exactly one mark; an unknown or unselectable message leaves the current marks
// alone.
void ChatSelectionCtrl::enterSelection(const QString& msgId) {
  const auto m = d_.page.actions().messageById(msgId);
  if (!m || !canSelect(*m)) return;
  const QString key = messageRowKey(*m);
  // Old entries are set to false rather than removed, so rows marked before stay in the hash and
  // read as unmarked.
  for (auto it = d_.rowFlags.begin(); it != d_.rowFlags.end(); ++it) it.value() = false;
  d_.selectedKeys.clear();
  d_.selectedKeys.insert(key);
  d_.rowFlags[key] = true;
  d_.page.mention().closePicker();
  d_.page.composer().clearReplyTarget();
  Q_EMIT selectionEdited();
}

void ChatSelectionCtrl::toggleSelection(const QString& msgId) {
  const auto m = d_.page.actions().messageById(msgId);
  if (!m || !canSelect(*m)) return;
  const QString key = messageRowKey(*m);
  // remove() returns true only if the key was present, so one call both tests and clears the mark.
  // The set and the hash must change together, or a row would show a state that forwarding does
  // not follow.
  if (d_.selectedKeys.remove(key)) {
    d_.rowFlags[key] = false;
  } else {
    d_.selectedKeys.insert(key);
    d_.rowFlags[key] = true;
  }
  Q_EMIT selectionEdited();
}

// Clears nothing itself; the marks stay until whoever handles the signal clears them.
void ChatSelectionCtrl::exitSelection() { Q_EMIT exitRequested(); }

// Walks the chat's window rather than the key set, so a mark whose message is no longer in the
// window yields nothing. The result runs from oldest to newest.
std::vector<MessageModel> ChatSelectionCtrl::selectedMessages() const {
  std::vector<MessageModel> out;
  if (d_.selectedKeys.isEmpty()) return out;
  for (const MessageModel& m : d_.page.windowMessages()) {
    if (canSelect(m) && d_.selectedKeys.contains(messageRowKey(m))) out.push_back(m);
  }
  std::stable_sort(out.begin(), out.end(), selectionByCreatedAt);
  return out;
}

QVariantList ChatSelectionCtrl::forwardTargets() {
  QVariantList out;
  for (const ConversationTargetEntry& e : d_.page.threads().threadEntries()) {
    out.append(QVariantMap{{QStringLiteral("sessionId"), e.sessionId},
                           {QStringLiteral("title"), e.title},
                           {QStringLiteral("preview"), e.preview()},
                           {QStringLiteral("isGroup"), e.isGroup},
                           {QStringLiteral("key"), e.key},
                           {QStringLiteral("avatarUrl"), e.avatarUrl}});
  }
  if (out.isEmpty()) d_.showToast(i18n("chat_forward_no_target"), true);
  return out;
}

// Ignores case and the blanks around the query: " Ann " finds the title "Joanna". A blank query
// returns the entries unfiltered.
QVariantList ChatSelectionCtrl::filterTargets(const QVariantList& entries, const QString& query) const {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return entries;
  QVariantList out;
  for (const QVariant& v : entries) {
    const QVariantMap e = v.toMap();
    if (e.value(QStringLiteral("title")).toString().toLower().contains(q) ||
        e.value(QStringLiteral("preview")).toString().toLower().contains(q))
      out.append(e);
  }
  return out;
}

// Leaving multi-select is only asked for after a forward that counted at least one message, so a
// failure keeps the marks for another try.
void ChatSelectionCtrl::forwardSelected(bool merged, const QString& targetSessionId) {
  std::vector<MessageModel> messages = selectedMessages();
  if (messages.empty()) {
    d_.showToast(i18n("chat_forward_select_hint"), true);
    return;
  }
  forwardToTarget(std::move(messages), merged ? ChatForwardDispatchMode::merged : ChatForwardDispatchMode::separate,
                  targetSessionId, true);
}

void ChatSelectionCtrl::forwardOne(const QString& msgId, const QString& targetSessionId) {
  const auto m = d_.page.actions().messageById(msgId);
  if (!m || !canSelect(*m)) return;
  forwardToTarget({*m}, ChatForwardDispatchMode::separate, targetSessionId, false);
}

// Starts the forward and returns at once; the outcome arrives through the toast and
// forwardFinished.
void ChatSelectionCtrl::forwardToTarget(std::vector<MessageModel> messages, ChatForwardDispatchMode mode,
                                        QString target, bool leaveSelection) {
  const LivenessGuard alive = alive_.guard();
  // The lambda captures nothing and takes its data as parameters by value: a coroutine keeps its
  // parameters in its frame, but captures would die with the lambda when this function returns.
  auto run = [](ChatSelectionCtrl* self, LivenessGuard guard, std::vector<MessageModel> list,
                ChatForwardDispatchMode how, QString to, bool leave) -> QCoro::Task<> {
    auto task = self->forwardMessages(std::move(list), how, to);
    const int count = co_await std::move(task);
    if (!guard) co_return;  // the chat closed: no toast, selection untouched
    const auto& toastFn = self->d_.showToast;
    // Zero covers a blank target, no selectable message and texts that are all blank.
    if (count < 1) {
      toastFn(selectionForwardFailed(), true);
    } else {
      if (leave) Q_EMIT self->exitRequested();
      toastFn(selectionForwardQueued(count), false);
    }
    Q_EMIT self->forwardFinished(count);
  };
  // The returned task is dropped on purpose: a QCoro task starts right away and keeps running
  // without its handle.
  run(this, alive, std::move(messages), mode, std::move(target), leaveSelection);
}

void ChatSelectionCtrl::forwardCard(const QString& targetSessionId) {
  auto run = [](ChatSelectionCtrl* self, LivenessGuard guard, QString to) -> QCoro::Task<> {
    auto task = self->forwardConversationCard(to);
    const int count = co_await std::move(task);
    if (!guard) co_return;
    const auto& toastFn = self->d_.showToast;
    toastFn(count > 0 ? selectionForwardQueued(count) : selectionForwardFailed(), count < 1);
    Q_EMIT self->forwardFinished(count);
  };
  run(this, alive_.guard(), targetSessionId);
}

// Gives 0 as well if the chat closes while the send is awaited.
QCoro::Task<int> ChatSelectionCtrl::forwardConversationCard(QString targetSessionId) {
  const QString sid = d_.page.sessionId().trimmed();
  const QString title = d_.page.names().sessionTitle();
  const QString target = targetSessionId.trimmed();
  if (sid.isEmpty() || title.trimmed().isEmpty() || target.isEmpty()) co_return 0;
  const bool group = d_.page.isGroup();
  // A group has no single peer, so the peer's id, name and avatar are passed empty.
  const auto card =
      buildConversationCard(sid, d_.page.sessionType(), title, group ? QString() : d_.page.peerUserId(),
                            group ? QString() : d_.page.peerName(), group ? QString() : d_.page.peerAvatarUrl());
  const auto* message = std::get_if<OutgoingCardMessage>(&card);
  // The builder can answer with something other than a message; then nothing is sent.
  if (!message) co_return 0;
  const QString text = message->content;
  const LivenessGuard alive = alive_.guard();
  const std::optional<Json> extra = d_.page.actions().withAuditExtra(target, std::nullopt);
  auto send = d_.page.actions().sendChatMessage(text, target, extra, false);
  co_await std::move(send);
  co_return alive ? 1 : 0;
}

// Takes its arguments by value because it outlives the caller's. Separate mode sends one message
// per item and counts them; merged mode sends a single text.
QCoro::Task<int> ChatSelectionCtrl::forwardMessages(std::vector<MessageModel> messages, ChatForwardDispatchMode mode,
                                                    QString targetSessionId) {
  const QString target = targetSessionId.trimmed();
  if (target.isEmpty()) co_return 0;
  std::vector<MessageModel> list;
  for (const MessageModel& m : messages) {
    // Checked again here, since this method is public and may be given an unfiltered list.
    if (canSelect(m)) list.push_back(m);
  }
  std::stable_sort(list.begin(), list.end(), selectionByCreatedAt);
  if (list.empty()) co_return 0;
  const LivenessGuard alive = alive_.guard();
  SendRoad* road = &d_.messaging.sendRoad;
  if (mode == ChatForwardDispatchMode::separate) {
    int count = 0;
    for (const MessageModel& m : list) {
      // Escaping comes after expansion, so it also covers an at sign with digits that expansion
      // leaves or brings in.
      const QString text = escapeMentionIds(d_.page.expandMentionsForDisplay(m.content));
      // Blank texts are skipped and not counted: three messages with one blank give 2.
      if (text.trimmed().isEmpty()) continue;
      std::optional<Json> extra;
      if (m.extra.is_object() && !m.extra.empty()) {
        // Works on a copy without the mention ids, the delegate origin and the source's audit
        // entry; the audit part is settled anew for the target below.
        Json copy = m.extra;
        copy.erase("mention_user_ids");
        copy.erase("delegate_origin");
        copy.erase("audit");
        // If nothing is left after the erasures, the extra stays none instead of becoming an empty
        // object.
        if (!copy.empty()) extra = copy;
      }
      extra = d_.page.actions().withAuditExtra(target, extra);
      auto send = road->sendTextMessage({.content = text, .sessionId = target, .extra = extra, .announce = false});
      // Each send is awaited before the next begins, which keeps the messages in time order.
      co_await std::move(send);
      // The send just awaited is not counted when the chat has closed: if that happens during the
      // third, the result is 2.
      if (!alive) co_return count;
      ++count;
    }
    co_return count;
  }
  QList<ForwardItem> items;
  const QString own = d_.page.ownId();
  for (const MessageModel& m : list) {
    items.append(
        {d_.page.names().senderDisplayName(d_.page.isGroup(), isOwnMessage(m, own), m.sender_id, m.sender_type),
         escapeMentionIds(d_.page.expandMentionsForDisplay(m.content)), m.created_at});
  }
  const QString text = buildMergedForwardText(i18n("chat_forward_empty_content"), items, i18n("chat_forward_sender"),
                                              i18n("chat_forward_time"), i18n("chat_forward_merged_header"));
  if (text.trimmed().isEmpty()) co_return 0;
  const std::optional<Json> extra = d_.page.actions().withAuditExtra(target, std::nullopt);
  auto send = road->sendTextMessage({.content = text, .sessionId = target, .extra = extra, .announce = false});
  co_await std::move(send);
  // Counts the messages merged, not the texts sent: five messages in one text give 5.
  co_return int(list.size());
}

}  // namespace nolu
