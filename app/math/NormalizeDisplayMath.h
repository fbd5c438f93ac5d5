#pragma once

#include <QString>

namespace nolu::math {

// The TeX of a display formula as the math views typeset it: trimmed, one
// surrounding pair of "$$" removed, and the AMS alignment environments
// rewritten to "aligned" (the only one of them the engine lays out in a block).
QString normalizeDisplayMath(const QString& source);

}  // namespace nolu::math
