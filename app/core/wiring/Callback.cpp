/*
 * Prints the missing item's name and the caller's source location through qFatal, which ends the
 * process.
 */
#include "core/wiring/Callback.h"

#include <QtGlobal>

namespace nolu {

void missingNeighbour(const char* what, const std::source_location& where) {
  qFatal("%s is required and was handed in empty at %s:%u (%s)", what, where.file_name(), unsigned(where.line()),
         where.function_name());
}

}  // namespace nolu
