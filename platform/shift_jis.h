#pragma once
// The machine's double-byte characters: which bytes lead and trail a Shift-JIS pair, and the
// standard conversion between a pair and its JIS X 0208 row and cell bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rumo::platform::shift_jis {

// A byte that begins a pair: 81h-9Fh or E0h-FCh. Half-width katakana (A1h-DFh) stand alone.
constexpr bool isLeadByte(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
// A byte that can end a pair: 40h-FCh without 7Fh.
constexpr bool isTrailByte(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// Bytes of the character that starts at index: 2 for a lead byte with a byte after it,
// whatever that byte is, else 1. A lead byte that ends the text stands alone.
constexpr std::size_t characterLengthAt(std::string_view text, std::size_t index) {
    return isLeadByte(static_cast<std::uint8_t>(text[index])) && index + 1 < text.size() ? 2 : 1;
}

// The JIS row byte j1 and cell byte j2 of a character, each 21h-7Eh for a real code.
struct JisCode {
    std::uint8_t j1 = 0;
    std::uint8_t j2 = 0;
    friend bool operator==(const JisCode&, const JisCode&) = default;
};
struct Pair {
    std::uint8_t lead = 0;
    std::uint8_t trail = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
};

// Any pair is converted; the trail byte is not checked, and bytes outside the ranges give
// codes outside 21h-7Eh (wrapped to a byte) rather than an error.
constexpr JisCode toJis(std::uint8_t lead, std::uint8_t trail) {
    int j1 = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2;
    int j2 = trail;
    if (trail >= 0x9F) {
        j2 -= 0x7E;
    } else {
        j1 -= 1;
        j2 -= trail >= 0x80 ? 0x20 : 0x1F;
    }
    return {static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2)};
}

// The pair of a JIS code with both bytes in 21h-7Eh.
constexpr Pair fromJis(JisCode jis) {
    int lead = (jis.j1 - 0x21) / 2 + 0x81;
    if (lead > 0x9F) lead += 0x40;
    const int trail = jis.j1 % 2 == 1 ? jis.j2 + 0x1F + (jis.j2 >= 0x60 ? 1 : 0) : jis.j2 + 0x7E;
    return {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
}

}  // namespace rumo::platform::shift_jis
