#pragma once

// The link prompts in tests: each answer a function the test sets. As made,
// nobody is there to ask, so a link that needs an answer stays closed.
#include "core/links/LinkSafety.h"

#include <functional>
#include <optional>

namespace nolu::test {

struct TestLinkPrompts final : LinkPrompts {
  std::function<std::optional<bool>(const QString& url, const LinkCheckResult& result)> onWarn;
  std::function<std::optional<bool>(const QString& url)> onOtherScheme;

  QCoro::Task<std::optional<bool>> warn(QString url, LinkCheckResult result) override {
    co_return onWarn ? onWarn(url, result) : std::nullopt;
  }
  QCoro::Task<std::optional<bool>> confirmOtherScheme(QString url) override {
    co_return onOtherScheme ? onOtherScheme(url) : std::nullopt;
  }
};

}  // namespace nolu::test
