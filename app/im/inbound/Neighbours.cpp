#include "im/inbound/Neighbours.h"

#include "core/DiagnosticLog.h"
#include "im/packets/ImFrame.h"
#include "im/streams/StreamingTextStore.h"

namespace nolu {
namespace {

void skipped(const char* what) {
  diagnosticLog(QStringLiteral("ℹ️ %1 skipped: its feature is not attached").arg(QLatin1String(what)));
}

}  // namespace

QString ImNeighbours::currentSessionId() const { return QString(); }

QString ImNeighbours::windowLatestServerMsgId() const { return QString(); }

QString ImNeighbours::windowContentOf(const QString&) const { return QString(); }

void ImNeighbours::removeFromWindow(const QString&) {}

void ImNeighbours::closeWindowOf(const QString&) {}

QString ImNeighbours::currentStreamText(const QString& msgId) const {
  const auto* streams = im_.feature<StreamingTextStore>();
  return streams ? streams->currentText(msgId) : QString();
}

bool ImNeighbours::completeStream(const QString& msgId, const QString& finalText) {
  auto* streams = im_.feature<StreamingTextStore>();
  if (!streams || !streams->hasPendingState(msgId)) return false;
  streams->finish(msgId, finalText);
  return true;
}

void ImNeighbours::discardStream(const QString& msgId) {
  if (auto* streams = im_.feature<StreamingTextStore>()) streams->finish(msgId, QString());
}

void ImNeighbours::clearComposingActivityOf(const QString&, const QString&, const QString&, qint64) {}

void ImNeighbours::endUserActivities(const QString&) {}

void ImNeighbours::removeSessionActivities(const QString&) {}

void ImNeighbours::clearDelegateChannelError(const QString&) {}

QCoro::Task<> ImNeighbours::resendSendingInMemory() {
  skipped("resend_sending_messages_in_memory");
  co_return;
}

QCoro::Task<> ImNeighbours::resendPendingFromDb() {
  skipped("resend_pending_messages_from_db");
  co_return;
}

QCoro::Task<> ImNeighbours::restoreCurrentSessionRealtimeState() {
  skipped("restore_current_session_realtime_state");
  co_return;
}

QCoro::Task<> ImNeighbours::refreshActiveSessionHistory() {
  skipped("refresh_active_session_history_on_reconnect");
  co_return;
}

QCoro::Task<> ImNeighbours::syncSessionsFromServer(bool) {
  skipped("sync_sessions_from_server");
  co_return;
}

void ImNeighbours::sendDelegateList() {
  // The reply's owner keeps the delegate map; asking costs nothing without it.
  im_.sendPacket(Json{{"cmd", "delegate_list"}, {"payload", Json::object()}}, true);
}

}  // namespace nolu
