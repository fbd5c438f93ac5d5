#pragma once

#include <nlohmann/json.hpp>

namespace nolu {

// The one JSON value type of the client. The ordered variant keeps key order
// (packets and card links are written in a fixed order) and, like every
// nlohmann value, tells the integer 7 from the real 7.0.
using Json = nlohmann::ordered_json;

}  // namespace nolu
