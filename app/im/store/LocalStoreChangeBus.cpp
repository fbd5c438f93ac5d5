/*
 * Groups stored messages into one event per session, describes events as short text and sends them
 * out as a Qt signal until the bus is closed.
 */
#include "im/store/LocalStoreChangeBus.h"

#include <algorithm>

namespace nolu {

QString LocalMessagesInserted::toString() const {
  return QStringLiteral("LocalMessagesInserted(sid=%1, count=%2, maxTs=%3)").arg(sid).arg(msgIds.size()).arg(maxTs);
}

QString LocalMessageUpdated::toString() const {
  return QStringLiteral("LocalMessageUpdated(sid=%1, msgId=%2)").arg(sid, msgId);
}

QString LocalMessageRevoked::toString() const {
  return QStringLiteral("LocalMessageRevoked(sid=%1, msgId=%2)").arg(sid, msgId);
}

QString LocalMessageMoved::toString() const {
  return QStringLiteral("LocalMessageMoved(sid=%1, from=%2, msgId=%3)").arg(sid, fromMsgId, message.msg_id);
}

QString sessionIdOf(const LocalStoreChange& change) {
  // Each event type in the variant needs a sid member, or this does not compile.
  return std::visit([](const auto& e) { return e.sid; }, change);
}

QString describeChange(const LocalStoreChange& change) {
  return std::visit([](const auto& e) { return e.toString(); }, change);
}

std::vector<LocalMessagesInserted> insertedEventsBySession(std::vector<MessageModel>&& messages) {
  std::vector<LocalMessagesInserted> events;
  for (MessageModel& m : messages) {
    auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.sid == m.session_id; });
    if (it == events.end()) {
      events.push_back(LocalMessagesInserted{m.session_id, {}, 0, {}});
      // push_back may move the events, so the iterator is taken afresh.
      it = events.end() - 1;
    }
    it->msgIds.append(m.msg_id);
    // The first message sets maxTs even if its time is zero or negative; then only a later time
    // does: 5, 9, 7 gives 9.
    if (it->messages.empty() || m.created_at > it->maxTs) it->maxTs = m.created_at;
    // Moved last, because the lines above still read m.
    it->messages.push_back(std::move(m));
  }
  return events;
}

void LocalStoreChangeBus::publish(const LocalStoreChange& change) {
  if (closed_) return;
  Q_EMIT changed(change);
}

}  // namespace nolu
