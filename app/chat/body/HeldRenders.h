#pragma once

#include <cstddef>

namespace nolu {

// Renders a body still holds are found again by their text (weakly: the
// index keeps only its keys); this forgets those nothing holds any more.
// UI thread; quick.
void dropExpiredHeldRenders();
// Texts the index keeps, expired or not.
std::size_t heldRenderEntries();

}  // namespace nolu
