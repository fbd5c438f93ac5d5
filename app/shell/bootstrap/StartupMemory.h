#pragma once

namespace nolu {

// Hands the heap pages that the start freed (parse buffers, the loader
// threads' temporary objects) back to the system. glibc keeps them in each
// thread's arena otherwise, where they count as resident memory for good.
// Elsewhere it does nothing.
void returnFreedStartupMemory();

}  // namespace nolu
