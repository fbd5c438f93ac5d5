#pragma once

#include "chat/ChatViewModel.h"
#include "chat/view/ChatAttachmentRules.h"
#include "chat/view/ChatRowRules.h"
#include "core/wiring/Ref.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <vector>

namespace nolu {

class Translations;

// What a row's delegate reads, one model role each. The text comes before
// `streaming`: a stream that ends with its final text is told the text
// first, so the body renders once, with it.
enum class ChatRowField {
  kind,  // "hidden", "system" or "bubble"
  msgId,
  own,
  continuation,
  showHeader,
  senderId,
  senderType,
  senderName,
  avatarUrl,
  avatarSeed,
  timeLabel,
  text,
  a11yText,         // what a screen reader reads of a long text: its start
  attachments,      // the tiles, as {mediaUrl, kind, label, mediaIndex} maps
  attachmentLines,  // the text's lines that stand for the attachments
  streaming,
  canBeSelected,  // the message can be picked in multi-select
  statusKind,     // "none", "muted" or "error"
  statusText,
  retry,
  visibleToRestricted,
  visibleToText,
  auditBadge,
  quotedMessageId,
  quotedText,
  radiusTopLeft,
  radiusTopRight,
  cardKind,          // the kind name of the card the row carries, "" for none
  deliveryMark,      // "", "queued", "received" or "responded"
  deliveryMarkText,  // what the mark says, for its tooltip and screen readers
};
inline constexpr int kChatRowFieldCount = int(ChatRowField::deliveryMarkText) + 1;
QByteArray chatRowFieldName(ChatRowField field);

// What one row of the message list shows, computed from the view model so
// that the row's QML only lays it out.
struct ChatRowContext {
  enum class Kind { hidden, system, bubble };
  // `texts`: the labels a screen reader's form of the text uses.
  explicit ChatRowContext(const Translations& texts) : texts(texts) {}

  Kind kind = Kind::hidden;
  QString rowKey;
  QString msgId;
  bool own = false;
  bool streaming = false;
  bool canBeSelected = false;
  bool sending = false;
  bool failed = false;
  bool continuation = false;
  bool showHeader = false;
  QString senderId;
  qint64 senderType = 1;
  QString senderName;
  QString avatarUrl;
  QString avatarSeed;
  QString timeLabel;
  QString displayText;
  Ref<const Translations> texts;
  std::optional<QString> deliveryLabel;
  bool deliveryFailure = false;
  ChatStatusLine status;
  QString deliveryMark;
  bool visibleToRestricted = false;
  QString visibleToText;
  bool auditBadge = false;
  QString quotedMessageId;
  std::optional<MessageModel> quoted;
  std::optional<ChatMessageCard> replacementCard;
  QString cardKind;
  std::vector<ChatAttachmentTile> attachments;
  QStringList attachmentLines;
  bool isThinking = false;

  QVariant value(ChatRowField field) const;
  // The fields whose values differ, in field order: what a row's delegate
  // is told again.
  QList<ChatRowField> differingFields(const ChatRowContext& other) const;
  bool showsTheSameAs(const ChatRowContext& other) const { return differingFields(other).isEmpty(); }
};

// The people of the open chat as its rows name them.
class ChatRowPeople {
 public:
  virtual ~ChatRowPeople() = default;
  virtual QString senderName(bool own, const QString& senderId, qint64 senderType) const = 0;
  virtual QString avatarUrl(bool own, const QString& senderId, qint64 senderType) const = 0;
  // The text with its user-id mentions written out as names.
  virtual QString expandMentions(const MessageModel& message) const = 0;
  virtual QString visibleToNames(const QStringList& visibleTo, const QString& senderId) const = 0;
};

// Everything besides the view model that the row rules read.
struct ChatRowInputs {
  ChatRowInputs(const Translations& translations, const ChatRowPeople& people,
                Callback<bool(const MessageModel&)> agentRunActive)
      : translations(translations),
        people(people),
        delivery{.isGroup = false, .agentMemberIds = {}, .nowMs = 0, .agentRunActive = std::move(agentRunActive)} {}

  // The texts of the row labels.
  Ref<const Translations> translations;
  Ref<const ChatRowPeople> people;
  QString ownUserId;
  bool isGroup = false;
  ChatDeliveryContext delivery;
  QSet<QString> streamingIds;
  QSet<QString> sessionAgentIds;
  // Attachment addresses on the API's own host are allowed where other
  // private hosts are not.
  QUrl apiBaseUrl;
  // Tailnet hosts' attachments are fetched through this route's proxy;
  // null: none are.
  const MediaFetchRoute* tailnetMedia = nullptr;
  // The local time zone of the time labels, read once per refresh of the
  // rows (through the local time, every label looked the zone up again);
  // invalid: the local time.
  QTimeZone zone;
};

// The display text of a message: the bind-directory notice of an
// open-session link, else the text with its mentions written out.
QString chatDisplayText(const MessageModel& message, const ChatRowInputs& inputs);

// The text a message's bubble renders: its display text without the lines
// that stand for its attachments (the bubble shows those as tiles). Only
// the translations and the mentions of `inputs` are read.
QString chatBodyText(const MessageModel& message, const ChatRowInputs& inputs);

ChatRowContext buildChatRowContext(const ChatViewModel& vm, int index, const ChatRowInputs& inputs);

// "Visible only to: " and the names, or the label alone.
QString visibleToLabel(const QString& namesText);

}  // namespace nolu
