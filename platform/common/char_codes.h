#pragma once
// Character codes the console, the documents and the music strings treat specially: the
// controls of the machine's character set, which are those of ASCII, and the blank.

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

}  // namespace rumo::platform::char_code
