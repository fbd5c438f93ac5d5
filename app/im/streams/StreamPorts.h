#pragma once

#include "im/records/MessageModel.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolu {

class ImService;

// What the stream and delivery handlers use of the open message window and
// its placeholders of replies still streaming.
class StreamWindowPort {
 public:
  virtual ~StreamWindowPort() = default;
  virtual QString currentSessionId() const = 0;
  // The open window's message with this msg_id.
  virtual std::optional<MessageModel> windowMessage(const QString& msgId) const = 0;
  virtual std::optional<MessageModel> placeholder(const QString& msgId) const = 0;
  // Streamed-reply messages (msg_type 4) of a session, in the window or among
  // the placeholders.
  virtual std::vector<MessageModel> streamMessagesOf(const QString& sessionId) const = 0;
  virtual void applyMessageToWindow(const MessageModel& message) = 0;
  // Keeps the placeholder map in step with one message.
  virtual void indexWindowMessage(const MessageModel& message) = 0;
  virtual void removePlaceholder(const QString& msgId) = 0;
  virtual void removeFromWindow(const QString& msgId) = 0;
  // Replaces the open window's copy (when there is one) by a copy with this
  // delivery status; false when the window does not hold the message.
  virtual bool setWindowDeliveryStatus(const QString& msgId, const QString& status) = 0;
  virtual void resortMessageWindow() = 0;
  // Sign-out: placeholders the port keeps itself go (the message window
  // clears its own).
  virtual void resetForSignOut() {}

  bool windowHasMessage(const QString& msgId) const { return windowMessage(msgId).has_value(); }
  // The window's message, else the placeholder (blank ids find nothing).
  std::optional<MessageModel> findMessage(const QString& msgId) const;
  bool isCurrentSession(const QString& sessionId) const;
};

// Without a message window attached, placeholders are still kept (their
// sessions and times are read by the end of a stream); no chat is open.
class PlaceholderOnlyWindow final : public StreamWindowPort {
 public:
  QString currentSessionId() const override { return {}; }
  std::optional<MessageModel> windowMessage(const QString&) const override { return std::nullopt; }
  std::optional<MessageModel> placeholder(const QString& msgId) const override;
  std::vector<MessageModel> streamMessagesOf(const QString& sessionId) const override;
  void applyMessageToWindow(const MessageModel& message) override { indexWindowMessage(message); }
  void indexWindowMessage(const MessageModel& message) override;
  void removePlaceholder(const QString& msgId) override { placeholders_.remove(msgId); }
  void removeFromWindow(const QString&) override {}
  bool setWindowDeliveryStatus(const QString&, const QString&) override { return false; }
  void resortMessageWindow() override {}
  void resetForSignOut() override { placeholders_.clear(); }

 private:
  QHash<QString, MessageModel> placeholders_;
};

// What the stream handlers use of the session list, read state, activity and
// arrival bookkeeping. An empty entry means its owner is not attached; the
// step is then skipped.
struct StreamNeighbours {
  std::function<bool(const QString& userId)> isOwnUserId;
  std::function<void(const QString& sessionId, const QString& senderId, const QString& kind, qint64 timeMs)>
      recordSenderSeen;
  std::function<QCoro::Task<>(MessageModel message, bool countUnread)> touchSessionForMessage;
  std::function<void(const QString& sessionId, const QString& msgId, const QString& senderId, qint64 senderType)>
      clearComposingActivityOf;
  std::function<void(const QString& sessionId, const QString& senderId, const QString& msgId)> onNewMessageForSession;
  std::function<void(const MessageModel& message, const QString& sessionType)> showApprovalNotice;
  // "private" or "group" when cached.
  std::function<QString(const QString& sessionId)> cachedSessionType;
  std::function<void(const QString& sessionId, qint64 timeMs)> bumpSessionActivityTime;
  std::function<void()> requestPullSync;
};

// The neighbours of the running app: each call finds its owner feature on
// the IM service at the moment it runs.
StreamNeighbours streamNeighboursOf(ImService& im);
// The window of the running app: each call goes to the message window
// feature when it is attached, else to placeholders kept by the port itself.
std::unique_ptr<StreamWindowPort> makeWindowPort(ImService& im);

}  // namespace nolu
