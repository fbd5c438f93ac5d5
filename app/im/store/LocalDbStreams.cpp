#include "im/store/LocalDb.h"

// Store operations of the agent delivery status.
namespace nolu {

QCoro::Task<DbResult<Done>> LocalDb::updateAgentDeliveryStatusByMsgId(QString msgId, QString status) {
  const QString id = msgId.trimmed();
  const QString value = status.trimmed();
  if (id.isEmpty() || value.isEmpty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([id, value](SqliteDatabase& db) {
    auto update = db.prepare(QStringLiteral("UPDATE messages SET agent_delivery_status = ? WHERE msg_id = ?"));
    update.bind(1, value).bind(2, id);
    update.run();
    return Done{};
  });
}

QCoro::Task<DbResult<Done>> LocalDb::updateAgentDeliveryStatusBatch(std::vector<std::pair<QString, QString>> pairs) {
  if (pairs.empty()) return readyTask(DbResult<Done>::of({}));
  return withDatabase<Done>([pairs = std::move(pairs)](SqliteDatabase& db) {
    inTransaction(db, [&] {
      auto update = db.prepare(QStringLiteral("UPDATE messages SET agent_delivery_status = ? WHERE msg_id = ?"));
      for (const auto& [rawId, rawStatus] : pairs) {
        const QString id = rawId.trimmed();
        const QString status = rawStatus.trimmed();
        if (id.isEmpty() || status.isEmpty()) continue;
        update.reset();
        update.bind(1, status).bind(2, id);
        update.run();
      }
    });
    return Done{};
  });
}

}  // namespace nolu
