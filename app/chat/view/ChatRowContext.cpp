#include "chat/view/ChatRowContext.h"

#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "core/i18n/Translations.h"
#include "core/json/JsonVariant.h"

#include <QDateTime>

namespace nolu {

QString chatDisplayText(const MessageModel& m, const ChatRowInputs& in) {
  const QString notice = bindDirectoryNoticeOf(m.content);
  if (!notice.isEmpty()) return notice;
  return in.expandMentions ? in.expandMentions(m) : m.content;
}

QString visibleToLabel(const QString& namesText) {
  return namesText.isEmpty() ? i18n("chat_visible_to_label") : i18n("chat_visible_to_label_names").arg(namesText);
}

ChatRowContext buildChatRowContext(const ChatViewModel& vm, int i, const ChatRowInputs& in) {
  ChatRowContext c;
  if (i < 0 || std::size_t(i) >= vm.messages.size()) return c;
  const MessageModel& m = vm.messages[std::size_t(i)];
  c.rowKey = messageRowKey(m);
  c.msgId = m.msg_id;
  c.extra = m.extra;
  c.isThinking = m.is_thinking;
  if (isHiddenChatMessage(m, in.sessionAgentIds) || vm.displayGroups.hiddenIndexes.contains(i)) return c;
  c.displayText = chatDisplayText(m, in);
  if (m.msg_type == 3) {
    c.kind = ChatRowContext::Kind::system;
    return c;
  }
  c.kind = ChatRowContext::Kind::bubble;
  const QString status = m.status.value_or(QString());
  c.streaming = !m.msg_id.isEmpty() && in.streamingIds.contains(m.msg_id);
  c.own = isOwnMessage(m, in.ownUserId);
  c.sending = status.startsWith(QLatin1String("sending"));
  c.failed = status.startsWith(QLatin1String("failed"));
  const bool later = std::size_t(i) < vm.hasLaterNonUserMessage.size() && vm.hasLaterNonUserMessage[std::size_t(i)];
  if (showsAgentDeliveryStatus(m, later, in.delivery)) {
    const auto key = agentDeliveryLabelKey(m.agent_delivery_status.value_or(QString()).trimmed());
    if (key) c.deliveryLabel = i18n(*key);
  }
  c.deliveryFailure = isDeliveryFailureShown(m, later, in.delivery);
  c.status = chatStatusLine(c.own, status, c.deliveryLabel, c.deliveryFailure);
  const int prev = std::size_t(i) < vm.previousVisibleIndex.size() ? vm.previousVisibleIndex[std::size_t(i)] : -1;
  if (prev >= 0 && std::size_t(prev) < vm.messages.size())
    c.continuation =
        senderContinuityKey(vm.messages[std::size_t(prev)], in.ownUserId) == senderContinuityKey(m, in.ownUserId);
  // A voice transcript speaks for the member who spoke.
  c.senderId = m.sender_id;
  if (m.msg_type == 6) {
    const auto it = m.extra.find("speaker_user_id");
    if (it != m.extra.end() && it->is_string() && !it->get<std::string>().empty())
      c.senderId = QString::fromStdString(it->get<std::string>());
  }
  c.senderType = m.sender_type;
  c.senderName = in.senderName ? in.senderName(c.own, c.senderId, c.senderType) : QString();
  c.avatarUrl = in.avatarUrl ? in.avatarUrl(c.own, c.senderId, c.senderType) : QString();
  c.avatarSeed = senderAvatarSeed(in.ownUserId, c.own, c.senderId, c.senderType);
  c.showHeader = !c.senderName.isEmpty() && !c.continuation;
  c.timeLabel =
      formatChatTimeLabel(m.created_at, in.zone.isValid() ? QDateTime::fromMSecsSinceEpoch(in.delivery.nowMs, in.zone)
                                                          : QDateTime::fromMSecsSinceEpoch(in.delivery.nowMs));
  c.visibleToRestricted = in.isGroup && m.visible_to && !m.visible_to->isEmpty();
  if (c.visibleToRestricted)
    c.visibleToText = visibleToLabel(in.visibleToNames ? in.visibleToNames(*m.visible_to, c.senderId) : QString());
  if (c.own) {
    const auto audit = m.extra.find("audit");
    c.auditBadge = audit != m.extra.end() && audit->is_object() && audit->value("enabled", false) == true &&
                   audit->value("scope", std::string()) == "turn";
  }
  c.quotedMessageId = m.quoted_message_id.value_or(QString()).trimmed();
  if (!c.quotedMessageId.isEmpty()) {
    const auto q = vm.messageById.constFind(c.quotedMessageId);
    if (q != vm.messageById.cend()) {
      MessageModel copy = *q;
      copy.content = chatDisplayText(*q, in);
      c.quoted = copy;
    }
  }
  const auto card = vm.displayGroups.replacementCards.find(i);
  if (card != vm.displayGroups.replacementCards.end()) c.replacementCard = card->second;
  return c;
}

// Keep in step with showsTheSameAs below: every field read here is compared
// there.
QVariantMap ChatRowContext::toVariantMap() const {
  static const char* kinds[] = {"hidden", "system", "bubble"};
  const char* statusKinds[] = {"none", "muted", "error"};
  const BubbleCornerRadii radii = bubbleCornerRadii(own);
  QVariantMap out{
      {QStringLiteral("kind"), QString::fromLatin1(kinds[int(kind)])},
      {QStringLiteral("rowKey"), rowKey},
      {QStringLiteral("msgId"), msgId},
      {QStringLiteral("own"), own},
      {QStringLiteral("streaming"), streaming},
      {QStringLiteral("continuation"), continuation},
      {QStringLiteral("showHeader"), showHeader},
      {QStringLiteral("senderId"), senderId},
      {QStringLiteral("senderType"), senderType},
      {QStringLiteral("senderName"), senderName},
      {QStringLiteral("avatarUrl"), avatarUrl},
      {QStringLiteral("avatarSeed"), avatarSeed},
      {QStringLiteral("timeLabel"), timeLabel},
      {QStringLiteral("text"), displayText},
      // What a screen reader reads of a long text: its start.
      {QStringLiteral("a11yText"),
       displayText.size() > 500 ? displayText.left(500) + QStringLiteral("…") : displayText},
      {QStringLiteral("extra"), jsonToVariant(extra)},
      {QStringLiteral("isThinking"), isThinking},
      {QStringLiteral("statusKind"), QString::fromLatin1(statusKinds[int(status.kind)])},
      {QStringLiteral("statusText"), status.text},
      {QStringLiteral("retry"), status.retry},
      {QStringLiteral("visibleToRestricted"), visibleToRestricted},
      {QStringLiteral("visibleToText"), visibleToText},
      {QStringLiteral("auditBadge"), auditBadge},
      {QStringLiteral("quotedMessageId"), quotedMessageId},
      {QStringLiteral("quotedText"), quoted ? quoted->content : QString()},
      {QStringLiteral("radiusTopLeft"), radii.topLeft},
      {QStringLiteral("radiusTopRight"), radii.topRight},
  };
  return out;
}

bool ChatRowContext::showsTheSameAs(const ChatRowContext& o) const {
  // Cheap fields first; the texts and the extra last.
  return kind == o.kind && own == o.own && streaming == o.streaming && continuation == o.continuation &&
         showHeader == o.showHeader && senderType == o.senderType && isThinking == o.isThinking &&
         status.kind == o.status.kind && status.retry == o.status.retry &&
         visibleToRestricted == o.visibleToRestricted && auditBadge == o.auditBadge && rowKey == o.rowKey &&
         msgId == o.msgId && senderId == o.senderId && senderName == o.senderName && avatarUrl == o.avatarUrl &&
         avatarSeed == o.avatarSeed && timeLabel == o.timeLabel && status.text == o.status.text &&
         visibleToText == o.visibleToText && quotedMessageId == o.quotedMessageId &&
         (quoted ? quoted->content : QString()) == (o.quoted ? o.quoted->content : QString()) &&
         displayText == o.displayText && extra == o.extra;
}

}  // namespace nolu
