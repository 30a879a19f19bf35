#pragma once
// Character codes the console, the documents and the music strings treat specially: the
// controls of the machine's character set, which are those of ASCII, the blank, and the
// case of the Latin letters.

#include <cstdint>

namespace rumo::platform::char_code {

inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kHome = 0x0B;
inline constexpr std::uint8_t kClear = 0x0C;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::uint8_t kBlank = 0x20;

// a-z become A-Z; every other byte stays. (Callers keep the trail byte of a pair away.)
constexpr std::uint8_t toUpper(std::uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<std::uint8_t>(byte - 0x20) : byte;
}

}  // namespace rumo::platform::char_code
