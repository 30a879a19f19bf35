#pragma once
// Ticks that run ahead of the sound. Any thread may run the next ticks (the program's while
// it waits, the audio callback when it must catch up, the silent clock); one at a time and
// strictly in order, each exactly once. The beeper state each tick leaves goes into a small
// ring by tick number, from which the consumer (the audio callback, or the silent clock in
// its place) takes it at the tick's own frame. The ring's size bounds how far the ticks may
// run ahead of that consumer, so the consumer stays the master clock.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/common/tone_core.h"

namespace rumo::platform {

class TickRunner {
  public:
    // About 213 ms of ticks: ten audio buffers, far more than the ticks ever run ahead.
    static constexpr std::uint64_t kRingTicks = 128;

    explicit TickRunner(ToneCore& core) : core_(core) {}

    // The number of the last tick run; 0 before the first.
    std::uint64_t lastRun() const { return lastRun_.load(std::memory_order_acquire); }
    // The tick now running, or the last one run: inside a tick handler, that tick's number.
    std::uint64_t currentTick() const { return currentTick_.load(std::memory_order_acquire); }
    // The last tick whose state the consumer has taken.
    std::uint64_t lastConsumed() const { return lastConsumed_.load(std::memory_order_acquire); }
    // The furthest tick that may run now without overwriting a state not yet consumed.
    std::uint64_t runLimit() const { return lastConsumed() + kRingTicks; }

    // Runs the ticks up to `through`, as far as runLimit() lets them. Returns how many ran;
    // 0 also when another thread is running ticks at this moment.
    std::uint64_t tryRunThrough(std::uint64_t through) {
        if (running_.test_and_set(std::memory_order_acquire)) return 0;
        std::uint64_t tick = lastRun_.load(std::memory_order_relaxed);
        const std::uint64_t target = std::min(through, runLimit());
        const std::uint64_t first = tick;
        while (tick < target) {
            ++tick;
            currentTick_.store(tick, std::memory_order_release);
            ring_[tick % kRingTicks] = core_.runTick();
            lastRun_.store(tick, std::memory_order_release);
        }
        running_.clear(std::memory_order_release);
        return tick - first;
    }

    // Drops the sound of every tick run so far that the consumer has not taken yet, the one
    // now running included: the consumer takes them as silence. For a beeper cut off between
    // ticks, whose run-ahead states would otherwise go on sounding after the cut.
    void silenceRunAhead() { silentThrough_.store(currentTick(), std::memory_order_release); }

    // Consumer only: the state of `tick`, the one after lastConsumed(). A tick nobody ran
    // yet is run here; another thread running ticks holds them for a tick handler's few
    // instructions. Returns the state and adds the ticks run here to `ranHere`.
    BeeperState consume(std::uint64_t tick, std::uint64_t& ranHere) {
        while (lastRun() < tick) {
            const std::uint64_t ran = tryRunThrough(tick);
            ranHere += ran;
            if (ran == 0 && lastRun() < tick) std::this_thread::yield();
        }
        const bool silenced = tick <= silentThrough_.load(std::memory_order_acquire);
        const BeeperState state = silenced ? BeeperState{} : ring_[tick % kRingTicks];
        consumedSilenced_ = silenced;
        lastConsumed_.store(tick, std::memory_order_release);
        return state;
    }

    // Consumer only: whether the last tick consume() took was taken as silence because of a
    // cut-off (silenceRunAhead), rather than silent by its own state.
    bool consumedSilenced() const { return consumedSilenced_; }

    // Consumer only: takes every tick up to `through` without its state (no sound is made).
    // Returns how many ticks had to be run here.
    std::uint64_t consumeThrough(std::uint64_t through) {
        std::uint64_t ranHere = 0;
        for (std::uint64_t tick = lastConsumed() + 1; tick <= through; ++tick) {
            consume(tick, ranHere);
        }
        return ranHere;
    }

  private:
    ToneCore& core_;
    std::atomic_flag running_;
    std::atomic<std::uint64_t> lastRun_{0};
    std::atomic<std::uint64_t> currentTick_{0};
    std::atomic<std::uint64_t> lastConsumed_{0};
    // Ticks up to this one are consumed as silence (silenceRunAhead).
    std::atomic<std::uint64_t> silentThrough_{0};
    // Slot t % kRingTicks holds tick t's state from the release of lastRun_ >= t until the
    // consumer's release of lastConsumed_ >= t.
    std::array<BeeperState, kRingTicks> ring_{};
    bool consumedSilenced_ = false;  // the consumer's own
};

}  // namespace rumo::platform
