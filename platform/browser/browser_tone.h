#pragma once
// The interval timer and beeper of the machine in a browser. The page's audio worklet is the
// clock: it plays a ring of samples and counts the frames it has played, and the program's
// own thread (the worker) renders the sound into that ring tick by tick, each tick run when
// the synthesizer reaches the tick's first frame. A tick may run once its frame is at most
// leadFrames ahead of what the worklet has played; a wait for a later tick sleeps until the
// worklet has played enough to make room, so the program keeps the sound's time exactly and
// the sound never drifts, as the host's audio device paces the host.
//
// The ticks run and the beeper states reported are those of the simulated machine's virtual
// clock, and the samples those of its render: a change is reported at the tick it first holds
// for, a key pressed before a tick ends the wait after that tick, and the end is the render's
// (the last state from the next tick, the edge's tail, a 5 ms fade). The page's sound, tone log
// and screen are therefore the render's of the same keys pressed at the same ticks.
//
// A key or an end request is taken at the next tick boundary however full the ring is, so that
// ESC acts at once; its sound follows the lead. A worklet that stops taking frames (an audio
// output that never started or went away) is given up for a silent clock of the same pace:
// the play goes on in silence.

#include <array>
#include <cstdint>
#include <functional>

#include "platform/browser/page_link.h"
#include "platform/common/core_tone_hardware.h"
#include "platform/sound/square_synth.h"

namespace rumo::platform {

// The frames the page's worklet waits for before it starts to play (web/link.js): it starts
// cleanly once that much sound is there.
inline constexpr std::uint32_t kWorkletStartFrames = 2048;

struct BrowserToneTiming {
    // How far the sound runs ahead of the worklet: the delay from a tick to its sound, and what
    // a worker woken late may use up before the worklet runs dry. More than the worklet's start
    // by at least a tick, or it would never start. Measured with the browser pinned to two
    // loaded cores: no underrun with 1024 frames left at the wake-up, so 2048 are kept.
    std::uint32_t leadFrames = 3072;
    // How much the worklet plays between two wake-ups of a waiting worker: 47 wake-ups a second.
    std::uint32_t refillFrames = 1024;
    // How long the worklet may take no frame, with frames waiting for it, before the silent
    // clock stands in for it.
    double stallMs = 2000;
};

class BrowserTone final : public CoreToneHardware {
  public:
    static constexpr std::uint32_t kSampleRateHz = 48000;

    // Runs before every tick with its number: the machine presses the keys typed since the
    // last one. True when it pressed any: the wait in progress ends after this tick.
    using BeforeTick = std::function<bool(std::uint64_t tick)>;

    // volume: the wave's level, 0 to 1 of the synthesizer's full amplitude.
    BrowserTone(PageLink& link, std::uint32_t timerClockHz, double volume,
                BrowserToneTiming timing = {});

    void setBeforeTick(BeforeTick hook) { beforeTick_ = std::move(hook); }
    // Shows the screen before every wait, as the host does (`sleeping` false), and before the
    // program's thread sleeps for room in the ring (true).
    void setPresenter(std::function<void(bool sleeping)> present) { present_ = std::move(present); }

    void waitForNextTick() override;
    void waitUntilTick(std::uint64_t tick) override;
    std::uint64_t tickNumber() override { return tick_; }

    // After the program: the state it left holds from the next tick on, the last edge settles,
    // the sound fades out and the worklet is given time to play it all.
    void finish();

    // True once the silent clock stood in for a worklet that took no frames.
    bool silent() const { return silent_; }
    std::uint64_t renderedFrames() const { return synth_.renderedFrames(); }

  private:
    // Runs the next tick; true when a key was pressed before it.
    bool runOneTick();
    // Waits until the frame may be rendered. Once keys or an end request are waiting, the
    // frame is let through as far as the ring holds it.
    void waitForRoom(std::uint64_t frame);
    void renderTo(std::uint64_t frame);
    // The frames the worklet has played (or the silent clock in its place), as a 64-bit count.
    std::uint64_t played();

    PageLink& link_;
    BrowserToneTiming timing_;
    SquareSynth synth_;
    BeforeTick beforeTick_;
    std::function<void(bool sleeping)> present_;
    std::uint64_t tick_ = 0;
    // The machine starts silent, as the synthesizer does.
    BeeperState reported_{};

    std::uint32_t lastPlayedCount_ = 0;
    std::uint64_t playedFrames_ = 0;
    double lastProgressMs_ = -1;
    bool silent_ = false;
    std::uint64_t silentFromFrame_ = 0;
    double silentFromMs_ = 0;

    std::array<std::int16_t, 1024> buffer_{};
};

}  // namespace rumo::platform
