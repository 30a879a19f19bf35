#pragma once
// The interval timer and the beeper. The timer's counter 0 raises the music tick; its
// counter 1 drives the beeper, which sounds timerClock / divisor Hz while its gate is on.

#include <cstdint>

namespace rumo::platform {

// Runs once per timer tick while installed. On the host it runs on the audio thread:
// it must not allocate, block or do I/O.
class TickHandler {
  public:
    virtual ~TickHandler() = default;
    virtual void onTimerTick() = 0;
    // How many of the next ticks would only count down, changing nothing anyone can see (no
    // beeper change, no event, no room freed): a clock that is free to may let them pass
    // at once with skipQuietTicks instead of running them one by one.
    virtual std::uint32_t quietTicks() const { return 0; }
    // Lets `count` ticks pass, no more than quietTicks() says; called with the tick held.
    virtual void skipQuietTicks(std::uint32_t count) { (void)count; }
};

inline constexpr std::uint32_t kTimerClockHz2457600 = 2457600;
inline constexpr std::uint32_t kTimerClockHz1996800 = 1996800;

// The tick's period in timer clocks, as the system programs counter 0 for each clock: about
// 1/600.6 s at either.
constexpr std::uint16_t timerClocksPerTick(std::uint32_t timerClockHz) {
    return timerClockHz == kTimerClockHz1996800 ? 3325 : 4092;
}

// The beeper's level where a machine makes sound of it (the host's audio device, a render),
// in percent of the synthesizer's full amplitude, unless the user sets another: an ordinary
// listening level (see README).
inline constexpr int kDefaultVolumePercent = 25;

class ToneHardware {
  public:
    virtual ~ToneHardware() = default;
    // The interval timer's input clock: 2457600 or 1996800 Hz (the machine's clock bit).
    virtual std::uint32_t timerClockHz() = 0;
    // Latches and reads timer counter 0.
    virtual std::uint16_t readTimerCounter0() = 0;
    // Loads timer counter 0 (square-wave mode): the tick period in timer clocks.
    virtual void setTimerCounter0(std::uint16_t count) = 0;
    // Installs the tick handler (the timer vector); nullptr gives the system's handler back.
    virtual void setTickHandler(TickHandler* handler) = 0;
    // Holds the tick off and lets it through again (the timer interrupt's mask). Between the
    // two the tick handler never runs; the section must stay a few instructions long.
    virtual void holdTicks() = 0;
    virtual void releaseTicks() = 0;
    // The beeper's gate: on sounds, off is silent.
    virtual void setBeeperGate(bool on) = 0;
    // Control word for counter 1: square-wave mode; the counter waits for a new count
    // (silent until loadBeeperDivisor).
    virtual void setBeeperSquareWaveMode() = 0;
    virtual void loadBeeperDivisor(std::uint16_t divisor) = 0;
    // Blocks until the next tick (host: or until a key or signal wakes the program).
    // On the simulated machine this advances the virtual clock by one tick.
    virtual void waitForNextTick() = 0;
    // Blocks until the tick numbered `tick` has run, or sooner when the program is woken (a
    // key, a signal). For waits whose condition cannot change before that tick: a machine
    // whose waits cost little may simply wait one tick.
    virtual void waitUntilTick(std::uint64_t tick) {
        (void)tick;
        waitForNextTick();
    }
    // False once nothing outside the program can end a wait early any more (a simulated
    // machine whose key script is used up): a wait for a key alone would then never end.
    virtual bool wakeCanCome() { return true; }
    // Ticks since program start; the first tick is 1.
    virtual std::uint64_t tickNumber() = 0;
};

}  // namespace rumo::platform
