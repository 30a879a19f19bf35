// Measurements of the band-limited beeper: timing, pitch, silence, aliasing, level and the
// independence from buffer sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <random>
#include <string>

#include "platform/sound/fade_out.h"
#include "platform/sound/square_synth.h"
#include "scripted_tones.h"

namespace rumo {
namespace {

using platform::SquareSynth;
using platform::SynthConfig;
using test::ToneStep;

constexpr std::uint32_t k2457600 = platform::kTimerClockHz2457600;
constexpr std::uint32_t k1996800 = platform::kTimerClockHz1996800;

std::string describe(const SynthConfig& config) {
    return std::to_string(config.sampleRateHz) + " Hz frames, " +
           std::to_string(config.timerClockHz) + " Hz timer";
}

TEST(SquareSynth, TicksStartAtTheirExactFrames) {
    struct Case {
        SynthConfig config;
        std::uint64_t tick;
        std::uint64_t frame;
    };
    const Case cases[] = {
        {{48000, k2457600, 0}, 1, 80},     // 79.921875 frames a tick
        {{48000, k2457600, 0}, 64, 5115},  // 64 ticks are whole frames
        {{48000, k2457600, 0}, 600 * 64, 3069000},
        {{44100, k2457600, 0}, 1, 74},  // 73.42822265625
        {{44100, k2457600, 0}, 6144, 451143},
        {{48000, k1996800, 0}, 1, 80},  // 79.927884...
        {{48000, k1996800, 0}, 208, 16625},
        {{48000, k2457600, 4800}, 0, 4800},  // the live stream's lead-in
        {{48000, k2457600, 4800}, 64, 9915},
    };
    for (const Case& c : cases) {
        SquareSynth synth(c.config);
        EXPECT_EQ(synth.tickStartFrame(c.tick), c.frame)
            << describe(c.config) << ", tick " << c.tick;
    }
}

// An edge that falls exactly on a frame is centred half the step's taps later: its middle
// sample is half the wave's amplitude.
TEST(SquareSynth, EntryEdgesLandOnTheirSample) {
    const SynthConfig config{48000, k2457600, 0};
    const ToneStep steps[] = {{64, true, 37809}, {128, false, 37809}};
    const auto out = test::renderSteps(steps, config, 20000);
    const std::size_t start = 5115;  // tick 64
    for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(out[i], 0) << "frame " << i;
    const std::size_t middle = start + SquareSynth::kLagFrames;
    const double half = SquareSynth::kAmplitude / 2 * 32767;
    EXPECT_NEAR(out[middle], half, 0.02 * half);
    EXPECT_LT(out[middle - 1], out[middle]);
    EXPECT_GT(out[middle + 1], out[middle]);

    // The wave's level falls from its top towards silence at tick 128 (frame 10230), again
    // centred at the lag.
    const std::size_t stop = 10230 + SquareSynth::kLagFrames;
    EXPECT_GT(std::abs(out[stop - 4]), 0.8 * SquareSynth::kAmplitude * 32767);
    EXPECT_LT(std::abs(out[stop + 8]), 0.05 * 32767);
    // What is left is the AC coupling's slow decay, never a tone.
    for (std::size_t i = stop + 32; i < out.size(); ++i) {
        ASSERT_LT(std::abs(out[i]), 0.05 * 32767) << "frame " << i;
        ASSERT_LE(std::abs(out[i]), std::abs(out[i - 1]) + 1) << "frame " << i;
    }
    EXPECT_LT(std::abs(out.back()), 0.01 * 32767);
}

// Frequency from rising zero crossings, interpolated between frames.
double measuredFrequencyHz(std::span<const std::int16_t> samples, std::uint32_t rateHz) {
    double first = -1.0;
    double last = 0.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double t = static_cast<double>(i - 1) +
                             static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return (crossings - 1) / (last - first) * rateHz;
}

TEST(SquareSynth, PitchWithinOneThousandth) {
    struct Case {
        SynthConfig config;
        std::uint16_t divisor;
    };
    const Case cases[] = {
        {{48000, k2457600, 0}, 37809},  // 65 Hz
        {{48000, k2457600, 0}, 311},    // 7902 Hz
        {{44100, k2457600, 0}, 37809}, {{44100, k2457600, 0}, 311},
        {{48000, k1996800, 0}, 30720},  // 65 Hz
        {{48000, k1996800, 0}, 252},    // 7902 Hz asked, 7923.8 Hz given
    };
    for (const Case& c : cases) {
        const ToneStep steps[] = {{1, true, c.divisor}};
        const auto out = test::renderSteps(steps, c.config, 2 * c.config.sampleRateHz);
        const double expected = static_cast<double>(c.config.timerClockHz) / c.divisor;
        const double measured = measuredFrequencyHz(
            std::span(out).subspan(c.config.sampleRateHz / 2), c.config.sampleRateHz);
        EXPECT_NEAR(measured, expected, expected * 0.001)
            << describe(c.config) << ", divisor " << c.divisor;
    }
}

TEST(SquareSynth, RestsGapsAndGateOffAreSilent) {
    struct Case {
        const char* name;
        SynthConfig config;
        ToneStep step;
    };
    const Case cases[] = {
        {"rest divisor", {48000, k2457600, 0}, {1, true, 37}},
        {"rest divisor at 44.1 kHz", {44100, k2457600, 0}, {1, true, 37}},
        {"rest divisor, 1996800 Hz", {48000, k1996800, 0}, {1, true, 30}},
        {"gate off with a note loaded", {48000, k2457600, 0}, {1, false, 2347}},
        {"gate on, counter waiting", {48000, k2457600, 0}, {1, true, 0}},
    };
    for (const Case& c : cases) {
        const ToneStep steps[] = {c.step};
        const auto out = test::renderSteps(steps, c.config, 48000);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }))
            << c.name;
    }
}

