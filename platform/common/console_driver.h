#pragma once
// The operating system's console driver over the text video memory: what the system's own
// output (error reports, the key prompt, "*Break*", the bell) and the console's escape
// sequences do to the screen. Both machines run their direct console output through it, so
// that a simulated screen shows what the host's terminal would.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/common/escape_sequence.h"
#include "platform/text_screen.h"

namespace rumo::platform {

// The attribute of the console driver's own text: white, like the blank cell.
inline constexpr std::uint8_t kConsoleTextAttribute = 0xE1;

class ConsoleDriver {
  public:
    // bell runs for each bell byte drawn (the screen's owner rings it its own way).
    explicit ConsoleDriver(TextScreen& screen, std::function<void()> bell = {});

    // One byte of console output: an escape sequence is collected and acted on, any other
    // byte drawn at the display cursor.
    void write(std::uint8_t byte);
    // The escape-sequence half of write: true when the byte belongs to a sequence (and the
    // sequence was acted on if the byte completed it), false for a byte of text.
    bool takeEscape(std::uint8_t byte);
    // The drawing half of write: a byte of text at the display cursor. A Shift-JIS pair is
    // held until its second byte and drawn as one double-width character.
    void draw(std::uint8_t byte);

  private:
    void actOnEscape(std::string_view text);
    void putCells(const TextCell* cells, int count);
    void newLine();

    TextScreen& screen_;
    std::function<void()> bell_;
    EscapeSequence escape_;
    std::uint8_t heldLeadByte_ = 0;
};

// The console's text for a terminal that reads UTF-8: Shift-JIS pairs and the machine's
// single-byte characters become their Unicode glyphs; CR, LF, the bell and backspace pass.
class ConsoleTextToUtf8 {
  public:
    // The UTF-8 text of one byte; empty while a lead byte waits for its second byte.
    std::string convert(std::uint8_t byte);

  private:
    std::uint8_t heldLeadByte_ = 0;
};

}  // namespace rumo::platform
