/*
 * Renders beeper changes into one reused block of samples and gives the sink each block as it
 * fills. A change renders the old state up to its tick before the new one is set, so ticks must
 * come in order, and finish comes last to send the partly filled block.
 */
#include "platform/browser/save_render.h"

#include <algorithm>

namespace rumo::platform {

SaveRender::SaveRender(std::uint32_t timerClockHz, double volume, Sink sink)
    : synth_(SynthConfig{kSampleRateHz, timerClockHz, 0, volume}), sink_(std::move(sink)) {}

void SaveRender::renderTo(std::uint64_t frame) {
    while (synth_.renderedFrames() < frame) {
        // With 65000 frames held and 1000 due, 536 fill the block and 464 start the next.
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(block_.size() - filled_, frame - synth_.renderedFrames()));
        synth_.render(std::span(block_).subspan(filled_, count));
        filled_ += count;
        if (filled_ == block_.size()) handOn();
    }
}

void SaveRender::handOn() {
    if (filled_ > 0) sink_(std::span(block_).first(filled_));
    filled_ = 0;
}

void SaveRender::onBeeperState(std::uint64_t tick, BeeperState state) {
    renderTo(synth_.tickStartFrame(tick));
    synth_.setBeeperState(tick, state);
}

void SaveRender::finish(std::uint64_t tick) {
    renderTo(
        std::max(synth_.renderedFrames(), synth_.tickStartFrame(tick) + SquareSynth::kStepTaps));
    // The file ends in silence, faded, as the live stream does.
    synth_.fadeOut();
    renderTo(synth_.fadeEndFrame());
    handOn();
}

}  // namespace rumo::platform
