#pragma once

#include "im/ImService.h"

#include <QCoroTask>
#include <QString>
#include <functional>

namespace nolu {

// The calls the sync and inbound paths make into the open chat and into
// the features of the send road, streams and activity. Each looks its feature up on
// the service and does nothing (a log line for the post-auth steps) while
// that feature is not attached.
class ImNeighbours {
 public:
  explicit ImNeighbours(ImService& im) : im_(im) {}

  // ---- the open chat (kept by the message window) ----
  QString currentSessionId() const;
  // The largest server id among the open chat's messages; empty when none.
  QString windowLatestServerMsgId() const;
  // Asks the open chat to close when it shows this session.
  void closeWindowOf(const QString& sessionId);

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
  // notifications; set by composition code).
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
  // Whether the open session can carry an agent toolbar.
  bool canHaveToolbar(const QString& sessionId) const;

  ImService& im_;
};

}  // namespace nolu
