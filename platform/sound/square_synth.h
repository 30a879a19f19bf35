#pragma once
// The beeper as sound: one band-limited square wave fed with the beeper's state at tick
// boundaries. The audio callback on the host and the offline renderer both use it, so what
// the tests measure is what the user hears.
//
// Time is exact integer arithmetic: the timer's half clocks (a square wave of divisor d has
// half periods of d half clocks) and the output frames are both whole multiples of one fine
// unit, so tick boundaries and wave edges never drift, however long the sound runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/common/tone_core.h"
#include "platform/sound/blep_table.h"

namespace rumo::platform {

struct SynthConfig {
    std::uint32_t sampleRateHz = 48000;
    std::uint32_t timerClockHz = kTimerClockHz2457600;
    // Silent frames before the start of tick 0; the live stream begins with a short silence
    // so that the first note survives a sound server's start-up.
    std::uint64_t leadInFrames = 0;
};

class SquareSynth {
  public:
    // Peak of the ideal square wave, as a fraction of full scale. The band-limited edges
    // overshoot by about 18 %, the DC blocker adds a little more on low notes.
    static constexpr double kAmplitude = 0.5;
    // Taps of the band-limited step; the output lags the ideal wave by half of them.
    static constexpr int kStepTaps = 32;
    static constexpr int kLagFrames = kStepTaps / 2;

    explicit SquareSynth(const SynthConfig& config);

    std::uint32_t sampleRateHz() const { return sampleRateHz_; }
    // The first frame at or after the start of the tick.
    std::uint64_t tickStartFrame(std::uint64_t tick) const;
    // The state holds from the start of the tick on. The caller renders exactly up to
    // tickStartFrame(tick) first, so ticks arrive in order at their own frames.
    void setBeeperState(std::uint64_t tick, BeeperState state);
    // Renders the next frames (16-bit mono). Any split into chunks gives the same samples.
    void render(std::span<std::int16_t> out);
    std::uint64_t renderedFrames() const { return frame_; }

  private:
    using Fine = std::int64_t;

    bool waveAudible() const;
    double idealLevel() const;
    // Adds the band-limited correction of a step at instant `at`, which belongs to frame
    // frame_ + offset; the caller adds the step itself to the level from that frame on.
    void insertStep(std::size_t offset, Fine at, double height);
    void insertEdgesBefore(Fine limit);
    // Up to kBlockFrames frames with their edges and corrections, whatever they hold.
    void renderBlock(std::span<std::int16_t> out);
    // Frames without an edge or a correction still due: the level is constant.
    void renderSettled(std::span<std::int16_t> out);

    std::uint32_t sampleRateHz_;
    Fine fineFrame_;      // fine units per output frame (= half clocks per second)
    Fine fineHalfClock_;  // fine units per half clock (= frames per second)
    Fine fineTick_;
    Fine fineLeadIn_;
    double dcPole_;
    const StepTable* stepTable_;

    std::uint64_t frame_ = 0;
    BeeperState state_{};
    bool waveHigh_ = true;
    Fine phaseOrigin_ = 0;  // where the current count was loaded
    Fine nextEdge_ = 0;     // the wave's next edge while it is audible

    // The ideal wave's level, with every edge already inserted, plus the band-limited
    // corrections still due: pending_[k] belongs to frame frame_ + k, and from frame
    // frame_ + framesUntilSettled_ on all of them are 0.
    static constexpr std::size_t kBlockFrames = 64;
    double level_ = 0.0;
    std::array<float, kBlockFrames + kStepTaps> pending_{};
    std::size_t framesUntilSettled_ = 0;

    double dcLastIn_ = 0.0;
    double dcLastOut_ = 0.0;
};

}  // namespace rumo::platform
