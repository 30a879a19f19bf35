#pragma once
// The simulated machine's interval timer and beeper. Its clock is virtual: it advances by one
// tick each time the program waits for the next tick, and at no other time. Each tick first
// lets the keyboard script press the keys due at it, then runs the installed tick handler,
// then tells the listener if the beeper's state changed. A change the program makes between
// ticks (a reset silencing the beeper) is reported at the next tick, as the host hears it.

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/common/core_tone_hardware.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

class SimTone final : public CoreToneHardware {
  public:
    using BeforeTick = std::function<void(std::uint64_t tick)>;

    explicit SimTone(std::uint32_t timerClockHz = kTimerClockHz2457600)
        : CoreToneHardware(timerClockHz) {}

    void setBeforeTick(BeforeTick hook) { beforeTick_ = std::move(hook); }
    void setBeeperListener(BeeperListener* listener) { listener_ = listener; }

    void setTickHandler(TickHandler* handler) override;
    void waitForNextTick() override;
    std::uint64_t tickNumber() override { return tick_; }

    // Reports a change made since the last tick as holding from the next one, without running
    // a tick: the end of a recording calls it, since no tick follows the final reset.
    void flushBeeperState();

    BeeperState beeperState() const { return core_.beeperState(); }
    bool tickHandlerInstalled() const { return handler_ != nullptr; }
    std::uint16_t timerCounter0() const { return core_.timerCounter0(); }

  private:
    void report(std::uint64_t tick, BeeperState state);

    TickHandler* handler_ = nullptr;
    BeforeTick beforeTick_;
    BeeperListener* listener_ = nullptr;
    std::uint64_t tick_ = 0;
    // The machine starts silent, as the listener assumes.
    BeeperState reported_{};
};

}  // namespace rumo::platform
