#pragma once
// The band-limited unit step used for every edge of the square wave: the running integral
// of a Kaiser-windowed sinc, sampled at kStepPhases positions per frame. Row p holds, for tap
// k, the step's value minus one at k + p / kStepPhases frames after the edge (centred on tap
// kStepTaps / 2), so that adding the full step at once and these rows after it gives the
// smooth step. Rows are interpolated linearly between neighbours.

#include <array>

namespace rumo::platform {

inline constexpr int kStepTapCount = 32;
inline constexpr int kStepPhases = 512;

using StepRow = std::array<float, kStepTapCount>;
using StepTable = std::array<StepRow, kStepPhases + 1>;

// The table (platform/sound/tools/make_step_table.py makes it).
const StepTable& bandLimitedStep();

}  // namespace rumo::platform
