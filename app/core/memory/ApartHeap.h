#pragma once

#include <functional>

namespace nolu {

// Runs work on a thread of its own and waits for it, so that what the work
// allocates comes from that thread's heap (glibc gives each thread an arena
// of its own), apart from the UI thread's. For data made during a chat that
// outlives it (a left chat's cached window): made on the UI thread it sits
// between the chat's short-lived allocations, and once those are freed each
// such chunk keeps its page resident. Frees may happen on any thread.
class ApartHeap {
 public:
  // Blocks the caller until `work` has run; work must not wait for the caller.
  static void run(const std::function<void()>& work);
};

}  // namespace nolu
