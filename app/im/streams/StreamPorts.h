#pragma once

#include "core/wiring/Callback.h"
#include "im/records/MessageModel.h"

#include <QCoroTask>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace nolu {

class Clock;

// A stream's event for the open chat. The streams feature owns the
// placeholders of replies still streaming and tells the chat about them;
// the chat merges a placeholder like any stored row.
struct StreamPlaceholderShown {
  MessageModel message;  // msg_type 4, with its session
};
// The placeholder went without a stored message taking its place (a
// discarded reply).
struct StreamPlaceholderGone {
  QString sessionId;
  QString msgId;
};
// Delivery statuses of trigger messages changed (stored already).
struct StreamDeliveryStatuses {
  std::vector<std::pair<QString, QString>> statuses;  // (msg id, status)
};
using StreamEvent = std::variant<StreamPlaceholderShown, StreamPlaceholderGone, StreamDeliveryStatuses>;

// The placeholders of streamed replies (msg_type 4), of every session, by
// message id. Their sessions and times are read by the end of a stream.
class StreamPlaceholders {
 public:
  std::optional<MessageModel> placeholder(const QString& msgId) const;
  bool contains(const QString& msgId) const { return placeholders_.contains(msgId); }
  // The placeholders of one session.
  std::vector<MessageModel> streamMessagesOf(const QString& sessionId) const;
  // Keeps the map in step with one message: a msg_type 4 message with a
  // session is kept, any other copy of its id removes it.
  void index(const MessageModel& message);
  void remove(const QString& msgId) { placeholders_.remove(msgId); }
  void clear() { placeholders_.clear(); }
  const QHash<QString, MessageModel>& all() const { return placeholders_; }

 private:
  QHash<QString, MessageModel> placeholders_;
};

// The final copies of the latest streamed replies (their session, time and
// text), so that a late chunk or a repeated end finds the reply finished.
// Bounded: the oldest goes first.
class FinishedStreams {
 public:
  static constexpr int kCapacity = 256;

  struct Final {
    QString sessionId;
    qint64 createdAt = 0;
    QString content;
  };

  std::optional<Final> find(const QString& msgId) const;
  bool contains(const QString& msgId) const { return finals_.contains(msgId); }
  void remember(const MessageModel& message);
  void clear();

 private:
  QHash<QString, Final> finals_;
  std::deque<QString> order_;  // oldest first
};

// What the stream handlers are given of the session list, read state,
// activity and arrival bookkeeping (features built before them) and of the
// markdown core. The approval notice has no owner yet.
struct InboundStreamsDeps {
  qint64 storeTimeoutMs = 6000;
  Callback<bool(const QString& userId)> isOwnUserId;
  Callback<void(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs)>
      recordSenderSeen;
  Callback<QCoro::Task<>(MessageModel message, bool countUnread)> touchSessionForMessage;
  Callback<void(const QString& sessionId, const QString& msgId, const QString& senderId, qint64 senderType)>
      clearComposingActivityOf;
  Callback<void(const QString& sessionId, const QString& senderId, const QString& msgId)> onNewMessageForSession;
  std::optional<Callback<void(const MessageModel& message, const QString& sessionType)>> showApprovalNotice;
  // "private" or "group" when cached.
  Callback<QString(const QString& sessionId)> cachedSessionType;
  Callback<void(const QString& sessionId, qint64 timeMs)> bumpSessionActivityTime;
  Callback<void()> requestPullSync;
  // The plain-text preview of a markdown body (the live stream previews).
  Callback<QString(const QString& text)> plainPreview;
};

}  // namespace nolu

Q_DECLARE_METATYPE(nolu::StreamEvent)
