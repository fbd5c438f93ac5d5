#pragma once

#include "markdown/cache/MarkdownRenderCache.h"

namespace nolu {

class Clock;
class LocalDb;

// The render cache's persistent level in the signed-in user's database: the
// table's statements run on the local store's queue. Without a user (or
// with a failing store) writes are dropped and reads find nothing.
class LocalDbRenderCacheTable final : public MarkdownRenderCacheTable {
 public:
  // Null arguments mean the process-wide store and clock at each call.
  explicit LocalDbRenderCacheTable(LocalDb* db = nullptr, Clock* clock = nullptr);

  QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) override;
  QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList keys) override;

 private:
  LocalDb* db_;
  Clock* clock_;
};

// Makes the app's render cache persist through the local store.
void installLocalDbRenderCacheTable();

}  // namespace nolu
