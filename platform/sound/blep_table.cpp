#include "platform/sound/blep_table.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace rumo::platform {

namespace {

// A cutoff a little below Nyquist with a Kaiser window of this beta keeps every alias of the
// highest notes near the 16-bit floor with 32 taps.
constexpr double kCutoffPerFrame = 0.45;
constexpr double kKaiserBeta = 9.0;
constexpr double kHalfWidthFrames = kStepTapCount / 2.0;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

double kernel(double t) {
    const double r = t / kHalfWidthFrames;
    if (r <= -1.0 || r >= 1.0) return 0.0;
    const double window = besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
    const double x = 2.0 * kCutoffPerFrame * t;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return 2.0 * kCutoffPerFrame * sinc * window;
}

StepTable build() {
    // Simpson's rule on each interval between two table positions gives the running
    // integral; it is scaled so that the step ends at exactly one. The kernel is even, so
    // it is taken once for each distance from the centre, at every interval's ends and
    // middle.
    constexpr int points = kStepTapCount * kStepPhases;
    constexpr double step = 1.0 / kStepPhases;
    constexpr int halfSteps = 2 * points;  // positions at half-interval spacing
    std::vector<double> atHalfStep(halfSteps + 1);
    for (int i = 0; i <= halfSteps / 2; ++i) {
        atHalfStep[i] = kernel(-kHalfWidthFrames + i * (step / 2));
        atHalfStep[halfSteps - i] = atHalfStep[i];
    }
    std::vector<double> integral(points + 1, 0.0);
    for (int i = 0; i < points; ++i) {
        const double area =
            step / 6.0 * (atHalfStep[2 * i] + 4.0 * atHalfStep[2 * i + 1] + atHalfStep[2 * i + 2]);
        integral[i + 1] = integral[i] + area;
    }
    const double total = integral[points];
    StepTable table{};
    for (int p = 0; p <= kStepPhases; ++p) {
        for (int k = 0; k < kStepTapCount; ++k) {
            const int index = k * kStepPhases + p;
            const double value = index >= points ? 1.0 : integral[index] / total;
            table[p][k] = static_cast<float>(value - 1.0);
        }
    }
    return table;
}

}  // namespace

const StepTable& bandLimitedStep() {
    static const StepTable table = build();
    return table;
}

}  // namespace rumo::platform
