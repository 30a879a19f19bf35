#include "platform/sound/blep_table.h"

namespace rumo::platform {

namespace {

// The running integral of a Kaiser-windowed sinc, computed once by
// platform/sound/tools/make_step_table.py: the same numbers on every machine, and none of a
// short render's start spent making them.
constexpr StepTable kBandLimitedStep = {{
#include "platform/sound/step_table.inc"
}};

}  // namespace

const StepTable& bandLimitedStep() {
    return kBandLimitedStep;
}

}  // namespace rumo::platform
