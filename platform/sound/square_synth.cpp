#include "platform/sound/square_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rumo::platform {

namespace {

static_assert(kStepTapCount == SquareSynth::kStepTaps);

// The speaker is AC-coupled: a gentle high-pass keeps gate changes from leaving an offset.
constexpr double kDcCutoffHz = 5.0;

// Below this the decay can no longer move any sample (it is 1e-7 of one step of 16 bits); it
// is dropped so that a long silence never computes with denormals.
constexpr double kNegligibleDecay = 1e-12;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
    assert(a >= 0 && b > 0);
    return (a + b - 1) / b;
}

// The sample nearest to the output, ties to even (what lrint does in the default rounding
// mode), clamped to 16 bits. Clamping to the integer bounds before rounding gives the same
// result as after.
std::int16_t toSample(float out) {
    const float scaled = std::min(std::max(out * 32767.0f, -32768.0f), 32767.0f);
    return static_cast<std::int16_t>(std::lrint(scaled));
}

// out[i] = transient[i] + powers[i] * decay[i], as samples. No frame depends on another, so
// on x86-64 it takes four frames at a time, with the same rounding and bounds as toSample.
// Single precision is ample here: its error is a thousandth of one step of 16 bits.
void mixToSamples(const float* transient, const float* powers, const float* decay,
                  std::span<std::int16_t> out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= out.size(); i += 8) {
        const __m128 y0 = _mm_add_ps(_mm_loadu_ps(transient + i),
                                     _mm_mul_ps(_mm_loadu_ps(powers + i), _mm_loadu_ps(decay + i)));
        const __m128 y1 =
            _mm_add_ps(_mm_loadu_ps(transient + i + 4),
                       _mm_mul_ps(_mm_loadu_ps(powers + i + 4), _mm_loadu_ps(decay + i + 4)));
        const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(y0, scale), low), high));
        const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(y1, scale), low), high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < out.size(); ++i) out[i] = toSample(transient[i] + powers[i] * decay[i]);
}

// transient[k] += a * before[k] + b * after[k] over one step's taps: the work of every edge.
// Where the processor has AVX2 the loop takes eight taps at a time: the same operations in
// the same order (no fused multiply-add), so the samples do not depend on the processor.
// (A thread-sanitized program cannot start with such a choice made by the loader: its
// runtime is not up yet when the choice runs.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void addTransient(float* __restrict transient, const float* __restrict before,
                  const float* __restrict after, float a, float b) {
    for (int k = 0; k < kStepTapCount; ++k) transient[k] += a * before[k] + b * after[k];
}

}  // namespace

SquareSynth::SquareSynth(const SynthConfig& config)
    : sampleRateHz_(config.sampleRateHz),
      amplitude_(kAmplitude * std::clamp(config.volume, 0.0, 1.0)),
      fineFrame_(2 * static_cast<Fine>(config.timerClockHz)),
      fineHalfClock_(config.sampleRateHz),
      fineTick_(2 * static_cast<Fine>(timerClocksPerTick(config.timerClockHz)) *
                config.sampleRateHz),
      fineLeadIn_(static_cast<Fine>(config.leadInFrames) * fineFrame_),
      phasesPerFine_(static_cast<double>(kStepPhases) / static_cast<double>(fineFrame_)),
      // The table is built here, never on the audio thread.
      dcTable_(&dcStepTable(config.sampleRateHz, kDcCutoffHz)) {
    assert(config.sampleRateHz > 0);
    static_assert(kBlockFrames < DcStepTable::kPowers);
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
    return waveHigh_ ? amplitude_ : -amplitude_;
}

void SquareSynth::locateNextEdge() {
    const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
    halfPeriodFrames_ = static_cast<std::uint64_t>(halfPeriod / fineFrame_);
    halfPeriodRest_ = halfPeriod % fineFrame_;
    nextEdgeFrame_ = static_cast<std::uint64_t>(ceilDiv(nextEdge_, fineFrame_));
    nextEdgeBefore_ = static_cast<Fine>(nextEdgeFrame_) * fineFrame_ - nextEdge_;
}

void SquareSynth::advanceEdge() {
    // The next edge one half period on, without a division: whole frames and a remainder.
    nextEdge_ += static_cast<Fine>(halfPeriodFrames_) * fineFrame_ + halfPeriodRest_;
    nextEdgeFrame_ += halfPeriodFrames_;
    nextEdgeBefore_ -= halfPeriodRest_;
    if (nextEdgeBefore_ < 0) {
        nextEdgeBefore_ += fineFrame_;
        ++nextEdgeFrame_;
    }
}

