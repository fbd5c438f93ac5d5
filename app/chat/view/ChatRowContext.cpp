/*
 * Turns one message of the view model into the values its row shows. buildChatRowContext() fills a
 * context step by step, and later steps read what earlier ones set: the sender's name needs the
 * resolved sender id, the status line needs the delivery label. It returns early for an index out
 * of range, a hidden row and a system row, which keep the defaults for the rest. value() then
 * hands the context out field by field, and differingFields() compares two contexts field by
 * field. chatDisplayText() supplies the text both of a row and of the message it quotes.
 */
#include "chat/view/ChatRowContext.h"

#include "core/text/OutsideText.h"

#include "agent_chat/cards/CardTexts.h"
#include "chat/ChatNamesCtrl.h"
#include "chat/ChatRowKeys.h"
#include "core/i18n/Translations.h"
#include "markdown/preview/MarkdownPlainPreview.h"
#include "markdown/tree/ChatMediaAttachment.h"

#include <QDateTime>
#include <QRegularExpression>

namespace nolu {

QString chatDisplayText(const MessageModel& m, const ChatRowInputs& in) {
  const QString notice = bindDirectoryNoticeOf(in.translations.get(), m.content);
  if (!notice.isEmpty()) return notice;
  // Shown, a letter keeps a few marks (thousands stall the layout).
  return boundCombiningMarks(in.people->expandMentions(m), kMaxBodyCombiningMarks);
}

// The lines are stripped from the finished display text, so mentions are already written out when
// the attachment lines are looked for. Without an "attachments" entry the text is returned whole.
QString chatBodyText(const MessageModel& m, const ChatRowInputs& in) {
  const QString text = chatDisplayText(m, in);
  if (!m.extra.contains("attachments")) return text;
  return stripListedLines(text, attachmentLinesOf(parseMessageAttachments(m.extra)));
}

namespace {

// Table pipes, "$...$" and image links mean nothing read aloud: the text as
// the list's preview shows it, cut where a listener would stop anyway.
QString rowSpokenText(const QString& text, const Translations& texts) {
  QString plain = cachedMarkdownPlainPreview(texts, text, false);
  if (plain.isEmpty()) {
    // A card message (its card's line as a link to the card, which previews
    // drop) reads as that line, never as the link's markup.
    static const QRegularExpression cardLink(QStringLiteral(R"(^\[((?:[^\]\\]|\\.)*)\]\(nolu://card/[^)\s]+\)$)"));
    static const QRegularExpression escaped(QStringLiteral(R"(\\(.))"));
    const QRegularExpressionMatch card = cardLink.match(text.trimmed());
    plain = card.hasMatch() ? card.captured(1).replace(escaped, QStringLiteral("\\1")).simplified() : text.simplified();
  }
  // The limit counts UTF-16 units, and a text of exactly 500 stays whole.
  if (plain.size() <= 500) return plain;
  // A character outside the basic plane takes two units. If its first half sits at index 499,
  // cutting at 500 would leave half a character, so the cut moves back to 499.
  const int cut = plain.at(499).isHighSurrogate() ? 499 : 500;
  return plain.left(cut) + QStringLiteral("…");
}

}  // namespace

QString visibleToLabel(const QString& namesText) {
  return namesText.isEmpty() ? i18n("chat_visible_to_label") : i18n("chat_visible_to_label_names").arg(namesText);
}

// An index outside the messages, negative ones included, yields a default context: hidden, with an
// empty row key. Lists that run beside vm.messages are checked against their own size before they
// are read, so a shorter list counts as having no entry for the row.
ChatRowContext buildChatRowContext(const ChatViewModel& vm, int i, const ChatRowInputs& in) {
  ChatRowContext c(in.translations);
  if (i < 0 || std::size_t(i) >= vm.messages.size()) return c;
  const MessageModel& m = vm.messages[std::size_t(i)];
  // Set before the early returns below, so a hidden row still carries its key and message id.
  c.rowKey = messageRowKey(m);
  c.msgId = m.msg_id;
  c.isThinking = m.is_thinking;
  // A row folded into a card another row shows (a tool run into its group,
  // a status into its approval or question) is not drawn on its own.
  if (isHiddenChatMessage(m, in.sessionAgentIds) || vm.displayGroups.hiddenIndexes.contains(i)) return c;
  c.displayText = chatDisplayText(m, in);
  // A system row needs its text and kind alone; sender, status and attachments keep their
  // defaults.
  if (m.msg_type == 3) {
    c.kind = ChatRowContext::Kind::system;
    return c;
  }
  c.kind = ChatRowContext::Kind::bubble;
  if (std::size_t(i) < vm.cards.size() && vm.cards[std::size_t(i)]) {
    // A bare card link reads as its card's one line, written as the markdown
    // link the client itself sends (the card views draw the card in full).
    const QString link = m.content.trimmed();
    if (link.startsWith(QLatin1String("nolu://card/"))) {
      QString line = cardPreviewLine(*vm.cards[std::size_t(i)]);
      // The backslash has to be escaped first. Done after the brackets, it would double the
      // backslashes just added for them: "a[1]" must become "a\[1\]", not "a\\[1\\]".
      line.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
          .replace(QLatin1Char('['), QLatin1String("\\["))
          .replace(QLatin1Char(']'), QLatin1String("\\]"));
      c.displayText = QLatin1Char('[') + line + QStringLiteral("](") + link + QLatin1Char(')');
    }
  }
  const QString status = m.status.value_or(QString());
  // An unsent message may have no id yet, and an empty id must not count as streaming.
  c.streaming = !m.msg_id.isEmpty() && in.streamingIds.contains(m.msg_id);
  c.canBeSelected = chatMessageCanBeSelected(m, in.streamingIds);
  c.own = isOwnMessage(m, in.ownUserId);
  // Matched by prefix, because a status can carry more after the word, such as the "delegate" that
  // chatStatusLine() looks for.
  c.sending = status.startsWith(QLatin1String("sending"));
  c.failed = status.startsWith(QLatin1String("failed"));
  const bool later = std::size_t(i) < vm.hasLaterNonUserMessage.size() && vm.hasLaterNonUserMessage[std::size_t(i)];
  if (showsAgentDeliveryStatus(m, later, in.delivery)) {
    const auto key = agentDeliveryLabelKey(m.agent_delivery_status.value_or(QString()).trimmed());
    if (key) c.deliveryLabel = i18n(*key);
  }
  // The failure flag and the label above must both be ready before chatStatusLine(), which picks
  // the row's text, colour kind and retry from them.
  c.deliveryFailure = isDeliveryFailureShown(m, later, in.delivery);
  c.status = chatStatusLine(c.own, status, c.deliveryLabel, c.deliveryFailure);
  c.deliveryMark = agentDeliveryMark(c.own, status, m.agent_delivery_status.value_or(QString()),
                                     showsAgentDeliveryMark(m, later, in.delivery));
  // The previous index skips rows that are not visible, so hidden messages between two bubbles of
  // one sender do not break the run. With -1 there is no row before this one, continuation stays
  // false and the header can show.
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
  // The name, avatar and seed below are looked up with c.senderId, so the speaker has to be
  // settled before them.
  c.senderType = m.sender_type;
  c.senderName = in.people->senderName(c.own, c.senderId, c.senderType);
  c.avatarUrl = in.people->avatarUrl(c.own, c.senderId, c.senderType);
  c.avatarSeed = senderAvatarSeed(in.ownUserId, c.own, c.senderId, c.senderType);
  c.showHeader = !c.senderName.isEmpty() && !c.continuation;
  // The current time comes from the inputs, not from the clock, so rows built from the same inputs
  // are labelled against the same moment.
  c.timeLabel =
      formatChatTimeLabel(m.created_at, in.zone.isValid() ? QDateTime::fromMSecsSinceEpoch(in.delivery.nowMs, in.zone)
                                                          : QDateTime::fromMSecsSinceEpoch(in.delivery.nowMs));
  // An absent list and an empty one both mean no restriction to show, and only in a group is the
  // list looked at.
  c.visibleToRestricted = in.isGroup && m.visible_to && !m.visible_to->isEmpty();
  if (c.visibleToRestricted) c.visibleToText = visibleToLabel(in.people->visibleToNames(*m.visible_to, c.senderId));
  if (c.own) {
    const auto audit = m.extra.find("audit");
    c.auditBadge = audit != m.extra.end() && audit->is_object() && audit->value("enabled", false) == true &&
                   audit->value("scope", std::string()) == "turn";
  }
  c.quotedMessageId = m.quoted_message_id.value_or(QString()).trimmed();
  if (!c.quotedMessageId.isEmpty()) {
    // A quoted message that is not in the view model leaves c.quoted unset while quotedMessageId
    // stays filled; the quotedText role is then "".
    const auto q = vm.indexById.constFind(c.quotedMessageId);
    if (q != vm.indexById.cend()) {
      const MessageModel& quoted = vm.messages[std::size_t(*q)];
      // The text is replaced in a copy, since the view model is shared by the rows and must keep
      // the original content.
      MessageModel copy = quoted;
      copy.content = chatDisplayText(quoted, in);
      c.quoted = copy;
    }
  }
  if (m.extra.contains("attachments")) {
    const auto attachments = parseMessageAttachments(m.extra);
    c.attachments = attachmentTiles(attachments, in.apiBaseUrl, in.tailnetMedia);
    c.attachmentLines = attachmentLinesOf(attachments);
  }
  // A card that stands in for this row's own one also decides cardKind; the message's own card is
  // asked only when there is no replacement. With neither, cardKind stays "".
  const auto card = vm.displayGroups.replacementCards.find(i);
  if (card != vm.displayGroups.replacementCards.end()) c.replacementCard = card->second;
  if (c.replacementCard)
    c.cardKind = cardNameOfType(c.replacementCard->type);
  else if (std::size_t(i) < vm.cards.size() && vm.cards[std::size_t(i)])
    c.cardKind = cardNameOfType(vm.cards[std::size_t(i)]->type);
  return c;
}

namespace {

QString rowQuotedText(const ChatRowContext& c) { return c.quoted ? c.quoted->content : QString(); }

}  // namespace

QByteArray chatRowFieldName(ChatRowField field) {
  // A name's position is its field's enum value, so a field inserted into ChatRowField needs its
  // name at the same place here, or the names after it shift to the wrong roles.
  static const char* const names[kChatRowFieldCount] = {
      "kind",          "msgId",         "own",
      "continuation",  "showHeader",    "senderId",
      "senderType",    "senderName",    "avatarUrl",
      "avatarSeed",    "timeLabel",     "text",
      "a11yText",      "attachments",   "attachmentLines",
      "streaming",     "canBeSelected", "statusKind",
      "statusText",    "retry",         "visibleToRestricted",
      "visibleToText", "auditBadge",    "quotedMessageId",
      "quotedText",    "radiusTopLeft", "radiusTopRight",
      "cardKind",      "deliveryMark",  "deliveryMarkText",
  };
  const int i = int(field);
  // A value outside the enum gets an empty name instead of a read past the table.
  return i >= 0 && i < kChatRowFieldCount ? QByteArray(names[i]) : QByteArray();
}

// Keep in step with differingFields below: every value read here is
// compared there.
QVariant ChatRowContext::value(ChatRowField field) const {
  // Both tables are indexed by the enum's value, so their order must follow the enumerators.
  static const char* const kinds[] = {"hidden", "system", "bubble"};
  static const char* const statusKinds[] = {"none", "muted", "error"};
  switch (field) {
    case ChatRowField::kind:
      return QString::fromLatin1(kinds[int(kind)]);
    case ChatRowField::msgId:
      return msgId;
    case ChatRowField::own:
      return own;
    case ChatRowField::continuation:
      return continuation;
    case ChatRowField::showHeader:
      return showHeader;
    case ChatRowField::senderId:
      return senderId;
    case ChatRowField::senderType:
      return int(senderType);
    case ChatRowField::senderName:
      return senderName;
    case ChatRowField::avatarUrl:
      return avatarUrl;
    case ChatRowField::avatarSeed:
      return avatarSeed;
    case ChatRowField::timeLabel:
      return timeLabel;
    case ChatRowField::text:
      return displayText;
    case ChatRowField::a11yText:
      // Worked out on each read and not stored in the context; differingFields() therefore
      // computes it again for both sides.
      return rowSpokenText(displayText, texts);
    case ChatRowField::attachments:
      return attachmentTileList(attachments);
    case ChatRowField::attachmentLines:
      return attachmentLines;
    case ChatRowField::streaming:
      return streaming;
    case ChatRowField::canBeSelected:
      return canBeSelected;
    case ChatRowField::statusKind:
      return QString::fromLatin1(statusKinds[int(status.kind)]);
    case ChatRowField::statusText:
      return status.text;
    case ChatRowField::retry:
      return status.retry;
    case ChatRowField::visibleToRestricted:
      return visibleToRestricted;
    case ChatRowField::visibleToText:
      return visibleToText;
    case ChatRowField::auditBadge:
      return auditBadge;
    case ChatRowField::quotedMessageId:
      return quotedMessageId;
    case ChatRowField::quotedText:
      return rowQuotedText(*this);
    case ChatRowField::radiusTopLeft:
      return bubbleCornerRadii(own).topLeft;
    case ChatRowField::radiusTopRight:
      return bubbleCornerRadii(own).topRight;
    case ChatRowField::cardKind:
      return cardKind;
    case ChatRowField::deliveryMark:
      return deliveryMark;
    case ChatRowField::deliveryMarkText:
      return agentDeliveryMarkText(deliveryMark);
  }
  // Reached only by a value that is no ChatRowField; the result is an invalid QVariant.
  return {};
}

// The checks run in enum order, which keeps the text ahead of streaming in the result. Members
// that no role reads, such as rowKey, sending, failed and replacementCard, are left out: a change
// in them alone reports nothing.
QList<ChatRowField> ChatRowContext::differingFields(const ChatRowContext& o) const {
  using F = ChatRowField;
  QList<F> out;
  const auto check = [&out](bool differs, F field) {
    if (differs) out.append(field);
  };
  check(kind != o.kind, F::kind);
  check(msgId != o.msgId, F::msgId);
  check(own != o.own, F::own);
  check(continuation != o.continuation, F::continuation);
  check(showHeader != o.showHeader, F::showHeader);
  check(senderId != o.senderId, F::senderId);
  check(senderType != o.senderType, F::senderType);
  check(senderName != o.senderName, F::senderName);
  check(avatarUrl != o.avatarUrl, F::avatarUrl);
  check(avatarSeed != o.avatarSeed, F::avatarSeed);
  check(timeLabel != o.timeLabel, F::timeLabel);
  const bool textDiffers = displayText != o.displayText;
  check(textDiffers, F::text);
  // The spoken form is costly, so it is built only when the text differs. A long stream that grows
  // past the spoken cut reports the text but not a11yText, as its spoken start is the same.
  check(textDiffers && rowSpokenText(displayText, texts) != rowSpokenText(o.displayText, o.texts), F::a11yText);
  check(attachments != o.attachments, F::attachments);
  check(attachmentLines != o.attachmentLines, F::attachmentLines);
  check(streaming != o.streaming, F::streaming);
  check(canBeSelected != o.canBeSelected, F::canBeSelected);
  check(status.kind != o.status.kind, F::statusKind);
  check(status.text != o.status.text, F::statusText);
  check(status.retry != o.status.retry, F::retry);
  check(visibleToRestricted != o.visibleToRestricted, F::visibleToRestricted);
  check(visibleToText != o.visibleToText, F::visibleToText);
  check(auditBadge != o.auditBadge, F::auditBadge);
  check(quotedMessageId != o.quotedMessageId, F::quotedMessageId);
  // Of the quoted message a role reads just the content, so its other members are not compared.
  check(rowQuotedText(*this) != rowQuotedText(o), F::quotedText);
  // The radii follow from own alone, so they differ only in rows where own differs too.
  const BubbleCornerRadii radii = bubbleCornerRadii(own), otherRadii = bubbleCornerRadii(o.own);
  check(radii.topLeft != otherRadii.topLeft, F::radiusTopLeft);
  check(radii.topRight != otherRadii.topRight, F::radiusTopRight);
  check(cardKind != o.cardKind, F::cardKind);
  check(deliveryMark != o.deliveryMark, F::deliveryMark);
  // The mark's text is derived from the mark, so comparing the mark covers both roles.
  check(deliveryMark != o.deliveryMark, F::deliveryMarkText);
  return out;
}

}  // namespace nolu
