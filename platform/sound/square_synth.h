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

// The instructions the synthesizer's inner loops are compiled for. Every set gives the same
// samples, bit for bit; the widest the processor has is the fastest.
enum class SynthInstructions {
    Fastest,   // the widest set the processor has
    Portable,  // plain C++ (with SSE2 on x86-64)
    Avx2,      // x86-64 with AVX2
    Avx512,    // x86-64 with AVX-512 (F, BW, VL, DQ)
};

// Whether this build and this processor can run the set.
bool synthInstructionsAvailable(SynthInstructions instructions);

struct SynthConfig {
    std::uint32_t sampleRateHz = 48000;
    std::uint32_t timerClockHz = kTimerClockHz2457600;
    // Silent frames before the start of tick 0; the live stream begins with a short silence
    // so that the first note survives a sound server's start-up.
    std::uint64_t leadInFrames = 0;
    // The wave's level as a fraction of kAmplitude, 0 to 1.
    double volume = 1.0;
    // For the tests that compare the sets; one the processor lacks falls back to Portable.
    SynthInstructions instructions = SynthInstructions::Fastest;
};

struct SynthKernel;

// What the synthesizer's inner loop works on: the wave's next edge and the AC-coupled output
// of the steps so far. Kept apart from the class so that the loop, compiled once for each set
// of instructions, can take it whole.
struct SynthState {
    using Fine = std::int64_t;
    // Frames are rendered in blocks at fixed places of the stream (multiples of kBlockFrames
    // from frame 0), so every value depends only on the frame's place, never on how the
    // caller splits its buffers.
    static constexpr std::size_t kBlockFrames = 64;
    static constexpr std::size_t kStepTaps = 32;
    // Room after a block's held decays for the loop's whole-vector stores.
    static constexpr std::size_t kHeldSlack = 16;

    double amplitude = 0.0;
    Fine fineFrame = 0;  // fine units per output frame (= half clocks per second)
    double phasesPerFine = 0.0;
    const DcStepTable* dcTable = nullptr;

    bool waveHigh = true;
    double level = 0.0;  // the ideal wave's level after every step inserted so far
    // The wave's next edge while it is audible: its instant, the first frame at or after it,
    // and how far that frame lies after it; the half period as whole frames and a remainder.
    Fine nextEdge = 0;
    std::uint64_t nextEdgeFrame = 0;
    Fine nextEdgeBefore = 0;
    std::uint64_t halfPeriodFrames = 0;
    Fine halfPeriodRest = 0;

    // The output is the AC-coupled wave: every step's short band-limited transient, kept in
    // transient (entry k belongs to frame blockStart + k), plus the slow exponential decay
    // of all steps so far, decay * pole^(frame - blockStart).
    alignas(64) std::array<float, kBlockFrames + kStepTaps> transient{};
    std::size_t transientEnd = 0;  // from here on transient holds only zeros
    double decay = 0.0;
    alignas(64) std::array<float, kBlockFrames + kHeldSlack> decayHeld{};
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
    using Fine = SynthState::Fine;
    static constexpr std::size_t kBlockFrames = SynthState::kBlockFrames;

    bool waveAudible() const;
    double idealLevel() const;
    // Loads the next edge's frame and its distance before that frame from the next edge.
    void locateNextEdge();
    void renderUnfaded(std::span<std::int16_t> out);

    std::uint32_t sampleRateHz_;
    Fine fineHalfClock_;  // fine units per half clock (= frames per second)
    Fine fineTick_;
    Fine fineLeadIn_;
    const SynthKernel* kernel_;

    std::uint64_t frame_ = 0;
    static constexpr std::uint64_t kNoFade = ~std::uint64_t{0};
    std::uint64_t fadeStart_ = kNoFade;
    BeeperState state_{};
    Fine phaseOrigin_ = 0;  // where the current count was loaded
    SynthState s_;
};

}  // namespace rumo::platform
