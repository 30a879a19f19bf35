#include "platform/browser/browser_tone.h"

#include <algorithm>
#include <cassert>

namespace rumo::platform {
namespace {

// A waiter looks at the clock again after this at the latest, whatever wakes it or not: the
// stall of a worklet is noticed, and the silent clock keeps its pace.
constexpr double kWaitTimeoutMs = 100;
// A key lets a tick through beyond the lead, but never so far that the ring would overflow.
constexpr std::uint64_t kForcedMarginFrames = 512;

}  // namespace

BrowserTone::BrowserTone(PageLink& link, std::uint32_t timerClockHz, double volume,
                         BrowserToneTiming timing)
    : CoreToneHardware(timerClockHz),
      link_(link),
      timing_(timing),
      synth_(SynthConfig{kSampleRateHz, timerClockHz, 0, volume}) {
    assert(timing_.leadFrames >= kWorkletStartFrames + 2 * 80 &&
           timing_.refillFrames < timing_.leadFrames);
}

void BrowserTone::waitForNextTick() {
    if (present_) present_(false);
    runOneTick();
}

void BrowserTone::waitUntilTick(std::uint64_t tick) {
    if (present_) present_(false);
    // A wait always lets at least one tick pass, as on the other machines.
    const std::uint64_t target = std::max(tick, tick_ + 1);
    while (tick_ < target) {
        if (runOneTick()) return;
    }
}

bool BrowserTone::runOneTick() {
    const std::uint64_t tick = tick_ + 1;
    const std::uint64_t frame = synth_.tickStartFrame(tick);
    waitForRoom(frame);
    renderTo(frame);
    tick_ = tick;
    const bool pressed = beforeTick_ && beforeTick_(tick);
    const BeeperState state = core_.runTick();
    if (!(state == reported_)) {
        reported_ = state;
        synth_.setBeeperState(tick, state);
    }
    return pressed;
}

std::uint64_t BrowserTone::played() {
    const std::uint32_t count = link_.playedFrames();
    const double nowMs = link_.nowMs();
    const std::uint32_t advanced = count - lastPlayedCount_;
    lastPlayedCount_ = count;
    playedFrames_ += advanced;
    if (silent_) {
        const double elapsedFrames = (nowMs - silentFromMs_) * kSampleRateHz / 1000;
        return silentFromFrame_ + static_cast<std::uint64_t>(std::max(0.0, elapsedFrames));
    }
    // Only a worklet with frames waiting for it can be late with them.
    if (advanced != 0 || lastProgressMs_ < 0 || playedFrames_ >= synth_.renderedFrames()) {
        lastProgressMs_ = nowMs;
    } else if (nowMs - lastProgressMs_ > timing_.stallMs) {
        silent_ = true;
        silentFromFrame_ = synth_.renderedFrames();
        silentFromMs_ = nowMs;
        return silentFromFrame_;
    }
    return playedFrames_;
}

void BrowserTone::waitForRoom(std::uint64_t frame) {
    for (;;) {
        std::uint64_t playedNow = played();
        if (frame <= playedNow + timing_.leadFrames) return;
        const std::uint64_t ringLimit =
            playedNow + std::max<std::uint64_t>(link_.ringFrames(), kForcedMarginFrames) -
            kForcedMarginFrames;
        const bool urgent = link_.keysWaiting() || link_.endRequested();
        if (urgent && frame <= ringLimit) return;
        // The worklet wakes the waiter once it has played far enough for a refill; the
        // sequence is read before the position is looked at again, so that a wake between the
        // two is not missed.
        const std::uint32_t seen = link_.wakeSequence();
        const std::uint64_t wakeFrame = frame + timing_.refillFrames - timing_.leadFrames;
        link_.wakeAtFrame(static_cast<std::uint32_t>(wakeFrame));
        playedNow = played();
        if (frame <= playedNow + timing_.leadFrames) return;
        if (urgent) {
            // The ring is full even for a key: the worklet makes room at its own pace.
            link_.waitForWake(seen, 1000.0 * kForcedMarginFrames / kSampleRateHz);
            continue;
        }
        if (present_) present_(true);
        double timeoutMs = kWaitTimeoutMs;
        if (silent_) {
            timeoutMs = std::min(
                timeoutMs, 1000.0 * static_cast<double>(wakeFrame - playedNow) / kSampleRateHz);
        }
        link_.waitForWake(seen, timeoutMs);
    }
}

void BrowserTone::renderTo(std::uint64_t frame) {
    while (synth_.renderedFrames() < frame) {
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer_.size(), frame - synth_.renderedFrames()));
        const std::span<std::int16_t> samples = std::span(buffer_).first(count);
        synth_.render(samples);
        // The silent clock's sound is dropped: the worklet it was for takes nothing.
        if (!silent_) link_.writeFrames(samples);
    }
}

void BrowserTone::finish() {
    const BeeperState state = core_.beeperState();
    const std::uint64_t next = tick_ + 1;
    if (!(state == reported_)) {
        reported_ = state;
        waitForRoom(synth_.tickStartFrame(next));
        renderTo(synth_.tickStartFrame(next));
        synth_.setBeeperState(next, state);
    }
    const std::uint64_t settled =
        std::max(synth_.renderedFrames(), synth_.tickStartFrame(next) + SquareSynth::kStepTaps);
    waitForRoom(settled);
    renderTo(settled);
    synth_.fadeOut();
    waitForRoom(synth_.fadeEndFrame());
    renderTo(synth_.fadeEndFrame());
    link_.endSound();
    // The play is over once its sound is: the page starts the next one after that. A worklet
    // that stops taking frames is waited for no longer than the silent clock would take.
    const std::uint64_t end = synth_.renderedFrames();
    while (played() < end) {
        const std::uint32_t seen = link_.wakeSequence();
        link_.wakeAtFrame(static_cast<std::uint32_t>(end));
        if (played() >= end) break;
        link_.waitForWake(seen, kWaitTimeoutMs);
    }
}

}  // namespace rumo::platform
