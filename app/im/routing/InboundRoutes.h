#pragma once

#include <QString>
#include <vector>

namespace nolu {

// Which serial chain a queued kind waits on: the three stream kinds have
// their own, so agent output keeps flowing while the main chain waits on the
// store.
enum class InboundChain { Main, Stream };

// One row of the dispatcher's table: the kinds in their order of comparison.
struct InboundRoute {
  const char* kind;
  InboundChain chain;
  bool needsMapPayload;  // the branch does nothing unless the payload is an object
  const char* owner;     // who handles it (for the "not available yet" line)
};

const std::vector<InboundRoute>& inboundRoutes();

// The call kinds the fast path hands to the call controller.
bool isFastCallKind(const QString& cmd);

InboundChain chainForKind(const QString& cmd);

}  // namespace nolu
