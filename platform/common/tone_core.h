#pragma once
// The part of the interval timer and beeper that both machines share: the installed tick
// handler, the tick hold, and the beeper's state. A machine's clock (the audio callback on
// the host, the virtual clock in the simulation) calls runTick() once per tick and feeds the
// state it returns to the synthesizer. Changes made between ticks by the program's thread
// are therefore heard from the next tick on, on both machines alike.

#include <atomic>
#include <cstdint>

#include "platform/tone_hardware.h"

namespace rumo::platform {

struct BeeperState {
    bool gate = false;
    // 0 while the counter waits for a count after its mode was set: no square wave.
    std::uint16_t divisor = 0;
    friend bool operator==(const BeeperState&, const BeeperState&) = default;
};

// Receives the beeper's state whenever it changes; tick is the tick from whose start the
// new state holds. The simulated machine's renderer and the tests listen here.
class BeeperListener {
  public:
    virtual ~BeeperListener() = default;
    virtual void onBeeperState(std::uint64_t tick, BeeperState state) = 0;
};

class ToneCore {
  public:
    explicit ToneCore(std::uint32_t timerClockHz) : timerClockHz_(timerClockHz) {}

    std::uint32_t timerClockHz() const { return timerClockHz_; }
    // Timer clocks per tick.
    std::uint16_t tickCount() const { return timerClocksPerTick(timerClockHz_); }

    std::uint16_t timerCounter0() const { return timerCounter0_.load(std::memory_order_relaxed); }
    void setTimerCounter0(std::uint16_t count) {
        timerCounter0_.store(count, std::memory_order_relaxed);
    }
    void setTickHandler(TickHandler* handler) {
        handler_.store(handler, std::memory_order_release);
    }
    void holdTicks();
    void releaseTicks();
    void setBeeperGate(bool on) { gate_.store(on, std::memory_order_relaxed); }
    void setBeeperSquareWaveMode() { divisor_.store(0, std::memory_order_relaxed); }
    void loadBeeperDivisor(std::uint16_t divisor) {
        divisor_.store(divisor, std::memory_order_relaxed);
    }
    BeeperState beeperState() const {
        return {gate_.load(std::memory_order_relaxed), divisor_.load(std::memory_order_relaxed)};
    }

    // One tick: runs the installed handler with the tick held, then reports the beeper's
    // state for the tick. Safe to call from the clock's own thread.
    BeeperState runTick();
    // True while the calling thread runs a tick's handler: tells the handler's own changes
    // to the beeper from the program's changes between ticks.
    static bool insideTick();

  private:
    std::uint32_t timerClockHz_;
    std::atomic<std::uint16_t> timerCounter0_{0x7800};
    std::atomic<TickHandler*> handler_{nullptr};
    std::atomic_flag held_;
    std::atomic<bool> gate_{false};
    std::atomic<std::uint16_t> divisor_{0};
};

}  // namespace rumo::platform
