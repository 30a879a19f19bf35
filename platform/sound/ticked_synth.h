#pragma once
// The synthesizer fed tick by tick: the whole job of a clock that is the audio stream
// itself. At each tick's first frame it asks for the beeper state of that tick (running the
// tick, or taking the state of a tick already run) and feeds it to the synthesizer. The tick
// schedule is a pure function of the frame index, so buffers of any size give the same
// samples.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/common/tone_core.h"
#include "platform/sound/square_synth.h"

namespace rumo::platform {

class TickedSynth {
  public:
    explicit TickedSynth(const SynthConfig& config)
        : synth_(config), nextTickFrame_(synth_.tickStartFrame(1)) {}

    // Renders the next frames; stateOfTick(tickNumber) gives each tick's beeper state, in
    // order, on this thread.
    template <class StateOfTick>
    void render(std::span<std::int16_t> out, StateOfTick&& stateOfTick) {
        std::size_t done = 0;
        while (done < out.size()) {
            if (ticks_ >= lastTick_ && !fading_) {
                // The stream ends as an offline render does: the last tick's edge settles,
                // then the output fades out (at once if that frame has passed).
                nextTickFrame_ =
                    std::max(synth_.renderedFrames(),
                             synth_.tickStartFrame(lastTick_ + 1) + SquareSynth::kStepTaps);
                fading_ = true;
            }
            const std::uint64_t left = out.size() - done;
            const std::uint64_t untilTick = nextTickFrame_ - synth_.renderedFrames();
            if (untilTick >= left) {
                synth_.render(out.subspan(done));
                return;
            }
            // Fewer frames than are left in `out`, so a size_t holds them.
            const auto frames = static_cast<std::size_t>(untilTick);
            synth_.render(out.subspan(done, frames));
            done += frames;
            if (fading_) {
                synth_.fadeOut();
                nextTickFrame_ = kNever;
                continue;
            }
            ++ticks_;
            synth_.setBeeperState(ticks_, stateOfTick(ticks_));
            nextTickFrame_ = synth_.tickStartFrame(ticks_ + 1);
        }
    }

    // No tick after `tick` is asked for: the output fades to silence from
    // tickStartFrame(tick + 1) + SquareSynth::kStepTaps on, and ends in silence.
    void endAfterTick(std::uint64_t tick) { lastTick_ = std::min(lastTick_, tick); }
    // The first frame of the silence that ends the stream, once endAfterTick() took effect.
    std::optional<std::uint64_t> silentFrom() const {
        if (!fading_ || nextTickFrame_ != kNever) return std::nullopt;
        return synth_.fadeEndFrame();
    }

    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t renderedFrames() const { return synth_.renderedFrames(); }
    std::uint64_t tickStartFrame(std::uint64_t tick) const { return synth_.tickStartFrame(tick); }

  private:
    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    SquareSynth synth_;
    std::uint64_t lastTick_ = kNever;
    bool fading_ = false;
    std::uint64_t ticks_ = 0;
    std::uint64_t nextTickFrame_;
};

}  // namespace rumo::platform
