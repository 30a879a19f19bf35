#pragma once
// The fade that ends a sound without a click: a raised cosine from full level to silence over
// SquareSynth::kFadeFrames, the shape that ends a stream (SquareSynth::fadeOut). Its value and
// its slope both meet the silence after it. For the live output, which fades a tone the
// program cut off while the stream goes on.

#include <cmath>
#include <cstdint>
#include <span>

#include "platform/sound/square_synth.h"

namespace rumo::platform {

// The gain `frame` frames into the fade: 1 at its first frame, 0 from kFadeFrames on.
inline double fadeOutGain(std::uint64_t frame) {
    if (frame >= SquareSynth::kFadeFrames) return 0.0;
    constexpr double kPi = 3.14159265358979323846;
    return 0.5 + 0.5 * std::cos(kPi * static_cast<double>(frame) /
                                static_cast<double>(SquareSynth::kFadeFrames));
}

// A fade laid over a stream of samples by their frame numbers: from fadeFrom on the level
// falls to silence and stays there until restoreAt, where it is whole again. Neither
// allocates nor blocks, for the audio thread.
class StreamFade {
  public:
    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    bool active() const { return fadeFrom_ != kNever; }
    // A fade under way that nothing has restored yet: silence from its end on.
    bool muting() const { return active() && restoreAt_ == kNever; }
    // Starts a fade at `frame`, unless one is under way.
    void fadeFrom(std::uint64_t frame) {
        if (!active()) fadeFrom_ = frame;
    }
    // Where the fade began; kNever when none did.
    std::uint64_t fadeStart() const { return fadeFrom_; }
    // The level is whole again from `frame` on (a sound started after the fade).
    void restoreAt(std::uint64_t frame) {
        if (active() && restoreAt_ == kNever) restoreAt_ = frame;
    }

    // Applies the fade to `out`, whose first sample is frame `first`, rounding as the end of
    // a stream does.
    void apply(std::span<std::int16_t> out, std::uint64_t first) {
        if (!active()) return;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint64_t frame = first + i;
            if (frame < fadeFrom_ || frame >= restoreAt_) continue;
            const double gain = fadeOutGain(frame - fadeFrom_);
            out[i] = gain == 0.0 ? std::int16_t{0}
                                 : static_cast<std::int16_t>(std::lrint(out[i] * gain));
        }
        if (restoreAt_ != kNever && first + out.size() >= restoreAt_) {
            fadeFrom_ = kNever;
            restoreAt_ = kNever;
        }
    }

  private:
    std::uint64_t fadeFrom_ = kNever;
    std::uint64_t restoreAt_ = kNever;
};

}  // namespace rumo::platform
