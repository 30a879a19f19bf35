#include "platform/sound/dc_step_table.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

namespace rumo::platform {

namespace {

std::unique_ptr<DcStepTable> build(std::uint32_t sampleRateHz, double cutoffHz) {
    auto table = std::make_unique<DcStepTable>();
    const double pole = 1.0 - 2.0 * std::numbers::pi * cutoffHz / sampleRateHz;
    for (int k = 0; k < DcStepTable::kPowers; ++k) {
        table->powers[k] = std::pow(pole, k);
        table->inversePowers[k] = std::pow(pole, -k);
        table->powersSingle[k] = static_cast<float>(table->powers[k]);
    }
    const StepTable& step = bandLimitedStep();
    for (int p = 0; p <= kStepPhases; ++p) {
        // The blocker run over the step from rest: the input is the unit step plus the row's
        // correction for the first taps, then one. From the first tap without a correction on
        // the output only decays, so the decay's size follows from that tap.
        std::array<double, kStepTapCount + 1> response{};
        double lastIn = 0.0;
        double lastOut = 0.0;
        for (int k = 0; k <= kStepTapCount; ++k) {
            const double in = k < kStepTapCount ? 1.0 + static_cast<double>(step[p][k]) : 1.0;
            lastOut = in - lastIn + pole * lastOut;
            lastIn = in;
            response[k] = lastOut;
        }
        const double tail = response[kStepTapCount] / table->powers[kStepTapCount];
        table->tail[p] = tail;
        for (int k = 0; k < kStepTapCount; ++k) {
            table->transient[p][k] = static_cast<float>(response[k] - tail * table->powers[k]);
        }
    }
    return table;
}

}  // namespace

const DcStepTable& dcStepTable(std::uint32_t sampleRateHz, double cutoffHz) {
    static std::mutex mutex;
    static std::map<std::pair<std::uint32_t, double>, std::unique_ptr<DcStepTable>> tables;
    const std::lock_guard lock(mutex);
    auto& table = tables[{sampleRateHz, cutoffHz}];
    if (!table) table = build(sampleRateHz, cutoffHz);
    return *table;
}

}  // namespace rumo::platform
