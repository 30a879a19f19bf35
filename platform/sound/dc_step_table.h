#pragma once
// The band-limited step as it leaves the AC coupling (a one-pole DC blocker): a short
// transient, then a pure exponential decay. Splitting every step this way lets the
// synthesizer add a step's transient to a buffer and fold its decay into one running sum,
// so no frame depends on the one before it and whole blocks are computed at once.

#include <array>
#include <cstdint>

#include "platform/sound/blep_table.h"

namespace rumo::platform {

// The blocker is y[n] = x[n] - x[n-1] + pole * y[n-1].
struct DcStepTable {
    // For each phase of the step table: the blocker's response to the band-limited unit
    // step, less its exponential part, at the step's frame and the taps after it (zero
    // from kStepTapCount on) ...
    alignas(64) std::array<StepRow, kStepPhases + 1> transient{};
    // ... and that exponential part's value at the step's frame: tail * pole^k, k frames on.
    std::array<double, kStepPhases + 1> tail{};
    // pole^k for k = 0 ... kPowers - 1, and pole^-k.
    static constexpr int kPowers = 65;
    std::array<double, kPowers> powers{};
    std::array<double, kPowers> inversePowers{};
    std::array<float, kPowers> powersSingle{};
};

// The table for a blocker with its corner at cutoffHz on a stream of sampleRateHz. Built on
// the first call for a rate, on the calling thread; later calls return the same table.
const DcStepTable& dcStepTable(std::uint32_t sampleRateHz, double cutoffHz);

}  // namespace rumo::platform
