#pragma once

#include "chat/ChatViewModel.h"
#include "chat/view/ChatRowRules.h"

#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>
#include <functional>

namespace nolu {

// What one row of the message list shows, computed from the view model so
// that the row's QML only lays it out.
struct ChatRowContext {
  enum class Kind { hidden, system, bubble };
  Kind kind = Kind::hidden;
  QString rowKey;
  QString msgId;
  bool own = false;
  bool streaming = false;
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
  std::optional<QString> deliveryLabel;
  bool deliveryFailure = false;
  ChatStatusLine status;
  bool visibleToRestricted = false;
  QString visibleToText;
  bool auditBadge = false;
  QString quotedMessageId;
  std::optional<MessageModel> quoted;
  std::optional<ChatMessageCard> replacementCard;
  // The message's own fields the row passes on as they are.
  Json extra = Json::object();
  bool isThinking = false;

  QVariantMap toVariantMap() const;
  // Whether the two give the same map: what a row's delegate would be told
  // again. Cheaper than making and comparing the maps.
  bool showsTheSameAs(const ChatRowContext& other) const;
};

// Everything besides the view model that the row rules read.
struct ChatRowInputs {
  QString ownUserId;
  bool isGroup = false;
  ChatDeliveryContext delivery;
  QSet<QString> streamingIds;
  QSet<QString> sessionAgentIds;
  std::function<QString(bool own, const QString& senderId, qint64 senderType)> senderName;
  std::function<QString(bool own, const QString& senderId, qint64 senderType)> avatarUrl;
  // The text with its user-id mentions written out as names.
  std::function<QString(const MessageModel&)> expandMentions;
  std::function<QString(const QStringList& visibleTo, const QString& senderId)> visibleToNames;
  // The local time zone of the time labels, read once per refresh of the
  // rows (through the local time, every label looked the zone up again);
  // invalid: the local time.
  QTimeZone zone;
};

// The display text of a message: the bind-directory notice of an
// open-session link, else the text with its mentions written out.
QString chatDisplayText(const MessageModel& message, const ChatRowInputs& inputs);

ChatRowContext buildChatRowContext(const ChatViewModel& vm, int index, const ChatRowInputs& inputs);

// "Visible only to: " and the names, or the label alone.
QString visibleToLabel(const QString& namesText);

}  // namespace nolu
