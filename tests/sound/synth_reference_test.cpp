// The synthesizer against a plain reference: the ideal square wave, every step smoothed by
// the band-limited step table, then the AC coupling run frame by frame in double precision.
// The synthesizer computes the same sound in blocks and in another order, so a sample may
// differ by one step of 16 bits, never more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "platform/sound/blep_table.h"
#include "platform/sound/square_synth.h"
#include "scripted_tones.h"

namespace rumo {
namespace {

using platform::SquareSynth;
using platform::SynthConfig;
using test::ToneStep;

struct Step {
    std::int64_t at;  // in units of 1 / (2 x timer clock x frame rate) s
    double height;
};

// Every step of the ideal wave: a count loaded restarts the wave high, a gate change alone
// resumes it at the phase it has reached; a wave at or above half the frame rate is silence.
std::vector<Step> idealSteps(std::span<const ToneStep> tones, const SynthConfig& config,
                             std::int64_t endAt) {
    const std::int64_t frame = 2 * static_cast<std::int64_t>(config.timerClockHz);
    const std::int64_t halfClock = config.sampleRateHz;
    const std::int64_t tick = 2 * 4092 * halfClock;
    const double amplitude = SquareSynth::kAmplitude;
    std::vector<Step> steps;
    bool gate = false;
    std::int64_t divisor = 0;
    std::int64_t origin = 0;
    std::int64_t next = 0;
    bool high = true;
    double level = 0.0;
    auto audible = [&] { return gate && divisor != 0 && divisor * halfClock > frame; };
    auto edgesBefore = [&](std::int64_t at) {
        for (; audible() && next < at; next += divisor * halfClock, high = !high) {
            steps.push_back({next, high ? -2 * amplitude : 2 * amplitude});
            level += steps.back().height;
        }
    };
    for (const ToneStep& tone : tones) {
        const std::int64_t at = static_cast<std::int64_t>(tone.tick) * tick;
        edgesBefore(at);
        if (tone.divisor != divisor) origin = at;
        gate = tone.gate;
        divisor = tone.divisor;
        if (audible()) {
            const std::int64_t halves = (at - origin) / (divisor * halfClock);
            high = halves % 2 == 0;
            next = origin + (halves + 1) * divisor * halfClock;
        }
        const double target = audible() ? (high ? amplitude : -amplitude) : 0.0;
        if (target != level) steps.push_back({at, target - level});
        level = target;
    }
    edgesBefore(endAt);
    return steps;
}

std::vector<std::int16_t> referenceRender(std::span<const ToneStep> tones,
                                          const SynthConfig& config, std::size_t frames) {
    const std::int64_t frame = 2 * static_cast<std::int64_t>(config.timerClockHz);
    const auto steps = idealSteps(tones, config, static_cast<std::int64_t>(frames) * frame);
    const platform::StepTable& table = platform::bandLimitedStep();
    std::vector<double> input(frames + platform::kStepTapCount, 0.0);
    std::vector<double> smoothing(frames + platform::kStepTapCount, 0.0);
    for (const Step& step : steps) {
        // A step belongs to the first frame at or after its instant; the table's rows hold
        // its smooth form by the distance from the instant to that frame.
        const std::int64_t first = (step.at + frame - 1) / frame;
        const double position = static_cast<double>(first * frame - step.at) *
                                platform::kStepPhases / static_cast<double>(frame);
        const int phase = std::min(static_cast<int>(position), platform::kStepPhases - 1);
        const double weight = position - phase;
        // The step itself from its frame on, its smoothing on the first taps.
        const auto from = static_cast<std::size_t>(first);
        if (from >= frames) continue;
        input[from] += step.height;
        for (std::size_t k = 0; k < platform::kStepTapCount; ++k) {
            smoothing[from + k] +=
                step.height * ((1 - weight) * table[phase][k] + weight * table[phase + 1][k]);
        }
    }
    // input[] held each step at its first frame: the ideal wave is their running sum.
    for (std::size_t n = 1; n < frames; ++n) input[n] += input[n - 1];
    for (std::size_t n = 0; n < frames; ++n) input[n] += smoothing[n];
    const double pole = 1.0 - 2.0 * std::numbers::pi * 5.0 / config.sampleRateHz;
    std::vector<std::int16_t> out(frames);
    double lastIn = 0.0;
    double lastOut = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        lastOut = input[n] - lastIn + pole * lastOut;
        lastIn = input[n];
        out[n] =
            static_cast<std::int16_t>(std::lrint(std::clamp(lastOut * 32767.0, -32768.0, 32767.0)));
    }
    return out;
}

TEST(SquareSynth, MatchesThePlainReferenceWithinOneStep) {
    std::mt19937 random(7);
    std::vector<ToneStep> tones;
    std::uint64_t tick = 1;
    for (int i = 0; i < 120; ++i) {
        std::uniform_int_distribution<int> length(1, 90);
        // High notes, low notes and rests; now and then the gate alone goes off and on.
        std::uniform_int_distribution<int> divisor(37, 37809);
        tones.push_back({tick, i % 5 != 2, static_cast<std::uint16_t>(divisor(random))});
        if (i % 9 == 4) tones.push_back({tick + 3, true, tones.back().divisor});
        tick += static_cast<std::uint64_t>(length(random)) + 4;
    }
    tones.push_back({tick, false, 0});
    for (std::uint32_t rate : {44100u, 48000u}) {
        const SynthConfig config{rate, platform::kTimerClockHz2457600, 0};
        // Long enough after the end for the slow decay to reach silence.
        const std::size_t frames =
            test::bufferFrames(SquareSynth(config).tickStartFrame(tick) + rate);
        const auto reference = referenceRender(tones, config, frames);
        const auto synthesized = test::renderSteps(tones, config, frames);
        int worst = 0;
        std::size_t differing = 0;
        for (std::size_t n = 0; n < frames; ++n) {
            const int difference = std::abs(reference[n] - synthesized[n]);
            worst = std::max(worst, difference);
            differing += difference != 0;
        }
        EXPECT_LE(worst, 1) << rate << " Hz";
        EXPECT_LT(differing, frames / 100) << rate << " Hz";
        EXPECT_EQ(synthesized.back(), 0) << rate << " Hz";
    }
}

}  // namespace
}  // namespace rumo
