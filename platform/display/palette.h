#pragma once
// The display's eight digital colours. A dot of the screen's raster holds a palette index,
// red + 2 * green + 4 * blue with each bit as the cell's attribute gives it; kPalette gives
// every index its colour, for each presenter that shows the dots (the window maps each to its
// surface's pixel format once).

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text_cells.h"

namespace rumo::platform {

using PaletteIndex = std::uint8_t;

inline constexpr std::size_t kPaletteSize = 8;
// Dots that are not lit, and whatever lies around the screen.
inline constexpr PaletteIndex kBlackIndex = 0;

// The colour of a cell's lit dots, from its attribute's colour bits.
constexpr PaletteIndex paletteIndex(std::uint8_t attribute) {
    const int red = (attribute & attribute_bit::kRed) != 0 ? 1 : 0;
    const int green = (attribute & attribute_bit::kGreen) != 0 ? 2 : 0;
    const int blue = (attribute & attribute_bit::kBlue) != 0 ? 4 : 0;
    return static_cast<PaletteIndex>(red | green | blue);
}

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Each of the three primaries full or off: the machine's digital colour output.
inline constexpr std::array<Rgb, kPaletteSize> kPalette = [] {
    std::array<Rgb, kPaletteSize> colours{};
    for (std::size_t index = 0; index < kPaletteSize; ++index) {
        colours[index] = Rgb{(index & 1) != 0 ? std::uint8_t{0xFF} : std::uint8_t{0},
                             (index & 2) != 0 ? std::uint8_t{0xFF} : std::uint8_t{0},
                             (index & 4) != 0 ? std::uint8_t{0xFF} : std::uint8_t{0}};
    }
    return colours;
}();

}  // namespace rumo::platform
