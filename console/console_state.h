#pragma once
// The state of the program's text screen, shared by the console output and the keyboard
// (which switches the printer echo).

#include <cstdint>

namespace rumo {

struct ConsoleState {
    std::uint8_t lines = 25;  // L: 25 or 20, taken from the console at start
    std::uint8_t columns = 80;
    std::uint8_t windowTop = 1;      // the text window: rows windowTop..windowBottom
    std::uint8_t windowBottom = 24;  // L - 1; row L stays blank
    std::uint8_t row = 1;            // cursor, 1-based
    std::uint8_t column = 1;         // 1..81; 81: just past the right edge after column 80
    std::uint8_t colour = 7;         // 0..31
    std::uint8_t heldLeadByte = 0;   // a Shift-JIS lead byte waiting for its second byte
    bool redirected = false;         // standard output is not the console
    bool printerEcho = false;        // console output also goes to the printer
};

}  // namespace rumo
