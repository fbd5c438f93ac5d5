#pragma once

#include "core/platform/DeepLinks.h"

namespace nolu {

// Deep links on Linux: the program registers no URL scheme handler with the
// desktop, so there is never a starting link and no later one.
class NoDeepLinks : public DeepLinks {
  Q_OBJECT
 public:
  using DeepLinks::DeepLinks;
  QCoro::Task<PlatformResult<QString>> initialLink() override { co_return QString(); }
};

}  // namespace nolu