// A note, its gap and the next note: the gap is silent once the edge has passed.
TEST(SquareSynth, GapBetweenNotesFallsSilent) {
    const SynthConfig config{48000, k2457600, 0};
    const ToneStep steps[] = {{1, true, 2347}, {65, true, 37}, {74, true, 2091}};
    const auto out = test::renderSteps(steps, config, 7000);
    SquareSynth synth(config);
    const std::size_t gapStart =
        test::bufferFrames(synth.tickStartFrame(65) + SquareSynth::kStepTaps);
    const std::size_t gapEnd = test::bufferFrames(synth.tickStartFrame(74));
    for (std::size_t i = gapStart; i < gapEnd; ++i) {
        ASSERT_LT(std::abs(out[i]), 0.01 * 32767) << "frame " << i;
    }
    EXPECT_GT(std::abs(out[gapEnd + SquareSynth::kStepTaps]), 0.4 * 32767);
}

// The exact period of the rendered wave in frames: the wave repeats after a whole number of
// its own periods that is also a whole number of frames.
std::size_t exactPeriodFrames(const SynthConfig& config, std::uint16_t divisor) {
    const std::uint64_t periodFine = 2ull * divisor * config.sampleRateHz;
    const std::uint64_t frameFine = 2ull * config.timerClockHz;
    return test::bufferFrames(periodFine / std::gcd(periodFine, frameFine));
}

double binMagnitude(std::span<const std::int16_t> x, double bin) {
    const double step = 2.0 * std::numbers::pi * bin / static_cast<double>(x.size());
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        sum += static_cast<double>(x[n]) * std::polar(1.0, -step * static_cast<double>(n));
    }
    return std::abs(sum);
}

