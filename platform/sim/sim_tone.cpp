#include "platform/sim/sim_tone.h"

#include <algorithm>

namespace rumo::platform {

void SimTone::setTickHandler(TickHandler* handler) {
    handler_ = handler;
    CoreToneHardware::setTickHandler(handler);
}

void SimTone::waitForNextTick() {
    runOneTick();
}

void SimTone::waitUntilTick(std::uint64_t tick) {
    if (stepping_) {
        runOneTick();
        return;
    }
    // A wait always lets at least one tick pass, as on the host.
    const std::uint64_t target = std::max(tick, tick_ + 1);
    while (tick_ < target) {
        skipQuietTicks(target);
        if (runOneTick()) return;
    }
}

void SimTone::skipQuietTicks(std::uint64_t limit) {
    // Only ticks that report nothing may pass unseen: a change made since the last tick is
    // reported by the next one run, and a before-tick hook sees every tick.
    if (beforeTick_ || !(core_.beeperState() == reported_)) return;
    // The last tick runs, so that whatever it ends is seen by the one the wait is for.
    std::uint64_t through = limit - 1;
    if (keys_ != nullptr) {
        if (const std::optional<std::uint64_t> key = keys_->nextKeyTick()) {
            through = std::min(through, *key > 0 ? *key - 1 : 0);
        }
    }
    if (through <= tick_) return;
    std::uint64_t count = through - tick_;
    if (handler_ != nullptr) {
        core_.holdTicks();
        count = std::min<std::uint64_t>(count, handler_->quietTicks());
        if (count > 0) handler_->skipQuietTicks(static_cast<std::uint32_t>(count));
        core_.releaseTicks();
    }
    tick_ += count;
}

bool SimTone::runOneTick() {
    ++tick_;
    const bool pressed = keys_ != nullptr && keys_->pressKeysDue(tick_);
    if (beforeTick_) beforeTick_(tick_);
    report(tick_, core_.runTick());
    return pressed;
}

void SimTone::flushBeeperState() {
    report(tick_ + 1, core_.beeperState());
}

void SimTone::report(std::uint64_t tick, BeeperState state) {
    if (state == reported_) return;
    reported_ = state;
    if (listener_ != nullptr) listener_->onBeeperState(tick, state);
}

}  // namespace rumo::platform
