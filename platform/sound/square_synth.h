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
#include "platform/sound/dc_step_table.h"

namespace rumo::platform {

struct SynthConfig {
    std::uint32_t sampleRateHz = 48000;
    std::uint32_t timerClockHz = kTimerClockHz2457600;
    // Silent frames before the start of tick 0; the live stream begins with a short silence
    // so that the first note survives a sound server's start-up.
    std::uint64_t leadInFrames = 0;
    // The wave's level as a fraction of kAmplitude, 0 to 1.
    double volume = 1.0;
};

class SquareSynth {
  public:
    // Peak of the ideal square wave at full volume, as a fraction of full scale. The
    // band-limited edges overshoot by about 18 %, the DC blocker adds a little more on low
    // notes.
    static constexpr double kAmplitude = 0.5;
    // Taps of the band-limited step; the output lags the ideal wave by half of them.
    static constexpr int kStepTaps = 32;
    static constexpr int kLagFrames = kStepTaps / 2;
    // Length of the fade that ends a stream: 5 ms, short enough not to delay an end, long
    // enough that its spectrum stays below the hearing range.
    static constexpr std::uint64_t kFadeFrames = 240;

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

    // Ends the stream: from the next frame on, the output is faded to exact silence over
    // kFadeFrames and stays silent whatever states follow. The AC coupling would otherwise
    // leave a slowly decaying offset that the stream's end cuts off as a click.
    void fadeOut();
    // The first frame of silence after fadeOut(); meaningful only once it was called.
    std::uint64_t fadeEndFrame() const { return fadeStart_ + kFadeFrames; }

  private:
    using Fine = std::int64_t;

    // Frames are rendered in blocks at fixed places of the stream (multiples of kBlockFrames
    // from frame 0), so every value depends only on the frame's place, never on how the
    // caller splits its buffers.
    static constexpr std::size_t kBlockFrames = 64;

    bool waveAudible() const;
    double idealLevel() const;
    // Loads the next edge's frame and its distance before that frame from nextEdge_.
    void locateNextEdge();
    void advanceEdge();
    // Adds a step of `height` whose instant lies `before` fine units ahead of the frame at
    // `offset` in the current block (0 <= before < one frame).
    void insertStep(std::size_t offset, Fine before, double height);
    // Frames [offset, offset + out.size()) of the current block.
    void renderSpan(std::size_t offset, std::span<std::int16_t> out);
    void endBlock();
    void renderUnfaded(std::span<std::int16_t> out);

    std::uint32_t sampleRateHz_;
    double amplitude_;
    Fine fineFrame_;      // fine units per output frame (= half clocks per second)
    Fine fineHalfClock_;  // fine units per half clock (= frames per second)
    Fine fineTick_;
    Fine fineLeadIn_;
    double phasesPerFine_;
    const DcStepTable* dcTable_;

    std::uint64_t frame_ = 0;
    static constexpr std::uint64_t kNoFade = ~std::uint64_t{0};
    std::uint64_t fadeStart_ = kNoFade;
    BeeperState state_{};
    bool waveHigh_ = true;
    double level_ = 0.0;    // the ideal wave's level after every step inserted so far
    Fine phaseOrigin_ = 0;  // where the current count was loaded
    // The wave's next edge while it is audible: its instant, the first frame at or after it,
    // and how far that frame lies after it; the half period as whole frames and a remainder.
    Fine nextEdge_ = 0;
    std::uint64_t nextEdgeFrame_ = 0;
    Fine nextEdgeBefore_ = 0;
    std::uint64_t halfPeriodFrames_ = 0;
    Fine halfPeriodRest_ = 0;

    // The output is the AC-coupled wave: every step's short band-limited transient, kept in
    // transient_ (entry k belongs to frame blockStart + k), plus the slow exponential decay
    // of all steps so far, decay_ * pole^(frame - blockStart).
    std::array<float, kBlockFrames + kStepTaps> transient_{};
    std::size_t transientEnd_ = 0;  // from here on transient_ holds only zeros
    double decay_ = 0.0;
    std::array<float, kBlockFrames> decayHeld_{};
};

}  // namespace rumo::platform