// Over a whole number of periods every line of the wave sits on a bin, so a rectangular
// window shows each alias on its own. The worst line between 20 Hz and 20 kHz other than the
// fundamental is compared with the fundamental.
TEST(SquareSynth, AliasesOfTheHighestNotesStayNearTheSixteenBitFloor) {
    struct Case {
        SynthConfig config;
        std::uint16_t divisor;
    };
    const Case cases[] = {
        {{48000, k2457600, 0}, 311},  // 7902 Hz
        {{48000, k2457600, 0}, 329},  // 7459 Hz
        {{48000, k2457600, 0}, 349},  // 7040 Hz
        {{44100, k2457600, 0}, 311}, {{44100, k2457600, 0}, 329},
        {{44100, k2457600, 0}, 349}, {{48000, k1996800, 0}, 252},
    };
    for (const Case& c : cases) {
        const std::size_t frames = exactPeriodFrames(c.config, c.divisor);
        const double periods = static_cast<double>(frames) * 2.0 * c.config.timerClockHz /
                               (2.0 * c.divisor * c.config.sampleRateHz);
        const ToneStep steps[] = {{1, true, c.divisor}};
        const std::size_t settle = c.config.sampleRateHz;  // the DC blocker has settled
        const auto out = test::renderSteps(steps, c.config, settle + frames);
        const auto window = std::span(out).subspan(settle, frames);
        const double fundamental = binMagnitude(window, periods);
        double worstDb = -300.0;
        for (int harmonic = 2; harmonic <= 200; ++harmonic) {
            double bin = std::fmod(harmonic * periods, static_cast<double>(frames));
            if (bin > static_cast<double>(frames) / 2.0) bin = static_cast<double>(frames) - bin;
            const double hz = bin * c.config.sampleRateHz / static_cast<double>(frames);
            if (hz < 20.0 || hz > 20000.0) continue;
            worstDb = std::max(worstDb, 20.0 * std::log10(binMagnitude(window, bin) / fundamental));
        }
        EXPECT_LT(worstDb, -95.0) << describe(c.config) << ", divisor " << c.divisor;
        std::printf("%s, divisor %u: worst alias %.1f dBc\n", describe(c.config).c_str(), c.divisor,
                    worstDb);
    }
}

// Every octave's C and B, with gate changes and gaps between them, stays below 0.8 of full
// scale at both timer clocks.
TEST(SquareSynth, NeverNearClipping) {
    constexpr std::uint32_t frequenciesHz[] = {65,  123,  131,  247,  262,  494,  523,
                                               988, 1047, 1976, 2093, 3951, 4186, 7902};
    for (std::uint32_t clock : {k2457600, k1996800}) {
        std::vector<ToneStep> steps;
        std::uint64_t tick = 1;
        for (std::uint32_t f : frequenciesHz) {
            const auto divisor = static_cast<std::uint16_t>(clock / f);
            steps.push_back({tick, true, divisor});
            steps.push_back({tick + 244, false, divisor});
            steps.push_back({tick + 250, true, divisor});
            steps.push_back({tick + 500, true, static_cast<std::uint16_t>(clock / 65535)});
            tick += 534;
        }
        for (std::uint32_t rate : {44100u, 48000u}) {
            const SynthConfig config{rate, clock, 0};
            SquareSynth synth(config);
            const auto out = test::renderSteps(steps, config, synth.tickStartFrame(tick));
            int peak = 0;
            for (std::int16_t s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
            EXPECT_LE(peak, 0.8 * 32767) << describe(config);
            EXPECT_GE(peak, 0.5 * 32767) << describe(config);
        }
    }
}

TEST(SquareSynth, AnyChunkSizesGiveTheSameSamples) {
    std::mt19937 random(20240611);
    std::vector<ToneStep> steps;
    std::uint64_t tick = 1;
    for (int i = 0; i < 200; ++i) {
        std::uniform_int_distribution<int> length(1, 80);
        std::uniform_int_distribution<int> divisor(37, 37809);
        steps.push_back({tick, i % 7 != 3, static_cast<std::uint16_t>(divisor(random))});
        tick += length(random);
    }
    for (std::uint32_t rate : {44100u, 48000u}) {
        const SynthConfig config{rate, k2457600, 0};
        SquareSynth synth(config);
        // The stream ends inside the frames, so the end's fade is split into chunks too.
        const std::uint64_t end = tick - 3;
        const std::size_t frames = test::bufferFrames(synth.tickStartFrame(tick + 10));
        const auto whole = test::renderSteps(
            steps, config, frames, [frames] { return frames; }, end);
        std::uniform_int_distribution<std::size_t> chunk(1, 1500);
        const auto chunked = test::renderSteps(
            steps, config, frames, [&] { return chunk(random); }, end);
        ASSERT_EQ(whole.size(), chunked.size());
        EXPECT_TRUE(whole == chunked) << rate << " Hz";
    }
}

TEST(SquareSynth, EveryInstructionSetGivesTheSameSamples) {
    // Held notes from the highest (an edge every three frames, ten to a vector) to the
    // lowest, rests, gate changes that resume a wave mid-period, at both clocks, some volumes
    // and a lead-in, in chunks of every size: each set against the portable one, sample for
    // sample.
    std::mt19937 random(20261221);
    const std::uint16_t divisors[] = {311,  312,  349,   439, 523, 1045,
                                      3729, 9380, 37809, 37,  40,  65535};
    std::vector<ToneStep> steps;
    std::uint64_t tick = 1;
    for (int i = 0; i < 300; ++i) {
        std::uniform_int_distribution<int> length(1, 90);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(divisors) - 1);
        steps.push_back({tick, i % 5 != 2, divisors[pick(random)]});
        tick += length(random);
    }
    struct Case {
        SynthConfig config;
        const char* name;
    };
    const Case cases[] = {
        {{48000, k2457600, 0, 1.0}, "full volume"},
        {{48000, k1996800, 0, 0.25}, "1996800 Hz, volume 25"},
        {{48000, k2457600, 4800, 0.37}, "a lead-in"},
        {{44100, k2457600, 0, 1.0}, "44100 Hz frames"},
    };
    using platform::SynthInstructions;
    for (const Case& c : cases) {
        SynthConfig portable = c.config;
        portable.instructions = SynthInstructions::Portable;
        const std::size_t frames =
            test::bufferFrames(SquareSynth(portable).tickStartFrame(tick + 20));
        std::uniform_int_distribution<std::size_t> chunk(1, 700);
        const auto reference = test::renderSteps(
            steps, portable, frames, [&] { return chunk(random); }, tick - 5);
        for (SynthInstructions set : {SynthInstructions::Avx2, SynthInstructions::Avx512}) {
            if (!platform::synthInstructionsAvailable(set)) continue;
            SynthConfig config = c.config;
            config.instructions = set;
            const auto out = test::renderSteps(
                steps, config, frames, [&] { return chunk(random); }, tick - 5);
            ASSERT_EQ(out.size(), reference.size());
            const auto differs = std::mismatch(out.begin(), out.end(), reference.begin());
            EXPECT_TRUE(differs.first == out.end())
                << c.name << ", set " << static_cast<int>(set) << ": frame "
                << (differs.first - out.begin()) << " differs";
        }
    }
}

