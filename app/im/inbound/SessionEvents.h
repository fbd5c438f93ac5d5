#pragma once

#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "im/ImService.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

namespace nolu {

struct SyncContext;
class SyncDeps;
class InboundMessages;
class SessionList;
class ReadStates;

// What the session events are given from outside the IM core.
struct SessionEventsDeps {
  // The friend service's entry for one event. False: the event's record
  // could not be read (nothing was applied).
  Callback<bool(const Json& event)> friendEvent;
  // The session detail's business code (4003/4004: access lost).
  Callback<QCoro::Task<qint64>(QString sessionId)> sessionDetailCode;
};

// Session, friend and system events: friend events and their sequence,
// group member changes with the system lines they add, the local end of a
// session (history reset, revocation, purge) and the access probe.
class SessionEvents : public QObject, public ImFeature {
  Q_OBJECT
 public:
  SessionEvents(std::shared_ptr<SyncContext> ctx, std::shared_ptr<SyncDeps> neighbours, InboundMessages& inbound,
                SessionList& list, ReadStates& reads, SessionEventsDeps deps, QObject* parent = nullptr);

  void sendFriendSync();
  void loadFriendEventSeq();
  void noteFriendEventSeq(const Json& value);
  qint64 friendEventSeq() const { return friendEventSeq_; }
  bool friendSyncInFlight() const { return friendSyncInFlight_; }
  void noteMembersChanged(const QString& sessionId);
  void noteSessionGone(const QString& sessionId, const QString& reason);
  // The server lists the session again.
  void clearSessionGone(const QString& sessionId) { sessionGoneReasons_.remove(sessionId.trimmed()); }
  int memberChangeVersion(const QString& sessionId) const { return memberChangeVersions_.value(sessionId); }
  int sessionGoneVersion(const QString& sessionId) const { return sessionGoneVersions_.value(sessionId); }
  QString sessionGoneReason(const QString& sessionId) const { return sessionGoneReasons_.value(sessionId); }

  QCoro::Task<> applySessionMemberChanged(QString sessionId, Json payload);
  QCoro::Task<> addGroupSystemRow(QString sessionId, QString action, Json payload);
  QCoro::Task<bool> ensureSessionKnown(QString sessionId);
  QCoro::Task<> resetSessionHistory(QString sessionId);
  QCoro::Task<> markSessionRevoked(QString sessionId);
  QCoro::Task<> probeSessionAccess(QString sessionId);
  QCoro::Task<> purgeSessionLocally(QString sessionId, bool revoked);

  void resetForSignOut() override;
  void onLinkLost(bool takenDown) override;

 Q_SIGNALS:
  void membersChanged(const QString& sessionId);
  void sessionGone(const QString& sessionId);
  // The session's local rows and list entry are gone (left, removed,
  // dissolved, revoked or its history deleted).
  void sessionPurged(const QString& sessionId);

 private:
  SessionList& list() const { return list_; }
  ReadStates& reads() const { return reads_; }

  std::shared_ptr<SyncContext> ctx_;
  std::shared_ptr<SyncDeps> neighbours_;
  InboundMessages& inbound_;
  SessionList& list_;
  ReadStates& reads_;
  SessionEventsDeps deps_;
  qint64 friendEventSeq_ = 0;
  bool friendEventSeqLoaded_ = false;
  bool friendSyncInFlight_ = false;
  // This link's friend sync has answered its last page.
  bool friendSyncCaughtUp_ = false;
  qint64 friendSyncSentAt_ = 0;  // the cursor the last friend_sync asked from
  QHash<QString, int> memberChangeVersions_;
  QHash<QString, int> sessionGoneVersions_;
  QHash<QString, QString> sessionGoneReasons_;
  QSet<QString> accessProbesInFlight_;
  AliveFlag alive_;
};

// The system line of a group action; empty for actions without one.
QString groupEventSystemText(const QString& action);
bool isGroupEventAction(const QString& action);

}  // namespace nolu
