/*
 * Wraps glibc's malloc_trim; 0 asks for no spare heap top.
 */
#include "shell/bootstrap/StartupMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nolu {

void returnFreedStartupMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace nolu
