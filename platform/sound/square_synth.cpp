#include "platform/sound/square_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/sound/blep_table.h"

namespace rumo::platform {

namespace {

static_assert(kStepTapCount == SquareSynth::kStepTaps);

// The speaker is AC-coupled: a gentle high-pass keeps gate changes from leaving an offset.
constexpr double kDcCutoffHz = 5.0;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    assert(a >= 0 && b > 0);
    return (a + b - 1) / b;
}

// The sample nearest to the output, ties to even (what lrint does in the default rounding
// mode), clamped to 16 bits. Clamping to the integer bounds before rounding gives the same
// result as after.
std::int16_t toSample(double out) {
    const double scaled = std::min(std::max(out * 32767.0, -32768.0), 32767.0);
    return static_cast<std::int16_t>(std::lrint(scaled));
}

// The conversion of a run to samples has no dependency between frames: on x86-64 it takes
// two frames at a time, with the same rounding (the default mode's, like lrint) and bounds.
void toSamples(const double* dcOutputs, std::span<std::int16_t> out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(32767.0);
    const __m128d low = _mm_set1_pd(-32768.0);
    const __m128d high = _mm_set1_pd(32767.0);
    for (; i + 4 <= out.size(); i += 4) {
        const __m128d a = _mm_mul_pd(_mm_loadu_pd(dcOutputs + i), scale);
        const __m128d b = _mm_mul_pd(_mm_loadu_pd(dcOutputs + i + 2), scale);
        const __m128i ia = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(a, low), high));
        const __m128i ib = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(b, low), high));
        const __m128i samples = _mm_packs_epi32(_mm_unpacklo_epi64(ia, ib), ia);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + i), samples);
    }
#endif
    for (; i < out.size(); ++i) out[i] = toSample(dcOutputs[i]);
}

// The DC blocker's step: its input's change plus its decayed last output. Every render path
// computes it in this one order, so the samples never depend on the path taken.
double blockDc(double input, double lastInput, double pole, double lastOutput) {
    return input - lastInput + pole * lastOutput;
}

// Frames of a settled run whose recursion runs ahead of their conversion to samples.
constexpr std::size_t kSettledBlockFrames = 64;

std::uint16_t tickCountFor(std::uint32_t timerClockHz) {
    return timerClockHz == kTimerClockHz1996800 ? 3325 : 4092;
}

}  // namespace

SquareSynth::SquareSynth(const SynthConfig& config)
    : sampleRateHz_(config.sampleRateHz),
      fineFrame_(2 * static_cast<Fine>(config.timerClockHz)),
      fineHalfClock_(config.sampleRateHz),
      fineTick_(2 * static_cast<Fine>(tickCountFor(config.timerClockHz)) * config.sampleRateHz),
      fineLeadIn_(static_cast<Fine>(config.leadInFrames) * fineFrame_),
      dcPole_(1.0 - 2.0 * std::numbers::pi * kDcCutoffHz / config.sampleRateHz),
      stepTable_(&bandLimitedStep()) {  // built here, never on the audio thread
    assert(config.sampleRateHz > 0);
}

std::uint64_t SquareSynth::tickStartFrame(std::uint64_t tick) const {
    return static_cast<std::uint64_t>(
        ceilDiv(fineLeadIn_ + static_cast<Fine>(tick) * fineTick_, fineFrame_));
}

bool SquareSynth::waveAudible() const {
    // A wave at or above half the frame rate has nothing left in the band: its band-limited
    // form is its mean, which is silence. This is what makes rests and gaps silent.
    return state_.gate && state_.divisor != 0 &&
           static_cast<Fine>(state_.divisor) * fineHalfClock_ > fineFrame_;
}

double SquareSynth::idealLevel() const {
    if (!waveAudible()) return 0.0;
    return waveHigh_ ? kAmplitude : -kAmplitude;
}

void SquareSynth::setBeeperState(std::uint64_t tick, BeeperState state) {
    const Fine at = fineLeadIn_ + static_cast<Fine>(tick) * fineTick_;
    assert(tickStartFrame(tick) == frame_);
    if (state == state_) return;
    if (waveAudible()) insertEdgesBefore(at);
    const bool loaded = state.divisor != state_.divisor;
    state_ = state;
    // A new count restarts the wave high; otherwise the counter kept running with the gate
    // off, so the wave resumes at the phase it has reached since its count was loaded.
    if (loaded) phaseOrigin_ = at;
    if (waveAudible()) {
        const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
        const Fine halves = (at - phaseOrigin_) / halfPeriod;
        waveHigh_ = halves % 2 == 0;
        nextEdge_ = phaseOrigin_ + (halves + 1) * halfPeriod;
    }
    const double target = idealLevel();
    if (target != level_) {
        insertStep(0, at, target - level_);
        level_ = target;
    }
}

void SquareSynth::insertStep(std::size_t offset, Fine at, double height) {
    const Fine now = static_cast<Fine>(frame_ + offset) * fineFrame_;
    assert(at <= now && at > now - fineFrame_);
    assert(offset < kBlockFrames);
    const double position =
        static_cast<double>(now - at) * kStepPhases / static_cast<double>(fineFrame_);
    const int phase = std::min(static_cast<int>(position), kStepPhases - 1);
    const float weight = static_cast<float>(position - phase);
    const StepRow& before = (*stepTable_)[phase];
    const StepRow& after = (*stepTable_)[phase + 1];
    const float h = static_cast<float>(height);
    float* pending = pending_.data() + offset;
    for (int k = 0; k < kStepTaps; ++k) {
        pending[k] += h * (before[k] + weight * (after[k] - before[k]));
    }
    framesUntilSettled_ = std::max(framesUntilSettled_, offset + kStepTaps);
}

