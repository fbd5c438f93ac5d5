/*
 * Reads the active user's id on the store's queue, and resets the store by dropping its four
 * tables and creating them again.
 */
#include "im/store/LocalDb.h"
#include "im/store/LocalDbSchema.h"

namespace nolu {

QCoro::Task<std::optional<QString>> LocalDb::activeUserId() {
  return runQueued<std::optional<QString>>(queue_, [this](const AwaitingThread&) { return activeUser_; });
}

QCoro::Task<DbResult<Done>> LocalDb::dropAllTables() {
  return withDatabase<Done>([](SqliteDatabase& db) {
    LocalDbSchema::dropAllTables(db);
    LocalDbSchema::createMarkdownRenderCacheTable(db);
    return Done{};
  });
}

}  // namespace nolu
