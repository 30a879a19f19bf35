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

std::uint16_t tickCountFor(std::uint32_t timerClockHz) {
    return timerClockHz == kTimerClockHz1996800 ? 3325 : 4092;
}

}  // namespace

SquareSynth::SquareSynth(const SynthConfig& config)
    : sampleRateHz_(config.sampleRateHz),
      timerClockHz_(config.timerClockHz),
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
    const double position = static_cast<double>(now - at) * kStepPhases / static_cast<double>(fineFrame_);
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

std::int16_t SquareSynth::outputFrame() {
    double value = level_;
    if (framesUntilSettled_ > 0) {
        value += pending_[head_];
        pending_[head_] = 0.0f;
        --framesUntilSettled_;
        if (++head_ == kStepTaps) {
            std::copy(pending_.begin() + kStepTaps, pending_.end(), pending_.begin());
            std::fill(pending_.begin() + kStepTaps, pending_.end(), 0.0f);
            head_ = 0;
        }
    }
    const double out = value - dcLastIn_ + dcPole_ * dcLastOut_;
    dcLastIn_ = value;
    dcLastOut_ = out;
    const long scaled = std::lrint(out * 32767.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768L, 32767L));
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
        for (std::size_t i = 0; i < run; ++i) out[done + i] = outputFrame();
        done += run;
        frame_ += run;
    }
}

}  // namespace rumo::platform
