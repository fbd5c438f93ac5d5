#include "im/SyncDeps.h"

#include "core/DiagnosticLog.h"
#include "core/json/MessageValueReaders.h"
#include "im/agents/InboundAgentReplies.h"
#include "im/history/MessageHistory.h"
#include "im/inbound/InboundMessages.h"
#include "im/inbound/SessionEvents.h"
#include "im/packets/ImFrame.h"
#include "im/send/SendRoad.h"
#include "im/send/SessionActivities.h"
#include "im/sessionlist/SessionList.h"
#include "im/streams/InboundStreams.h"
#include "im/streams/StreamingTextStore.h"

#include <QDateTime>

namespace nolu {
namespace {

void syncDepsSkipped(const char* what) {
  diagnosticLog(QStringLiteral("ℹ️ %1 skipped: its feature is not attached").arg(QLatin1String(what)));
}

}  // namespace

QStringList SyncDeps::missing() const {
  QStringList out;
  const std::pair<const char*, const void*> bound[] = {
      {"list", later_.list},       {"inbound", later_.inbound},
      {"events", later_.events},   {"activities", later_.activities},
      {"history", later_.history}, {"road", later_.road},
      {"texts", later_.texts},     {"streams", later_.streams},
      {"replies", later_.replies},
  };
  for (const auto& [name, feature] : bound) {
    if (!feature) out.append(QStringLiteral("sync.") + QLatin1String(name));
  }
  return out;
}

QString SyncDeps::currentSessionId() const { return im_.openChat().sessionId(); }

QString SyncDeps::windowLatestServerMsgId() const { return im_.openChat().latestServerMsgId(); }

void SyncDeps::closeWindowOf(const QString& sessionId) {
  if (im_.openChat().isOpen(sessionId)) im_.openChat().requestClose(sessionId);
}

QCoro::Task<> SyncDeps::flushPushes() {
  if (InboundMessages* inbound = later_.inbound) co_await inbound->flushPushes();
}

QCoro::Task<> SyncDeps::purgeSessionLocally(QString sessionId, bool revoked) {
  if (SessionEvents* events = later_.events) co_await events->purgeSessionLocally(sessionId, revoked);
}

bool SyncDeps::isCurrentSession(const QString& sessionId) const {
  return later_.list && later_.list->isCurrentSession(sessionId);
}

void SyncDeps::clearListedUnread(const QString& sessionId) {
  SessionList* list = later_.list;
  if (!list) return;
  if (const auto entry = list->findSession(sessionId)) list->replaceSession(entry->copyWith({.unread_count = 0}));
}

void SyncDeps::setUnreadInList(const QString& sessionId, qint64 count) {
  if (SessionList* list = later_.list) list->setUnreadInList(sessionId, count);
}

void SyncDeps::sendSessionHistoryResetsQuery() {
  if (SessionList* list = later_.list) list->sendSessionHistoryResetsQuery();
}

QString SyncDeps::currentStreamText(const QString& msgId) const {
  if (const auto* streams = later_.streams) return streams->fillMissingContent(QString(), msgId);
  const auto* texts = later_.texts;
  return texts ? texts->currentText(msgId) : QString();
}

bool SyncDeps::completeStream(const QString& msgId, const QString& finalText) {
  auto* streams = later_.texts;
  if (!streams || !streams->hasPendingState(msgId)) return false;
  streams->finish(msgId, finalText);
  return true;
}

void SyncDeps::discardStreamedReply(const QString& msgId, const QString& sessionId) {
  if (auto* streams = later_.streams) {
    streams->discardElevatedToolsErrorReply(msgId, sessionId);
  } else if (auto* texts = later_.texts) {
    texts->finish(msgId, QString());
  }
}

void SyncDeps::clearComposingActivityOf(const QString& sessionId, const QString& msgId, const QString& senderId,
                                        qint64 senderType) {
  if (auto* activities = later_.activities) {
    activities->clearComposingActivityOf(sessionId, msgId, senderId, senderType);
  }
}

void SyncDeps::endUserActivities(const QString& sessionId) {
  if (auto* activities = later_.activities) {
    activities->stopViewing(sessionId);
    activities->stopComposing(sessionId);
  }
}

void SyncDeps::removeSessionActivities(const QString& sessionId) {
  if (auto* activities = later_.activities) activities->removeSessionActivities(sessionId);
}

void SyncDeps::clearDelegateChannelError(const QString& sessionId) {
  if (auto* replies = later_.replies) replies->clearDelegateChannelError(sessionId);
}

// The send road runs both resend steps itself on every accepted auth (once
// per link); these steps only say so when it is missing.
QCoro::Task<> SyncDeps::resendSendingInMemory() {
  if (!later_.road) syncDepsSkipped("resend_sending_messages_in_memory");
  co_return;
}

QCoro::Task<> SyncDeps::resendPendingFromDb() {
  if (!later_.road) syncDepsSkipped("resend_pending_messages_from_db");
  co_return;
}

QCoro::Task<> SyncDeps::restoreCurrentSessionRealtimeState() {
  const QString sid = currentSessionId();
  if (sid.isEmpty()) co_return;
  if (auto* events = later_.events) events->noteMembersChanged(sid);
  requestRealtimeState(sid);
  if (auto* activities = later_.activities) {
    activities->markSessionViewing(sid);
    activities->resendComposing(sid);
  }
}

void SyncDeps::requestRealtimeState(const QString& sessionId) {
  const QString sid = sessionId.trimmed();
  if (sid.isEmpty()) return;
  const Json payload = Json{{"session_id", sid.toStdString()}};
  const auto write = [&](const char* cmd) {
    im_.sendPacket(makeImFrame(QString::fromLatin1(cmd), QDateTime::currentMSecsSinceEpoch(), payload), true);
  };
  write("session_activity_list");
  write("agent_output_get");
  if (im_.requestAgentToolbar) {
    im_.requestAgentToolbar(sid);
  } else if (canHaveToolbar(sid)) {
    write("agent_toolbar_get");
  }
  write("queue_snapshot_query");
}

bool SyncDeps::canHaveToolbar(const QString& sessionId) const {
  auto* list = later_.list;
  const std::optional<SessionModel> session = list ? list->findSession(sessionId) : std::nullopt;
  if (!session) return true;  // not in the list
  if (session->type == QLatin1String("private")) {
    return session->peer_type == 2 || (list && list->visitorSessionIds().contains(sessionId));
  }
  // A group needs a known target agent; nothing keeps one yet.
  return false;
}

QCoro::Task<> SyncDeps::refreshActiveSessionHistory() {
  const QString sid = currentSessionId();
  auto* history = later_.history;
  if (sid.isEmpty() || !history) co_return;
  co_await history->fetchRemoteHistoryWindow(sid, 40, true);
}

QCoro::Task<> SyncDeps::syncSessionsFromServer(bool authoritative) {
  if (!im_.syncSessionsFromServer) {
    syncDepsSkipped("sync_sessions_from_server");
    co_return;
  }
  // A copy: the hook may be replaced while the sync runs.
  const std::function<QCoro::Task<>(bool)> sync = im_.syncSessionsFromServer;
  co_await sync(authoritative);
}

void SyncDeps::sendDelegateList() { nolu::sendDelegateList(im_); }

}  // namespace nolu
