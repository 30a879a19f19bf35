#pragma once
// Small stand-ins for the platform: a console that records what the run-time does with it,
// a tone clock that only counts ticks, and a break check that counts its calls.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/tone_hardware.h"
#include "runtime/error.h"
#include "runtime/service_hooks.h"
#include "tests/support/shift_jis.h"

namespace rumo::testing {

class FakeConsole : public platform::DosConsole {
  public:
    // Everything written through direct output, byte for byte.
    std::string direct;
    // The calls that matter for ordering, with direct output kept as "write:<bytes>".
    std::vector<std::string>* events = nullptr;
    bool inputIsConsole = true;
    bool outputIsConsole = true;
    bool breakCheckingOn = true;
    std::vector<std::uint8_t> typedKeys;

    void writeDirect(std::uint8_t byte) override {
        direct.push_back(static_cast<char>(byte));
        if (events) {
            if (events->empty() || events->back().rfind("write:", 0) != 0) {
                events->push_back("write:");
            }
            events->back().push_back(static_cast<char>(byte));
        }
    }
    std::optional<std::uint8_t> readDirect() override { return std::nullopt; }
    std::uint8_t readWaiting() override {
        log("readWaiting");
        return 'x';
    }
    void flushKeyboard() override { log("flushKeyboard"); }
    bool standardInputIsConsole() override { return inputIsConsole; }
    bool standardOutputIsConsole() override { return outputIsConsole; }
    bool writeStandardOutput(std::span<const std::uint8_t>) override { return true; }
    std::optional<std::uint8_t> readStandardInput() override { return std::nullopt; }
    bool breakChecking() override { return breakCheckingOn; }
    void setBreakChecking(bool on) override {
        breakCheckingOn = on;
        log(on ? "setBreakChecking:on" : "setBreakChecking:off");
    }
    bool networkInstalled() override { return false; }
    void writePrinter(std::span<const std::uint8_t>) override {}

  private:
    void log(const std::string& event) {
        if (events) events->push_back(event);
    }
};

// Only the clock is real; the timer and the beeper are not used by the run-time.
class TickClock : public platform::ToneHardware {
  public:
    std::vector<std::string>* events = nullptr;
    std::uint64_t ticks = 1;

    std::uint32_t timerClockHz() override { return platform::kTimerClockHz2457600; }
    std::uint16_t readTimerCounter0() override { return 0; }
    void setTimerCounter0(std::uint16_t) override {}
    void setTickHandler(platform::TickHandler*) override {}
    void holdTicks() override {}
    void releaseTicks() override {}
    void setBeeperGate(bool) override {}
    void setBeeperSquareWaveMode() override {}
    void loadBeeperDivisor(std::uint16_t) override {}
    void waitForNextTick() override {
        ++ticks;
        if (events && (events->empty() || events->back().rfind("tick", 0) != 0)) {
            events->push_back("ticks");
        }
    }
    std::uint64_t tickNumber() override { return ticks; }
};

class CountingBreaks : public BreakChecker {
  public:
    int checks = 0;
    // The break is taken at this check (1-based); 0 never.
    int breakAtCheck = 0;
    void checkBreak() override {
        ++checks;
        if (checks == breakAtCheck) throw ProgramEnd{kBreakMarker};
    }
};

}  // namespace rumo::testing
