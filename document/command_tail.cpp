/*
 * Copies the program's command tail into a runtime string, changing case as it goes, and turns a
 * failed host allocation into the runtime's string-space error.
 */
#include "document/command_tail.h"

#include <new>

#include "document/strings.h"
#include "platform/char_codes.h"
#include "platform/shift_jis.h"
#include "runtime/error.h"

namespace rumo {

namespace shift_jis = platform::shift_jis;
namespace char_code = platform::char_code;
namespace {

ByteString copyTail(const std::string& tail) {
    ByteString result;
    std::size_t index = 0;
    while (index < tail.size() && tail[index] == ' ') ++index;
    for (; index < tail.size(); ++index) {
        const auto byte = static_cast<std::uint8_t>(tail[index]);
        if (byte == 0x0D || byte == 0x00) break;
        result.push(char_code::toUpper(byte));
        // The trail byte is copied unchanged because it may have the value of a lower-case letter,
        // such as 0x61, and upper-casing it would make a different character. A lead byte that is
        // the last byte of the tail is kept alone.
        if (shift_jis::isLeadByte(byte) && index + 1 < tail.size()) {
            const auto trail = static_cast<std::uint8_t>(tail[index + 1]);
            // A CR or NUL still ends the tail right after a lead byte.
            if (trail == 0x0D || trail == 0x00) break;
            result.push(trail);
            ++index;
        }
    }
    return result;
}

}  // namespace

ByteString commandTail(platform::DosSystem& system) {
    try {
        return copyTail(system.commandTail());
    } catch (const std::bad_alloc&) {
        raiseError(kOutOfStringSpace);
    }
}

}  // namespace rumo
