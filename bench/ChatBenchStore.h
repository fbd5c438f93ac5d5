#pragma once
// A stored chat for the chat benchmarks: plain messages in one session,
// alternating between the user and a peer, one second apart.
#include "im/store/LocalDb.h"

#include <QCoroTask>
#include <QString>
#include <string>
#include <vector>

namespace nolu::bench {

inline void fillPlainChat(LocalDb& db, const QString& session, int count) {
  std::vector<Json> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(Json{{"msg_id", std::to_string(1000000 + i)},
                        {"session_id", session.toStdString()},
                        {"sender_id", i % 2 ? "u2" : "u1"},
                        {"sender_type", 1},
                        {"msg_type", 1},
                        {"content", "message " + std::to_string(i) + " with some ordinary chat text in it"},
                        {"created_at", 1700000000000LL + i * 1000LL}});
    if (rows.size() == 500) {
      QCoro::waitFor(db.batchInsertMessages(rows));
      rows.clear();
    }
  }
  if (!rows.empty()) QCoro::waitFor(db.batchInsertMessages(rows));
}

}  // namespace nolu::bench
