#include "document/command_tail.h"

#include "document/strings.h"

namespace rumo {

ByteString commandTail(platform::DosSystem& system) {
    const std::string tail = system.commandTail();
    ByteString result;
    std::size_t index = 0;
    while (index < tail.size() && tail[index] == ' ') ++index;
    for (; index < tail.size(); ++index) {
        const auto byte = static_cast<std::uint8_t>(tail[index]);
        if (byte == 0x0D || byte == 0x00) break;
        result.push(toUpperAscii(byte));
        if (isLeadByte(byte) && index + 1 < tail.size()) {
            const auto trail = static_cast<std::uint8_t>(tail[index + 1]);
            // A CR or NUL still ends the tail right after a lead byte.
            if (trail == 0x0D || trail == 0x00) break;
            result.push(trail);
            ++index;
        }
    }
    return result;
}

}  // namespace rumo
