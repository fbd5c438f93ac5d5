#pragma once

#include "im/ImService.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <source_location>

namespace nolu {

class InboundAgentReplies;
class InboundMessages;
class InboundStreams;
class MessageHistory;
class SessionActivities;
class SessionEvents;
class SessionList;
class StreamingTextStore;

// What the sync, read-state, session-list and inbound features are given
// of the features built after them (the open chat, the send road, streams,
// activity, history). The assembly runs in two phases: it builds the sync
// side over this record, then the later features, and hands each of them in
// here once (every one a reference: one left out does not compile) before
// the service can start. A step called before that ends the process naming
// it, so no step ever falls through for want of its feature.
class SyncDeps {
 public:
  // The features built after the sync side, handed in once by the assembly.
  struct Later {
    SessionList& list;
    InboundMessages& inbound;
    SessionEvents& events;
    SessionActivities& activities;
    MessageHistory& history;
    StreamingTextStore& texts;
    InboundStreams& streams;
    InboundAgentReplies& replies;
  };

  explicit SyncDeps(ImService& im) : im_(im) {}

  // Once; a second call ends the process (the features are the assembly's).
  void bind(Later later);
  bool isBound() const { return later_.has_value(); }

  // ---- the open chat (kept by the message window) ----
  QString currentSessionId() const;
  // The largest server id among the open chat's messages; empty when none.
  QString windowLatestServerMsgId() const;
  // Asks the open chat to close when it shows this session.
  void closeWindowOf(const QString& sessionId);

  // ---- the inbound side and the session list (for the read states, built
  // before both) ----
  // The pushes that came before now are stored first.
  QCoro::Task<> flushPushes();
  // Removes a cleared session and its messages from this device.
  QCoro::Task<> purgeSessionLocally(QString sessionId, bool revoked);
  bool isCurrentSession(const QString& sessionId) const;
  // The listed session shows no unread count.
  void clearListedUnread(const QString& sessionId);
  void setUnreadInList(const QString& sessionId, qint64 count);
  void sendSessionHistoryResetsQuery();

  // ---- streams ----
  // The streamed text of a message, else the text of its finished stream.
  QString currentStreamText(const QString& msgId) const;
  // The message completed its stream (pushed or synced final copy): true
  // when it was streaming; its live state ends with the final text.
  bool completeStream(const QString& msgId, const QString& finalText);
  // Forgets every trace of a message's stream (an error reply not shown);
  // its placeholder leaves the open chat.
  void discardStreamedReply(const QString& msgId, const QString& sessionId);

  // ---- activity and agents ----
  void clearComposingActivityOf(const QString& sessionId, const QString& msgId, const QString& senderId,
                                qint64 senderType);
  void endUserActivities(const QString& sessionId);
  void removeSessionActivities(const QString& sessionId);
  void clearDelegateChannelError(const QString& sessionId);
  // An agent asks the user to approve a command (banner of the in-app
  // notifications; optional: it has no owner yet).
  std::function<void(const QString& content, const QString& sessionId, const QString& sessionType)> approvalBanner;

  // ---- post-auth steps owned by neighbours ----
  QCoro::Task<> resendSendingInMemory();
  QCoro::Task<> resendPendingFromDb();
  QCoro::Task<> restoreCurrentSessionRealtimeState();
  // Asks for a session's live state: its activity list, agent output,
  // toolbar (where it can have one) and queue snapshot.
  void requestRealtimeState(const QString& sessionId);
  QCoro::Task<> refreshActiveSessionHistory();
  QCoro::Task<> syncSessionsFromServer(bool full);
  void sendDelegateList();

 private:
  // The later features; ends the process naming the step when not bound.
  const Later& later(const std::source_location& where = std::source_location::current()) const;

  ImService& im_;
  std::optional<Later> later_;
};

}  // namespace nolu