TEST(SquareSynth, VolumeScalesEverySample) {
    const auto steps = test::scaleMelody(k2457600);
    const SynthConfig full{48000, k2457600, 0};
    const std::size_t frames =
        test::bufferFrames(SquareSynth(full).tickStartFrame(steps.back().tick + 20));
    const auto reference = test::renderSteps(steps, full, frames);
    for (const double volume : {0.0, 0.25, 0.5}) {
        SynthConfig config = full;
        config.volume = volume;
        const auto out = test::renderSteps(steps, config, frames);
        double largestError = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            largestError = std::max(largestError, std::abs(out[i] - volume * reference[i]));
        }
        // Each is rounded once from the same wave, so the two agree within a unit or so.
        EXPECT_LE(largestError, 1.0) << volume;
        if (volume == 0.0) {
            EXPECT_EQ(std::count(out.begin(), out.end(), std::int16_t{0}),
                      static_cast<std::ptrdiff_t>(frames));
        }
    }
}

TEST(SquareSynth, TheLiveCutsFadeIsTheShapeThatEndsAStream) {
    // A held tone whose stream ends after some tick (its fade starts once that tick's edge
    // has settled), and the same tone unfaded with the live output's fade laid over it from
    // the same frame: the same samples, then the same silence.
    const std::vector<ToneStep> steps = {{1, true, static_cast<std::uint16_t>(k2457600 / 440)}};
    const SynthConfig config{48000, k2457600, 0};
    for (const std::uint64_t lastTick : {50u, 51u, 77u}) {
        const auto fadeFrame = static_cast<std::size_t>(
            SquareSynth(config).tickStartFrame(lastTick + 1) + SquareSynth::kStepTaps);
        const std::size_t frames = fadeFrame + SquareSynth::kFadeFrames + 100;
        const auto ended = test::renderSteps(
            steps, config, frames, [] { return std::size_t{4096}; }, lastTick);
        std::vector<std::int16_t> faded = test::renderSteps(steps, config, frames);
        platform::StreamFade fade;
        fade.fadeFrom(fadeFrame);
        fade.apply(faded, 0);
        EXPECT_EQ(ended, faded) << "after tick " << lastTick;
        EXPECT_GT(std::abs(int{ended[fadeFrame + 20]}), 100) << "after tick " << lastTick;
    }
}

}  // namespace
}  // namespace rumo
