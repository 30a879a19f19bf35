#pragma once
// The console's output as plain text for a reader of UTF-8 (a pipe, a file, a log), where the
// machine's bytes would be mojibake and its escape sequences noise: Shift-JIS pairs and the
// machine's single-byte characters become their Unicode characters, ASCII stays as it is (the
// backslash a backslash, not the machine's yen sign), CR LF becomes LF, and the escape
// sequences and the other control codes are left out or shown as the screen shows them.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/escape_sequence.h"

namespace rumo::platform {

class ConsoleTextToPlainUtf8 {
  public:
    // The text of the next byte: empty while a pair or a sequence is open.
    std::string convert(std::uint8_t byte);
    std::string convert(std::string_view bytes);

  private:
    std::uint8_t heldLeadByte_ = 0;
    EscapeSequence escape_;
};

}  // namespace rumo::platform
