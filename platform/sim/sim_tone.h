#pragma once
// The simulated machine's interval timer and beeper. Its clock is virtual: it advances only
// while the program waits. Each tick first lets the keyboard script press the keys due at
// it, then runs the installed tick handler, then tells the listener if the beeper's state
// changed. A change the program makes between ticks (a reset silencing the beeper) is
// reported at the next tick, as the host hears it.
//
// A wait for a later tick runs the ticks up to it at once and returns early only after a
// tick at which a scripted key was pressed, as a key wakes the host's wait. Ticks at which
// nothing can happen (no change to report, no key due, a tick handler that only counts
// down) pass without running. The stepping mode instead returns after every tick, as a machine
// whose waits cost nothing may; both give the same results, which the tests compare.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/common/core_tone_hardware.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

// The keys scripted on the virtual clock, as the clock sees them.
class TickKeySource {
  public:
    virtual ~TickKeySource() = default;
    // Presses the keys due at or before the tick; true when any was pressed.
    virtual bool pressKeysDue(std::uint64_t tick) = 0;
    // The tick of the next key still to be pressed.
    virtual std::optional<std::uint64_t> nextKeyTick() const = 0;
};

class SimTone final : public CoreToneHardware {
  public:
    using BeforeTick = std::function<void(std::uint64_t tick)>;

    explicit SimTone(std::uint32_t timerClockHz = kTimerClockHz2457600)
        : CoreToneHardware(timerClockHz) {}

    // Runs before every tick (after the keys); a clock with this hook never skips a tick.
    void setBeforeTick(BeforeTick hook) { beforeTick_ = std::move(hook); }
    void setKeySource(TickKeySource* keys) { keys_ = keys; }
    void setBeeperListener(BeeperListener* listener) { listener_ = listener; }
    // Every wait returns after one tick.
    void setStepping(bool stepping) { stepping_ = stepping; }

    void setTickHandler(TickHandler* handler) override;
    void waitForNextTick() override;
    void waitUntilTick(std::uint64_t tick) override;
    // Only a scripted key can wake a wait here.
    bool wakeCanCome() override { return keys_ != nullptr && keys_->nextKeyTick().has_value(); }
    std::uint64_t tickNumber() override { return tick_; }

    // Reports a change made since the last tick as holding from the next one, without running
    // a tick: the end of a recording calls it, since no tick follows the final reset.
    void flushBeeperState();

    BeeperState beeperState() const { return core_.beeperState(); }
    bool tickHandlerInstalled() const { return handler_ != nullptr; }
    std::uint16_t timerCounter0() const { return core_.timerCounter0(); }

  private:
    // Runs one tick; true when a scripted key was pressed before it.
    bool runOneTick();
    // Lets the ticks before `limit` pass without running them while nothing can happen at
    // them: no key falls due, nothing is left to report, the tick handler only counts down.
    void skipQuietTicks(std::uint64_t limit);
    void report(std::uint64_t tick, BeeperState state);

    TickHandler* handler_ = nullptr;
    BeforeTick beforeTick_;
    TickKeySource* keys_ = nullptr;
    BeeperListener* listener_ = nullptr;
    bool stepping_ = false;
    std::uint64_t tick_ = 0;
    // The machine starts silent, as the listener assumes.
    BeeperState reported_{};
};

}  // namespace rumo::platform
