#include "platform/sim/sim_tone.h"

namespace rumo::platform {

void SimTone::setTickHandler(TickHandler* handler) {
    handler_ = handler;
    CoreToneHardware::setTickHandler(handler);
}

void SimTone::waitForNextTick() {
    ++tick_;
    if (beforeTick_) beforeTick_(tick_);
    report(tick_, core_.runTick());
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
