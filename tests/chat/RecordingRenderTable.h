#pragma once

#include "markdown/cache/MarkdownRenderCache.h"

#include <vector>

namespace nolu::test {

// A render table that keeps what it was handed, write by write.
class RecordingRenderTable final : public MarkdownRenderCacheTable {
 public:
  QCoro::Task<void> upsertRows(std::vector<MarkdownRenderCacheRow> rows) override {
    writes.push_back(std::move(rows));
    co_return;
  }
  QCoro::Task<std::vector<MarkdownRenderCacheRow>> loadRows(QStringList) override { co_return {}; }
  std::vector<std::vector<MarkdownRenderCacheRow>> writes;
};

}  // namespace nolu::test
