#include "core/views/KeptImage.h"

namespace nolu {

QImage keptImage(const QImage& painted) {
  // copy() makes new image data (with the ratio, offset and texts) and no
  // paint engine.
  return painted.isNull() ? painted : painted.copy();
}

}  // namespace nolu
