// Byte streams through printText on the simulated screen. After every call: the cursor is in
// the text window (column 81 only just past the right edge), no lead byte is left held,
// every double-width cell has its other half beside it, and the bottom row is blank.
//
// Input: one option byte (bit 0: a 20-line console, bit 1: printer echo on), then pieces,
// each led by a byte whose low 7 bits are its length and whose bit 7 asks for a line end.

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "console/keyboard.h"
#include "fuzz/fuzz_support.h"
#include "platform/common/keyboard_bios.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_screen.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_tone.h"

namespace {

using namespace rumo;
using fuzz::require;

struct ConsoleBench {
    explicit ConsoleBench(int lines) : screen(lines) {}
    platform::SimScreen screen;
    platform::KeyboardBios bios;
    platform::SimTone tone;
    platform::SimSystem system;
    platform::SimConsole dos{bios, tone};
    Console console{screen, dos, tone};
    Keyboard keyboard{system, dos, bios, tone, console.state()};
};

RUMO_FUZZ_CHECK const platform::TextCell& cellAt(const platform::TextMemory& memory, int row,
                                                 int column) {
    return memory[static_cast<std::size_t>((row - 1) * platform::kScreenColumns + column - 1)];
}

RUMO_FUZZ_CHECK void checkPairs(const platform::TextMemory& memory, int row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
        const platform::TextCell& cell = cellAt(memory, row, column);
        if ((cell.character >> 8) == 0) continue;
        const bool rightHalf = (cell.character & 0x80) != 0;
        const int otherColumn = rightHalf ? column - 1 : column + 1;
        require(otherColumn >= 1 && otherColumn <= platform::kScreenColumns,
                "double-width half at the row's edge", row * 100 + column);
        const platform::TextCell& other = cellAt(memory, row, otherColumn);
        const std::uint16_t expected = static_cast<std::uint16_t>(cell.character ^ 0x80);
        require(other.character == expected, "double-width half without its other half",
                row * 100 + column);
        if (!rightHalf) ++column;
    }
}

RUMO_FUZZ_CHECK void checkScreen(ConsoleBench& bench) {
    const ConsoleState& state = bench.console.state();
    require(state.row >= state.windowTop && state.row <= state.windowBottom,
            "cursor row outside the window", state.row);
    require(state.column >= 1 && state.column <= 81, "cursor column out of range", state.column);
    require(state.heldLeadByte == 0, "a lead byte held after the call", state.heldLeadByte);
    const platform::TextMemory& memory = bench.screen.memory();
    for (int row = 1; row <= state.windowBottom; ++row) checkPairs(memory, row);
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
        require(cellAt(memory, state.lines, column) == platform::TextCell{}, "bottom row written",
                column);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t options = input.byte();
    ConsoleBench bench((options & 1) != 0 ? 20 : 25);
    bench.console.initConsole(bench.keyboard);
    bench.console.clearScreen();
    bench.console.state().printerEcho = (options & 2) != 0;
    checkScreen(bench);
    while (!input.done()) {
        const std::uint8_t lead = input.byte();
        const ByteString text(input.counted(lead & 0x7F));
        bench.console.printText(text, (lead & 0x80) != 0 ? LineEnd::Add : LineEnd::None);
        checkScreen(bench);
    }
    bench.console.restoreConsole(bench.keyboard);
    return 0;
}
