#pragma once

#include "conversations/ConversationRow.h"
#include "sessions/records/SessionModel.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <vector>

// The conversation list controller's small helpers, shared by its parts.
namespace nolu {

inline bool convCtlIsPrivateType(const SessionModel& s) {
  if (s.type == QLatin1String("private")) return true;
  if (s.type == QLatin1String("group")) return false;
  return s.type.trimmed().toLower() == QLatin1String("private");
}

inline QString convCtlNameOrFallback(const SessionModel& s) {
  const QString nick = s.peer_nickname.trimmed();
  return nick.isEmpty() ? s.peer_username.trimmed() : nick;
}

// Sorts row indices and moves each row once: rows are large.
inline void convCtlSortRows(QList<ConversationRow>& rows) {
  std::vector<int> order(size_t(rows.size()));
  for (int i = 0; i < int(order.size()); ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&rows](int a, int b) { return ConversationRow::compare(rows[a], rows[b]) < 0; });
  bool sorted = true;
  for (size_t i = 0; i < order.size() && sorted; ++i) sorted = order[i] == int(i);
  if (sorted) return;
  QList<ConversationRow> out;
  out.reserve(rows.size());
  for (int i : order) out.append(std::move(rows[i]));
  rows = std::move(out);
}

}  // namespace nolu
