#pragma once
// The synthesizer driven by the tone core: the whole job of a clock that is the audio
// stream itself. At each tick's first frame it runs the tick (the installed tick handler)
// and feeds the beeper state it leaves to the synthesizer. The tick schedule is a pure
// function of the frame index, so buffers of any size give the same samples.

#include <cstdint>
#include <span>

#include "platform/common/tone_core.h"
#include "platform/sound/square_synth.h"

namespace rumo::platform {

class TickedSynth {
public:
    TickedSynth(const SynthConfig& config, ToneCore& core)
        : synth_(config), core_(core), nextTickFrame_(synth_.tickStartFrame(1)) {}

    // Renders the next frames; afterTick(tickNumber) runs after each tick, on this thread.
    template <class AfterTick>
    void render(std::span<std::int16_t> out, AfterTick&& afterTick) {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::uint64_t left = out.size() - done;
            const std::uint64_t untilTick = nextTickFrame_ - synth_.renderedFrames();
            if (untilTick >= left) {
                synth_.render(out.subspan(done));
                return;
            }
            synth_.render(out.subspan(done, untilTick));
            done += untilTick;
            ++ticks_;
            synth_.setBeeperState(ticks_, core_.runTick());
            nextTickFrame_ = synth_.tickStartFrame(ticks_ + 1);
            afterTick(ticks_);
        }
    }

    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t renderedFrames() const { return synth_.renderedFrames(); }

private:
    SquareSynth synth_;
    ToneCore& core_;
    std::uint64_t ticks_ = 0;
    std::uint64_t nextTickFrame_;
};

}  // namespace rumo::platform
