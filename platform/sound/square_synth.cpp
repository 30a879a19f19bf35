#include "platform/sound/square_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// On x86-64 with GCC the inner loops are compiled three times, for AVX-512, AVX2 and the
// baseline, and the processor's widest is taken when a synthesizer is made (not by the
// loader: a thread-sanitized program cannot start with such a choice made before its
// runtime is up). Other compilers and targets build the baseline alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define RUMO_SYNTH_X86_KERNELS 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rumo::platform {

static_assert(kStepTapCount == SquareSynth::kStepTaps);
static_assert(SynthState::kStepTaps == SquareSynth::kStepTaps);

// The synthesizer's inner loops for one set of instructions.
struct SynthKernel {
    void (*render)(SynthState& s, std::uint64_t frame, std::span<std::int16_t> out, bool audible);
    void (*insertStep)(SynthState& s, std::size_t offset, SynthState::Fine before, double height);
};

#define RUMO_SYNTH_KERNEL portable_kernel
#define RUMO_SYNTH_AVX2 0
#define RUMO_SYNTH_AVX512 0
#include "platform/sound/square_synth_kernel.inc"
#undef RUMO_SYNTH_KERNEL
#undef RUMO_SYNTH_AVX2
#undef RUMO_SYNTH_AVX512

#if defined(RUMO_SYNTH_X86_KERNELS)
#pragma GCC push_options
#pragma GCC target("avx2")
#define RUMO_SYNTH_KERNEL avx2_kernel
#define RUMO_SYNTH_AVX2 1
#define RUMO_SYNTH_AVX512 0
#include "platform/sound/square_synth_kernel.inc"
#undef RUMO_SYNTH_KERNEL
#undef RUMO_SYNTH_AVX2
#undef RUMO_SYNTH_AVX512
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq")
// GCC 12's AVX-512 intrinsics start some vectors from an undefined value, which its warnings
// take for a use of an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#define RUMO_SYNTH_KERNEL avx512_kernel
#define RUMO_SYNTH_AVX2 0
#define RUMO_SYNTH_AVX512 1
#include "platform/sound/square_synth_kernel.inc"
#undef RUMO_SYNTH_KERNEL
#undef RUMO_SYNTH_AVX2
#undef RUMO_SYNTH_AVX512
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace {

// The speaker is AC-coupled: a gentle high-pass keeps gate changes from leaving an offset.
constexpr double kDcCutoffHz = 5.0;

constexpr SynthKernel kPortable{portable_kernel::render, portable_kernel::insertStepInto};
#if defined(RUMO_SYNTH_X86_KERNELS)
constexpr SynthKernel kAvx2{avx2_kernel::render, avx2_kernel::insertStepInto};
constexpr SynthKernel kAvx512{avx512_kernel::render, avx512_kernel::insertStepInto};
#endif

const SynthKernel& kernelFor(SynthInstructions instructions) {
    if (instructions == SynthInstructions::Fastest) {
        for (SynthInstructions widest : {SynthInstructions::Avx512, SynthInstructions::Avx2}) {
            if (synthInstructionsAvailable(widest)) return kernelFor(widest);
        }
        return kPortable;
    }
    if (!synthInstructionsAvailable(instructions)) return kPortable;
#if defined(RUMO_SYNTH_X86_KERNELS)
    if (instructions == SynthInstructions::Avx512) return kAvx512;
    if (instructions == SynthInstructions::Avx2) return kAvx2;
#endif
    return kPortable;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    assert(a >= 0 && b > 0);
    return (a + b - 1) / b;
}

}  // namespace

bool synthInstructionsAvailable(SynthInstructions instructions) {
    switch (instructions) {
        case SynthInstructions::Fastest:
        case SynthInstructions::Portable:
            return true;
#if defined(RUMO_SYNTH_X86_KERNELS)
        case SynthInstructions::Avx2:
            return __builtin_cpu_supports("avx2");
        case SynthInstructions::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
#else
        case SynthInstructions::Avx2:
        case SynthInstructions::Avx512:
            return false;
#endif
    }
    return false;
}

SquareSynth::SquareSynth(const SynthConfig& config)
    : sampleRateHz_(config.sampleRateHz),
      fineHalfClock_(config.sampleRateHz),
      fineTick_(2 * static_cast<Fine>(timerClocksPerTick(config.timerClockHz)) *
                config.sampleRateHz),
      fineLeadIn_(static_cast<Fine>(config.leadInFrames) * 2 *
                  static_cast<Fine>(config.timerClockHz)),
      kernel_(&kernelFor(config.instructions)) {
    assert(config.sampleRateHz > 0);
    static_assert(kBlockFrames < DcStepTable::kPowers);
    s_.amplitude = kAmplitude * std::clamp(config.volume, 0.0, 1.0);
    s_.fineFrame = 2 * static_cast<Fine>(config.timerClockHz);
    s_.phasesPerFine = static_cast<double>(kStepPhases) / static_cast<double>(s_.fineFrame);
    // The table is built here, never on the audio thread.
    s_.dcTable = &dcStepTable(config.sampleRateHz, kDcCutoffHz);
}

