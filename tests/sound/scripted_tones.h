#pragma once
// A tick handler for the sound tests: it loads fixed beeper states at fixed ticks, as the
// music player's tick handler would, and a melody made of such steps.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "platform/common/tone_core.h"
#include "platform/sound/ticked_synth.h"

namespace rumo::test {

struct ToneStep {
    std::uint64_t tick = 0;
    bool gate = false;
    std::uint16_t divisor = 0;
};

// Beeper is whatever takes the beeper's control calls: a ToneCore or a ToneHardware.
template <class Beeper>
class ScriptedTones : public platform::TickHandler {
  public:
    ScriptedTones(Beeper& beeper, std::span<const ToneStep> steps)
        : beeper_(beeper), steps_(steps) {}

    void onTimerTick() override {
        ++tick_;
        while (next_ < steps_.size() && steps_[next_].tick <= tick_) {
            beeper_.setBeeperGate(steps_[next_].gate);
            beeper_.loadBeeperDivisor(steps_[next_].divisor);
            ++next_;
        }
    }

  private:
    Beeper& beeper_;
    std::span<const ToneStep> steps_;
    std::uint64_t tick_ = 0;
    std::size_t next_ = 0;
};

inline constexpr std::uint16_t kRestDivisor = 37;

// Sixteenths at tempo 120 (64 ticks of tone, 9 of gap) through one octave from C,
// then the beeper is switched off; the result's last step ends the melody.
inline std::vector<ToneStep> scaleMelody(std::uint32_t timerClockHz) {
    constexpr std::uint32_t frequenciesHz[] = {1047, 1175, 1319, 1397, 1568, 1760, 1976, 2093};
    std::vector<ToneStep> steps;
    std::uint64_t tick = 1;
    for (std::uint32_t f : frequenciesHz) {
        steps.push_back({tick, true, static_cast<std::uint16_t>(timerClockHz / f)});
        steps.push_back({tick + 64, true, static_cast<std::uint16_t>(timerClockHz / 65535)});
        tick += 73;
    }
    steps.push_back({tick, false, static_cast<std::uint16_t>(timerClockHz / 2000)});
    return steps;
}

// A frame count or position of the synthesizer (64 bits, as a stream's are) within a render the
// test holds in memory: seconds of sound, so a size_t holds it even where it has 32 bits.
inline std::size_t bufferFrames(std::uint64_t frames) {
    assert(frames <= std::numeric_limits<std::size_t>::max());
    return static_cast<std::size_t>(frames);
}

// Renders the steps offline, tick by tick, in chunks whose sizes come from nextChunk(). With
// endAfterTick, the stream ends after that tick as a render or a live stream does (a fade).
template <class NextChunk>
std::vector<std::int16_t> renderSteps(std::span<const ToneStep> steps,
                                      const platform::SynthConfig& config,
                                      std::uint64_t streamFrames, NextChunk&& nextChunk,
                                      std::uint64_t endAfterTick = ~std::uint64_t{0}) {
    platform::ToneCore core(config.timerClockHz);
    ScriptedTones<platform::ToneCore> handler(core, steps);
    core.setTickHandler(&handler);
    platform::TickedSynth synth(config);
    synth.endAfterTick(endAfterTick);
    const std::size_t frames = bufferFrames(streamFrames);
    std::vector<std::int16_t> out(frames);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min<std::size_t>(nextChunk(), frames - done);
        synth.render(std::span(out).subspan(done, n),
                     [&](std::uint64_t) { return core.runTick(); });
        done += n;
    }
    return out;
}

inline std::vector<std::int16_t> renderSteps(std::span<const ToneStep> steps,
                                             const platform::SynthConfig& config,
                                             std::uint64_t frames) {
    return renderSteps(steps, config, frames, [] { return std::size_t{4096}; });
}

}  // namespace rumo::test

namespace rumo::test {

// Runs the steps tick by tick on a tone core, as the simulated machine does, telling the
// listener of every change of the beeper's state from the tick it holds.
inline void driveTicks(std::span<const ToneStep> steps, std::uint32_t timerClockHz,
                       std::uint64_t lastTick, platform::BeeperListener& listener) {
    platform::ToneCore core(timerClockHz);
    ScriptedTones<platform::ToneCore> handler(core, steps);
    core.setTickHandler(&handler);
    platform::BeeperState previous{};
    for (std::uint64_t tick = 1; tick <= lastTick; ++tick) {
        const platform::BeeperState state = core.runTick();
        if (state != previous) listener.onBeeperState(tick, state);
        previous = state;
    }
}

}  // namespace rumo::test
