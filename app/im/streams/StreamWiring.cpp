#include "im/ImService.h"
#include "im/streams/StreamPorts.h"

namespace nolu {

StreamNeighbours streamNeighboursOf(ImService&) { return {}; }

std::unique_ptr<StreamWindowPort> makeWindowPort(ImService&) { return std::make_unique<PlaceholderOnlyWindow>(); }

}  // namespace nolu
