/*
 * Creates the process-wide service registry on the first call.
 */
#include "core/platform/Platform.h"

namespace nolu {

Platform& Platform::app() {
  static Platform platform;
  return platform;
}

}  // namespace nolu
