#include "platform/sound/square_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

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
// mode), clamped to 16 bits. Clamping to the integer bounds first gives the same result.
// Adding and taking away 1.5 x 2^52 rounds a double of magnitude below 2^51 to an integer
// inline, where lrint would be a library call on every frame.
std::int16_t toSample(double out) {
    constexpr double kRoundingShift = 6755399441055744.0;
    const double scaled = std::clamp(out * 32767.0, -32768.0, 32767.0);
    return static_cast<std::int16_t>((scaled + kRoundingShift) - kRoundingShift);
}

// The DC blocker's step: its input's change plus its decayed last output. Every render path
// computes it in this one order, so the samples never depend on the path taken.
double blockDc(double input, double lastInput, double pole, double lastOutput) {
    return input - lastInput + pole * lastOutput;
}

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
      dcPole_(1.0 - 2.0 * std::numbers::pi * kDcCutoffHz / config.sampleRateHz) {
    assert(config.sampleRateHz > 0);
    bandLimitedStep();  // built here, never on the audio thread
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
    if (target != level_) insertStep(at, target - level_);
}

void SquareSynth::insertStep(Fine at, double height) {
    const Fine now = static_cast<Fine>(frame_) * fineFrame_;
    assert(at <= now && at > now - fineFrame_);
    const double position =
        static_cast<double>(now - at) * kStepPhases / static_cast<double>(fineFrame_);
    const int phase = std::min(static_cast<int>(position), kStepPhases - 1);
    const float weight = static_cast<float>(position - phase);
    const StepRow& before = bandLimitedStep()[phase];
    const StepRow& after = bandLimitedStep()[phase + 1];
    const float h = static_cast<float>(height);
    float* pending = pending_.data() + head_;
    for (int k = 0; k < kStepTaps; ++k) {
        pending[k] += h * (before[k] + weight * (after[k] - before[k]));
    }
    level_ += height;
    framesUntilSettled_ = kStepTaps;
}

void SquareSynth::insertEdgesBefore(Fine limit) {
    const Fine halfPeriod = static_cast<Fine>(state_.divisor) * fineHalfClock_;
    while (nextEdge_ < limit) {
        insertStep(nextEdge_, waveHigh_ ? -2.0 * kAmplitude : 2.0 * kAmplitude);
        waveHigh_ = !waveHigh_;
        nextEdge_ += halfPeriod;
    }
}

void SquareSynth::renderTail(std::span<std::int16_t> out) {
    std::size_t done = 0;
    double lastIn = dcLastIn_;
    double lastOut = dcLastOut_;
    while (done < out.size()) {
        const std::size_t count = std::min<std::size_t>(out.size() - done, kStepTaps - head_);
        float* pending = pending_.data() + head_;
        for (std::size_t i = 0; i < count; ++i) {
            const double value = level_ + static_cast<double>(pending[i]);
            lastOut = blockDc(value, lastIn, dcPole_, lastOut);
            lastIn = value;
            out[done + i] = toSample(lastOut);
        }
        std::fill(pending, pending + count, 0.0f);
        head_ += static_cast<int>(count);
        if (head_ == kStepTaps) {
            std::copy(pending_.begin() + kStepTaps, pending_.end(), pending_.begin());
            std::fill(pending_.begin() + kStepTaps, pending_.end(), 0.0f);
            head_ = 0;
        }
        done += count;
    }
    framesUntilSettled_ -= static_cast<int>(out.size());
    dcLastIn_ = lastIn;
    dcLastOut_ = lastOut;
}

void SquareSynth::renderSettled(std::span<std::int16_t> out) {
    if (out.empty()) return;
    double y = blockDc(level_, dcLastIn_, dcPole_, dcLastOut_);
    dcLastIn_ = level_;
    out[0] = toSample(y);
    // From here the input stays the same, so its change is +0 and the output only decays:
    // y = pole * y, whose magnitude never grows. (Adding the +0 would only turn a -0 into
    // +0, which no sample can show.)
    std::size_t i = 1;
    for (; i < out.size() && out[i - 1] != 0; ++i) {
        y *= dcPole_;
        out[i] = toSample(y);
    }
    if (i < out.size()) {
        // Once a sample rounds to 0 every later one does too; only the state must still
        // decay exactly, frame by frame, until it stops changing (a denormal that the pole
        // no longer moves).
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), std::int16_t{0});
        for (; i < out.size(); ++i) {
            const double next = y * dcPole_;
            if (next == y) break;
            y = next;
        }
    }
    dcLastOut_ = y;
}

void SquareSynth::renderRun(std::span<std::int16_t> out) {
    const std::size_t tail =
        std::min<std::size_t>(out.size(), static_cast<std::size_t>(framesUntilSettled_));
    if (tail > 0) renderTail(out.first(tail));
    renderSettled(out.subspan(tail));
}

void SquareSynth::render(std::span<std::int16_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t run = out.size() - done;
        if (waveAudible()) {
            // Edges up to and including this frame's instant belong to this frame.
            const Fine now = static_cast<Fine>(frame_) * fineFrame_;
            insertEdgesBefore(now + 1);
            const auto edgeFrame = static_cast<std::uint64_t>(ceilDiv(nextEdge_, fineFrame_));
            run = std::min<std::size_t>(run, edgeFrame - frame_);
        }
        renderRun(out.subspan(done, run));
        done += run;
        frame_ += run;
    }
}

}  // namespace rumo::platform
