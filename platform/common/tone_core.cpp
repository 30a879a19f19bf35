#include "platform/common/tone_core.h"

#include <thread>

namespace rumo::platform {

namespace {
// The tick handler may hold the tick itself (stopping the output from inside a tick); the
// tick is already held then, as a masked interrupt would be.
thread_local bool tickRunningHere = false;
}  // namespace

bool ToneCore::insideTick() {
    return tickRunningHere;
}

void ToneCore::holdTicks() {
    if (tickRunningHere) return;
    // The holder on the other side keeps the flag for a few instructions only.
    while (held_.test_and_set(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
}

void ToneCore::releaseTicks() {
    if (tickRunningHere) return;
    held_.clear(std::memory_order_release);
}

BeeperState ToneCore::runTick() {
    holdTicks();
    tickRunningHere = true;
    if (TickHandler* handler = handler_.load(std::memory_order_acquire)) {
        handler->onTimerTick();
    }
    BeeperState state = beeperState();
    tickRunningHere = false;
    releaseTicks();
    return state;
}

}  // namespace rumo::platform
