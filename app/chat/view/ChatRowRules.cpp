/*
 * Decides, from a message and a few facts about its chat, what its row may show: selection, sender
 * grouping, delivery marks and labels, hidden texts, corners and the status line. The delivery
 * rules build on each other: isAgentDeliveryStatusHeld() can hold back a failure,
 * showsAgentDeliveryStatus() asks it, and showsAgentDeliveryMark() and isDeliveryFailureShown()
 * start from that answer. The label and failure flag that result feed chatStatusLine(). No
 * function changes the message it is given.
 */
#include "chat/view/ChatRowRules.h"

#include "chat/ChatRowKeys.h"
#include "core/i18n/Translations.h"
#include "markdown/preview/MarkdownPlainPreview.h"

#include <QRegularExpression>

namespace nolu {

namespace {

QString rowRulesStatusOf(const MessageModel& m) { return m.agent_delivery_status.value_or(QString()).trimmed(); }

}  // namespace

// System messages, streaming ones, those still being sent and those with blank content are
// refused. A failed message with text can be selected.
bool chatMessageCanBeSelected(const MessageModel& message, const QSet<QString>& streamingIds) {
  if (message.msg_type == 3) return false;
  if (streamingIds.contains(message.msg_id)) return false;
  if (message.status.value_or(QString()).trimmed().startsWith(QLatin1String("sending"))) return false;
  return !message.content.trimmed().isEmpty();
}

// Two neighbouring messages with equal keys are shown as one sender's run. The kind is part of the
// key, so an agent and a human with the same id stay apart: "agent:7" and "human:7". Own messages
// use ownUserId before the stored sender id, and a type 5 sender without an id gives
// "type:5:unknown".
QString senderContinuityKey(const MessageModel& m, const QString& ownUserId) {
  if (isOwnMessage(m, ownUserId)) {
    QString id = ownUserId.trimmed();
    if (id.isEmpty()) id = m.sender_id.trimmed();
    if (id.isEmpty()) id = QStringLiteral("me");
    return QStringLiteral("self:human:") + id;
  }
  QString word;
  if (m.sender_type == 2)
    word = QStringLiteral("agent");
  else if (m.sender_type == 1)
    word = QStringLiteral("human");
  else
    word = QStringLiteral("type:") + QString::number(m.sender_type);
  const QString id = m.sender_id.trimmed();
  return word + QLatin1Char(':') + (id.isEmpty() ? QStringLiteral("unknown") : id);
}

// Returns a translation key, not the text. The comparison is exact, so "queued" and "responded"
// have no label; they appear as marks only.
std::optional<QString> agentDeliveryLabelKey(const QString& status) {
  if (status == QLatin1String("failed:channel_unavailable"))
    return QString::fromLatin1(textKey("chat_agent_channel_offline"));
  if (status == QLatin1String("received")) return QString::fromLatin1(textKey("chat_agent_delivery_received"));
  if (status == QLatin1String("timeout")) return QString::fromLatin1(textKey("chat_agent_delivery_timeout"));
  if (status == QLatin1String("failed")) return QString::fromLatin1(textKey("chat_agent_delivery_failed"));
  return std::nullopt;
}

QString agentDeliveryMark(bool own, const QString& sendStatus, const QString& deliveryStatus, bool shown) {
  if (!own || !shown) return QString();
  // While the message itself is unsent or failed to send, the status line speaks for it and a
  // delivery mark would contradict it.
  if (sendStatus.startsWith(QLatin1String("sending")) || sendStatus.startsWith(QLatin1String("failed")))
    return QString();
  const QString s = deliveryStatus.trimmed();
  if (s == QLatin1String("queued") || s == QLatin1String("received") || s == QLatin1String("responded")) return s;
  return QString();
}

QString agentDeliveryMarkText(const QString& mark) {
  if (mark == QLatin1String("queued")) return i18n("chat_agent_delivery_mark_queued");
  if (mark == QLatin1String("received")) return i18n("chat_agent_delivery_mark_received");
  if (mark == QLatin1String("responded")) return i18n("chat_agent_delivery_mark_responded");
  return QString();
}

bool isAgentRunActiveFor(const MessageModel& m, const std::optional<Json>& run) {
  if (m.session_id.trimmed().isEmpty() || m.msg_id.trimmed().isEmpty() || !run || !run->is_object()) return false;
  auto text = [&](const char* key) {
    const auto it = run->find(key);
    return it != run->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
  };
  const QString trigger = text("trigger_msg_id");
  // A run that names no trigger message is taken to match; one that names another message is not
  // this message's run.
  if (!trigger.isEmpty() && trigger != m.msg_id.trimmed()) return false;
  static const QSet<QString> active{QStringLiteral("queued"), QStringLiteral("received"), QStringLiteral("streaming"),
                                    QStringLiteral("stopping")};
  return active.contains(text("state"));
}

// Only the exact "failed" and "timeout" can be held; "failed:channel_unavailable" is shown at
// once.
bool isAgentDeliveryStatusHeld(const MessageModel& m, const QString& status, const ChatDeliveryContext& ctx) {
  if (status != QLatin1String("failed") && status != QLatin1String("timeout")) return false;
  if (ctx.agentRunActive(m)) return true;
  const qint64 age = ctx.nowMs - m.created_at;
  // A message 59999 ms old is held and one 60000 ms old is not. A creation time of zero, or one
  // later than nowMs, does not hold the status back.
  return m.created_at > 0 && age >= 0 && age < 60000;
}

bool mentionsAgentMember(const MessageModel& m, const ChatDeliveryContext& ctx) {
  const auto it = m.extra.find("mention_user_ids");
  if (it == m.extra.end() || !it->is_array() || ctx.agentMemberIds.isEmpty()) return false;
  // Ids may be stored as strings or as integers; both 42 and "42" find the member "42". Entries of
  // other types are skipped.
  for (const Json& entry : *it) {
    QString id;
    if (entry.is_string())
      id = QString::fromStdString(entry.get<std::string>()).trimmed();
    else if (entry.is_number_integer())
      id = QString::number(entry.get<qint64>());
    if (!id.isEmpty() && ctx.agentMemberIds.contains(id)) return true;
  }
  return false;
}

bool showsAgentDeliveryStatus(const MessageModel& m, bool laterNonUser, const ChatDeliveryContext& ctx) {
  const QString s = rowRulesStatusOf(m);
  if (m.sender_type != 1 || s.isEmpty()) return false;
  if (isAgentDeliveryStatusHeld(m, s, ctx)) return false;
  // In a group the mention decides, whatever came later. In a direct chat a later non-user message
  // retires "received", "failed" and "timeout", while others such as "failed:channel_unavailable"
  // stay.
  if (ctx.isGroup) return mentionsAgentMember(m, ctx);
  if (!laterNonUser) return true;
  return s != QLatin1String("received") && s != QLatin1String("failed") && s != QLatin1String("timeout");
}

// Wider than the status rule: a human's group message that mentions no agent member still gets its
// mark when it is queued, received or responded.
bool showsAgentDeliveryMark(const MessageModel& m, bool laterNonUser, const ChatDeliveryContext& ctx) {
  if (showsAgentDeliveryStatus(m, laterNonUser, ctx)) return true;
  if (!ctx.isGroup || m.sender_type != 1) return false;
  const QString s = rowRulesStatusOf(m);
  return s == QLatin1String("queued") || s == QLatin1String("received") || s == QLatin1String("responded");
}

bool isDeliveryFailureShown(const MessageModel& m, bool laterNonUser, const ChatDeliveryContext& ctx) {
  if (!showsAgentDeliveryStatus(m, laterNonUser, ctx)) return false;
  const QString s = rowRulesStatusOf(m);
  return s == QLatin1String("timeout") || s == QLatin1String("failed") ||
         s == QLatin1String("failed:channel_unavailable");
}

bool isApprovalCommandText(const QString& text) {
  // An argument is required: "/approve 12" and "/nolu approval 12" match in either case, while
  // "/approve" alone does not.
  static const QRegularExpression command(QStringLiteral("^/(approve|nolu[ \\t\\n\\r\\f\\v]+approval)"
                                                         "[ \\t\\n\\r\\f\\v]+[^ \\t\\n\\r\\f\\v]"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QStringView trimmed = QStringView(text).trimmed();
  // The cheap test for the slash spares ordinary messages the pattern match.
  return trimmed.startsWith(u'/') && command.match(trimmed).hasMatch();
}

bool isHiddenChatMessage(const MessageModel& m, const QSet<QString>& sessionAgentIds) {
  // An approval command is hidden only when an agent of the session sent it; the same text typed
  // by a person stays visible. The general hidden-text rule is not asked for such commands.
  if (isApprovalCommandText(m.content)) return m.sender_type == 2 && sessionAgentIds.contains(m.sender_id.trimmed());
  return isHiddenChatText(m.content);
}

QString bindDirectoryNoticeOf(const Translations& texts, const QString& text) {
  const QString path = bindDirectoryPathFromLink(text);
  return path.isEmpty() ? QString() : bindDirectoryMessageText(texts, path);
}

// One top corner is squared, the right one for own messages and the left one for others; the
// remaining corners keep the struct's defaults.
BubbleCornerRadii bubbleCornerRadii(bool own) {
  BubbleCornerRadii r;
  if (own)
    r.topRight = 0;
  else
    r.topLeft = 0;
  return r;
}

// The order sets the priority: sending, then a failed send, then a failed delivery, then a plain
// delivery label. With status "failed" and a delivery label both present, the text is the send
// failure's. Others' messages get the default line.
ChatStatusLine chatStatusLine(bool own, const QString& status, const std::optional<QString>& deliveryLabel,
                              bool deliveryFailure) {
  ChatStatusLine line;
  if (!own) return line;
  const bool delegate = status.contains(QLatin1String("delegate"));
  if (status.startsWith(QLatin1String("sending"))) {
    line.kind = ChatStatusKind::muted;
    line.text = delegate ? i18n("chat_sending_delegate") : i18n("chat_sending");
    return line;
  }
  const bool failed = status.startsWith(QLatin1String("failed"));
  if (failed || deliveryFailure) {
    line.kind = ChatStatusKind::error;
    // Both kinds of failure offer a retry; they differ only in the text.
    line.retry = true;
    if (failed)
      line.text = delegate ? i18n("chat_send_failed_delegate") : i18n("chat_send_failed");
    else
      line.text = deliveryLabel.value_or(QString());
    return line;
  }
  if (deliveryLabel) {
    line.kind = ChatStatusKind::muted;
    line.text = *deliveryLabel;
  }
  return line;
}

}  // namespace nolu
