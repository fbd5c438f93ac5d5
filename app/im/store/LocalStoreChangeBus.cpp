#include "im/store/LocalStoreChangeBus.h"

#include "core/json/JsonReaders.h"
#include "core/json/MessageValueReaders.h"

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

namespace {

// Groups rows by session; `take` hands a row to its event (copied or moved).
template <class Rows, class Take>
std::vector<LocalMessagesInserted> groupBySession(Rows& rows, Take take) {
  std::vector<LocalMessagesInserted> events;
  for (auto& row : rows) {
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
    it->rows.push_back(take(row));
  }
  return events;
}

}  // namespace

std::vector<LocalMessagesInserted> insertedEventsBySession(const std::vector<Json>& rows) {
  return groupBySession(rows, [](const Json& row) -> const Json& { return row; });
}

std::vector<LocalMessagesInserted> insertedEventsBySession(std::vector<Json>&& rows) {
  return groupBySession(rows, [](Json& row) -> Json&& { return std::move(row); });
}

void LocalStoreChangeBus::publish(const LocalStoreChange& change) {
  if (closed_) return;
  Q_EMIT changed(change);
}

}  // namespace nolu
