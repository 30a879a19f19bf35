#pragma once
// The page's save as sound: the simulated machine's beeper rendered as the native render
// renders it (the same synthesizer fed the same states at the same frames, the same tail and
// fade at the end), the samples handed on a block at a time, so that a render of any length
// needs no more memory than one block.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/common/tone_core.h"
#include "platform/sound/square_synth.h"

namespace rumo::platform {

class SaveRender : public BeeperListener {
  public:
    static constexpr std::uint32_t kSampleRateHz = 48000;
    using Sink = std::function<void(std::span<const std::int16_t> samples)>;

    // volume: the wave's level, 0 to 1 of the synthesizer's full amplitude.
    SaveRender(std::uint32_t timerClockHz, double volume, Sink sink);

    void onBeeperState(std::uint64_t tick, BeeperState state) override;
    // Renders up to the start of the tick and the last edge's tail, fades out, and hands on
    // what is left.
    void finish(std::uint64_t tick);

    std::uint64_t frames() const { return synth_.renderedFrames(); }

  private:
    static constexpr std::size_t kBlockFrames = 65536;

    void renderTo(std::uint64_t frame);
    void handOn();

    SquareSynth synth_;
    Sink sink_;
    std::array<std::int16_t, kBlockFrames> block_{};
    std::size_t filled_ = 0;
};

}  // namespace rumo::platform