void SquareSynth::setBeeperState(std::uint64_t tick, BeeperState state) {
    const Fine at = fineLeadIn_ + static_cast<Fine>(tick) * fineTick_;
    assert(tickStartFrame(tick) == frame_);
    // Once faded out, the stream has ended: its blocks are no longer kept up to date.
    if (state == state_ || (fadeStart_ != kNoFade && frame_ >= fadeEndFrame())) return;
    const std::size_t offset = frame_ % kBlockFrames;
    const Fine frameInstant = static_cast<Fine>(frame_) * fineFrame_;
    if (waveAudible()) {
        // Edges since the last frame rendered and before the tick all belong to this frame.
        while (nextEdge_ < at) {
            assert(nextEdgeFrame_ == frame_);
            const double height = waveHigh_ ? -2.0 * amplitude_ : 2.0 * amplitude_;
            insertStep(offset, nextEdgeBefore_, height);
            level_ += height;
            waveHigh_ = !waveHigh_;
            advanceEdge();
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
        waveHigh_ = halves % 2 == 0;
        nextEdge_ = phaseOrigin_ + (halves + 1) * halfPeriod;
        locateNextEdge();
    }
    const double target = idealLevel();
    if (target != level_) {
        insertStep(offset, frameInstant - at, target - level_);
        level_ = target;
    }
}

inline void SquareSynth::insertStep(std::size_t offset, Fine before, double height) {
    assert(before >= 0 && before < fineFrame_);
    assert(offset < kBlockFrames);
    const double position = static_cast<double>(before) * phasesPerFine_;
    const int phase = std::min(static_cast<int>(position), kStepPhases - 1);
    const double weight = position - phase;
    const double heightBefore = height * (1.0 - weight);
    const double heightAfter = height * weight;
    const StepRow& rowBefore = dcTable_->transient[phase];
    const StepRow& rowAfter = dcTable_->transient[phase + 1];
    const auto a = static_cast<float>(heightBefore);
    const auto b = static_cast<float>(heightAfter);
    addTransient(transient_.data() + offset, rowBefore.data(), rowAfter.data(), a, b);
    transientEnd_ = std::max(transientEnd_, offset + kStepTaps);
    // The step's decay, as seen from the block's first frame.
    decay_ += (heightBefore * dcTable_->tail[phase] + heightAfter * dcTable_->tail[phase + 1]) *
              dcTable_->inversePowers[offset];
}

void SquareSynth::renderSpan(std::size_t offset, std::span<std::int16_t> out) {
    const std::size_t end = offset + out.size();
    assert(!out.empty() && end <= kBlockFrames);
    const std::uint64_t blockStart = frame_ - offset;
    const bool edges = waveAudible() && nextEdgeFrame_ < blockStart + end;
    if (!edges && transientEnd_ <= offset) {
        // Nothing but the decay, which never grows: once it rounds to nothing the frames are
        // exact silence.
        if (std::abs(decay_) * 32767.0 < 0.5) {
            std::fill(out.begin(), out.end(), std::int16_t{0});
            return;
        }
    }
    // The decay that holds at each frame: every step adds to it from its own frame on.
    std::size_t filled = offset;
    if (edges) {
        const double height = 2.0 * amplitude_;
        for (; nextEdgeFrame_ < blockStart + end; advanceEdge()) {
            const auto edgeOffset = static_cast<std::size_t>(nextEdgeFrame_ - blockStart);
            std::fill(decayHeld_.begin() + static_cast<std::ptrdiff_t>(filled),
                      decayHeld_.begin() + static_cast<std::ptrdiff_t>(edgeOffset),
                      static_cast<float>(decay_));
            filled = edgeOffset;
            const double step = waveHigh_ ? -height : height;
            insertStep(edgeOffset, nextEdgeBefore_, step);
            level_ += step;
            waveHigh_ = !waveHigh_;
        }
    }
    std::fill(decayHeld_.begin() + static_cast<std::ptrdiff_t>(filled),
              decayHeld_.begin() + static_cast<std::ptrdiff_t>(end), static_cast<float>(decay_));
    mixToSamples(transient_.data() + offset, dcTable_->powersSingle.data() + offset,
                 decayHeld_.data() + offset, out);
}

void SquareSynth::endBlock() {
    // The next block's transient starts with what reaches past this one (entries from
    // transientEnd_ on are zero already); its decay is seen from its own first frame.
    if (transientEnd_ > 0) {
        const std::size_t carried = transientEnd_ > kBlockFrames ? transientEnd_ - kBlockFrames : 0;
        const auto begin = transient_.begin();
        std::copy(begin + kBlockFrames, begin + static_cast<std::ptrdiff_t>(kBlockFrames + carried),
                  begin);
        std::fill(begin + static_cast<std::ptrdiff_t>(carried),
                  begin + static_cast<std::ptrdiff_t>(transientEnd_), 0.0f);
        transientEnd_ = carried;
    }
    decay_ *= dcTable_->powers[kBlockFrames];
    if (std::abs(decay_) < kNegligibleDecay) decay_ = 0.0;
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
    std::size_t done = 0;
    while (done < out.size()) {
        if (!waveAudible() && transientEnd_ == 0 && decay_ == 0.0) {
            // Silence until the next change of state: nothing is left to decay either.
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::int16_t{0});
            frame_ += out.size() - done;
            return;
        }
        const auto offset = static_cast<std::size_t>(frame_ % kBlockFrames);
        const std::size_t count = std::min(out.size() - done, kBlockFrames - offset);
        renderSpan(offset, out.subspan(done, count));
        done += count;
        frame_ += count;
        if (offset + count == kBlockFrames) endBlock();
    }
}

}  // namespace rumo::platform
