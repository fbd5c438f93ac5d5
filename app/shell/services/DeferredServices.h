#pragma once

#include "core/bootstrap/InitStep.h"

namespace nolu {

class Container;
class OssService;

// Services the deferred start makes after the first frame. A page that
// needs one earlier makes it at once (the deferred step then finds it
// registered and builds nothing).
OssService& ossService(Container& container);
StepFactory ossServiceStep(Container& container);

}  // namespace nolu
