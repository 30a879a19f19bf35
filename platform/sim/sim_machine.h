#pragma once
// The simulated machine assembled: every piece of it, owned together, and the Machine view
// the program runs on. Tests and the offline renderer build one of these; the files can be
// the simulated ones or any other DosFiles (the renderer uses the host's).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/keyboard_bios.h"
#include "platform/machine.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_key_script.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_tone.h"

namespace rumo::platform {

class SimMachine {
  public:
    explicit SimMachine(std::uint32_t timerClockHz = kTimerClockHz2457600, int consoleLines = 25)
        : tone(timerClockHz), screen(consoleLines), console(keyboard, tone, &screen) {}
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    // Presses the script's keys at their ticks (throws std::invalid_argument for a bad one).
    void setKeyScript(std::string_view script) {
        keyScript = std::make_unique<SimKeyScript>(keyboard, script);
        keyScript->attach(tone);
        console.setKeyScript(keyScript.get());
    }

    // The machine the program sees; files are the simulated ones unless others are given.
    Machine machine(DosFiles* otherFiles = nullptr) {
        return {system,  otherFiles != nullptr ? *otherFiles : files, console, screen, tone,
                keyboard};
    }

    SimSystem system;
    SimFiles files;
    KeyboardBios keyboard;
    SimTone tone;
    SimScreen screen;
    SimConsole console;
    std::unique_ptr<SimKeyScript> keyScript;
};

}  // namespace rumo::platform
