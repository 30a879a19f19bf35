#pragma once
// A console on the simulated machine, with helpers that let tests read like scripts: bytes
// in, then the expected cells, attributes and cursor.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"
#include "platform/common/keyboard_bios.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_tone.h"

namespace rumo::testing {

struct SimConsoleMachine {
    platform::SimScreen screen;
    platform::KeyboardBios bios;
    platform::SimTone tone;
    platform::SimSystem system;
    platform::SimConsole dos{bios, tone};
    Console console{screen, dos, tone};
    Keyboard keyboard{system, dos, bios, tone, console.state()};

    void print(std::string_view bytes, LineEnd lineEnd = LineEnd::None) {
        console.printText(ByteString(bytes), lineEnd);
    }
    // The cursor as "row,column".
    std::string cursor() const {
        return std::to_string(console.state().row) + "," + std::to_string(console.state().column);
    }
    // The first characters of a row, for comparing with a short expectation.
    std::string rowStart(int row, std::size_t length) const {
        return screen.rowText(row).substr(0, length);
    }
};

inline std::string blanks(std::size_t count) {
    return std::string(count, ' ');
}

}  // namespace rumo::testing