void SquareSynth::insertEdgesBefore(Fine limit) {
    const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
    while (nextEdge_ < limit) {
        const double height = waveHigh_ ? -2.0 * kAmplitude : 2.0 * kAmplitude;
        insertStep(0, nextEdge_, height);
        level_ += height;
        waveHigh_ = !waveHigh_;
        nextEdge_ += halfPeriod;
    }
}

void SquareSynth::renderBlock(std::span<std::int16_t> out) {
    const std::size_t count = out.size();
    assert(count > 0 && count <= kBlockFrames);
    // The blocker's inputs, its input changes, then its outputs, in place. Only the
    // recursion runs frame by frame; the passes around it vectorise.
    std::array<double, kBlockFrames> work{};
    std::size_t filled = 0;
    double level = level_;
    if (waveAudible()) {
        // Edges up to and including a frame's instant belong to that frame.
        const Fine last = static_cast<Fine>(frame_ + count - 1) * fineFrame_;
        const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
        for (; nextEdge_ <= last; nextEdge_ += halfPeriod) {
            const auto offset = static_cast<std::size_t>(
                static_cast<std::uint64_t>(ceilDiv(nextEdge_, fineFrame_)) - frame_);
            for (; filled < offset; ++filled) work[filled] = level;
            const double height = waveHigh_ ? -2.0 * kAmplitude : 2.0 * kAmplitude;
            insertStep(offset, nextEdge_, height);
            level += height;
            waveHigh_ = !waveHigh_;
        }
    }
    for (; filled < count; ++filled) work[filled] = level;
    level_ = level;
    for (std::size_t i = 0; i < count; ++i) work[i] += static_cast<double>(pending_[i]);
    const double lastIn = work[count - 1];
    for (std::size_t i = count; i-- > 1;) work[i] -= work[i - 1];
    work[0] -= dcLastIn_;
    double y = dcLastOut_;
    for (std::size_t i = 0; i < count; ++i) {
        y = work[i] + dcPole_ * y;
        work[i] = y;
    }
    toSamples(work.data(), out);
    dcLastIn_ = lastIn;
    dcLastOut_ = y;
    // Entries from count + kStepTaps on are still 0: no correction reaches that far.
    std::copy(pending_.begin() + count, pending_.begin() + count + kStepTaps, pending_.begin());
    std::fill(pending_.begin() + kStepTaps, pending_.end(), 0.0f);
    framesUntilSettled_ -= std::min(framesUntilSettled_, count);
}

void SquareSynth::renderSettled(std::span<std::int16_t> out) {
    if (out.empty()) return;
    double y = blockDc(level_, dcLastIn_, dcPole_, dcLastOut_);
    dcLastIn_ = level_;
    // From here the input stays the same, so its change is +0 and the output only decays:
    // y = pole * y, whose magnitude never grows. (Adding the +0 would only turn a -0 into
    // +0, which no sample can show.)
    std::array<double, kSettledBlockFrames> dcOutputs{};
    dcOutputs[0] = y;
    std::size_t done = 0;
    std::size_t first = 1;
    while (done < out.size()) {
        const std::size_t count = std::min(out.size() - done, kSettledBlockFrames);
        for (std::size_t i = first; i < count; ++i) {
            y *= dcPole_;
            dcOutputs[i] = y;
        }
        first = 0;
        const auto block = out.subspan(done, count);
        toSamples(dcOutputs.data(), block);
        done += count;
        if (block.back() == 0) break;
    }
    if (done < out.size()) {
        // Once a sample rounds to 0 every later one does too; only the state must still
        // decay exactly, frame by frame, until it stops changing (a denormal that the pole
        // no longer moves).
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::int16_t{0});
        for (; done < out.size(); ++done) {
            const double next = y * dcPole_;
            if (next == y) break;
            y = next;
        }
    }
    dcLastOut_ = y;
}

void SquareSynth::render(std::span<std::int16_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t left = out.size() - done;
        if (framesUntilSettled_ == 0) {
            std::size_t quiet = left;
            if (waveAudible()) {
                const auto edgeFrame = static_cast<std::uint64_t>(ceilDiv(nextEdge_, fineFrame_));
                quiet = std::min<std::size_t>(quiet, edgeFrame - frame_);
            }
            if (quiet > 0) {
                renderSettled(out.subspan(done, quiet));
                done += quiet;
                frame_ += quiet;
                continue;
            }
        }
        // A block ends where the corrections due so far end (or one edge's reach after an
        // edge at its first frame): later frames are often settled, and the settled path's
        // recursion is a multiplication where the block's is a multiplication and an addition.
        const std::size_t reach = std::max<std::size_t>(framesUntilSettled_, kStepTaps);
        const std::size_t count = std::min({left, kBlockFrames, reach});
        renderBlock(out.subspan(done, count));
        done += count;
        frame_ += count;
    }
}

}  // namespace rumo::platform
