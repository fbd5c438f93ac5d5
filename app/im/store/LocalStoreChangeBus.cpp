#include "im/store/LocalStoreChangeBus.h"

#include "core/json/JsonReaders.h"
#include "im/records/MessageValueReaders.h"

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

QString sessionIdOf(const LocalStoreChange& change) {
  return std::visit([](const auto& e) { return e.sid; }, change);
}

QString describeChange(const LocalStoreChange& change) {
  return std::visit([](const auto& e) { return e.toString(); }, change);
}

std::vector<LocalMessagesInserted> insertedEventsBySession(const std::vector<Json>& rows) {
  std::vector<LocalMessagesInserted> events;
  for (const Json& row : rows) {
    const Json& sidValue = jsonField(row, "session_id");
    const QString sid = sidValue.is_null() ? QString() : jsonTextForm(sidValue);
    auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.sid == sid; });
    if (it == events.end()) {
      events.push_back(LocalMessagesInserted{sid, {}, 0, {}});
      it = events.end() - 1;
    }
    const Json& id = jsonField(row, "msg_id");
    it->msgIds.append(id.is_null() ? QString() : jsonTextForm(id));
    const qint64 ts = normalizeEpochMillis(toIntOrNull(jsonField(row, "created_at")).value_or(0));
    if (it->rows.empty() || ts > it->maxTs) it->maxTs = ts;
    it->rows.push_back(row);
  }
  return events;
}

LocalStoreChangeBus& LocalStoreChangeBus::instance() {
  static LocalStoreChangeBus bus;
  return bus;
}

void LocalStoreChangeBus::publish(const LocalStoreChange& change) {
  if (closed_) return;
  Q_EMIT changed(change);
}

}  // namespace nolu