std::uint64_t SquareSynth::tickStartFrame(std::uint64_t tick) const {
    return static_cast<std::uint64_t>(
        ceilDiv(fineLeadIn_ + static_cast<Fine>(tick) * fineTick_, s_.fineFrame));
}

bool SquareSynth::waveAudible() const {
    // A wave at or above half the frame rate has nothing left in the band: its band-limited
    // form is its mean, which is silence. This is what makes rests and gaps silent.
    return state_.gate && state_.divisor != 0 &&
           static_cast<Fine>(state_.divisor) * fineHalfClock_ > s_.fineFrame;
}

double SquareSynth::idealLevel() const {
    if (!waveAudible()) return 0.0;
    return s_.waveHigh ? s_.amplitude : -s_.amplitude;
}

void SquareSynth::locateNextEdge() {
    const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
    s_.halfPeriodFrames = static_cast<std::uint64_t>(halfPeriod / s_.fineFrame);
    s_.halfPeriodRest = halfPeriod % s_.fineFrame;
    s_.nextEdgeFrame = static_cast<std::uint64_t>(ceilDiv(s_.nextEdge, s_.fineFrame));
    s_.nextEdgeBefore = static_cast<Fine>(s_.nextEdgeFrame) * s_.fineFrame - s_.nextEdge;
}

void SquareSynth::setBeeperState(std::uint64_t tick, BeeperState state) {
    const Fine at = fineLeadIn_ + static_cast<Fine>(tick) * fineTick_;
    assert(tickStartFrame(tick) == frame_);
    // Once faded out, the stream has ended: its blocks are no longer kept up to date.
    if (state == state_ || (fadeStart_ != kNoFade && frame_ >= fadeEndFrame())) return;
    const std::size_t offset = frame_ % kBlockFrames;
    const Fine frameInstant = static_cast<Fine>(frame_) * s_.fineFrame;
    if (waveAudible()) {
        // Edges since the last frame rendered and before the tick all belong to this frame.
        while (s_.nextEdge < at) {
            assert(s_.nextEdgeFrame == frame_);
            assert(s_.nextEdgeBefore >= 0 && s_.nextEdgeBefore < s_.fineFrame);
            const double height = s_.waveHigh ? -2.0 * s_.amplitude : 2.0 * s_.amplitude;
            kernel_->insertStep(s_, offset, s_.nextEdgeBefore, height);
            s_.level += height;
            s_.waveHigh = !s_.waveHigh;
            // The next edge one half period on, without a division.
            s_.nextEdge +=
                static_cast<Fine>(s_.halfPeriodFrames) * s_.fineFrame + s_.halfPeriodRest;
            s_.nextEdgeFrame += s_.halfPeriodFrames;
            s_.nextEdgeBefore -= s_.halfPeriodRest;
            if (s_.nextEdgeBefore < 0) {
                s_.nextEdgeBefore += s_.fineFrame;
                ++s_.nextEdgeFrame;
            }
        }
    }
    const bool loaded = state.divisor != state_.divisor;
    state_ = state;
    // A new count restarts the wave high; otherwise the counter kept running with the gate
    // off, so the wave resumes at the phase it has reached since its count was loaded.
    if (loaded) phaseOrigin_ = at;
    if (waveAudible()) {
        const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
        const Fine halves = (at - phaseOrigin_) / halfPeriod;
        s_.waveHigh = halves % 2 == 0;
        s_.nextEdge = phaseOrigin_ + (halves + 1) * halfPeriod;
        locateNextEdge();
    }
    const double target = idealLevel();
    if (target != s_.level) {
        assert(frameInstant - at >= 0 && frameInstant - at < s_.fineFrame);
        kernel_->insertStep(s_, offset, frameInstant - at, target - s_.level);
        s_.level = target;
    }
}

void SquareSynth::fadeOut() {
    if (fadeStart_ == kNoFade) fadeStart_ = frame_;
}

void SquareSynth::render(std::span<std::int16_t> out) {
    if (fadeStart_ == kNoFade) {
        renderUnfaded(out);
        return;
    }
    const std::uint64_t first = frame_;
    const std::uint64_t fadeEnd = fadeEndFrame();
    const std::size_t fading =
        first >= fadeEnd
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), fadeEnd - first));
    if (fading > 0) renderUnfaded(out.first(fading));
    // A raised cosine from 1 to 0: its value and its slope both meet the silence after it.
    constexpr double kPi = 3.14159265358979323846;
    for (std::size_t i = 0; i < fading; ++i) {
        const double k = static_cast<double>(first + i - fadeStart_);
        const double gain = 0.5 + 0.5 * std::cos(kPi * k / static_cast<double>(kFadeFrames));
        out[i] = static_cast<std::int16_t>(std::lrint(out[i] * gain));
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(fading), out.end(), std::int16_t{0});
    frame_ = first + out.size();
}

void SquareSynth::renderUnfaded(std::span<std::int16_t> out) {
    kernel_->render(s_, frame_, out, waveAudible());
    frame_ += out.size();
}

}  // namespace rumo::platform
