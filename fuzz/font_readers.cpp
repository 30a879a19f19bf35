// A font file the user names, through the window's font readers: the bytes as a PCF font and
// as the text of a Unifont hex file. Neither reader may read past the bytes or overflow on
// any value they hold (the address and undefined-behaviour sanitizers watch); a PCF font cut
// short holds only glyphs the whole font holds, each the same; the hex glyphs are those asked
// for, of their shape, and reading the lines one at a time gives what reading them all does.
// A font that reads is also put together as the machine's font, with the bytes as its Unifont.
//
// Input: the font's bytes; the last byte also chooses where the cut font ends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fuzz/fuzz_support.h"
#include "platform/display/machine_font.h"
#include "platform/display/pcf_font.h"
#include "platform/display/unifont.h"

namespace {

using namespace rumo;
using fuzz::require;

// Every code point of the Basic Multilingual Plane, where the machine's glyphs come from.
const std::unordered_set<char32_t>& wantedCodePoints() {
    static const std::unordered_set<char32_t> wanted = [] {
        std::unordered_set<char32_t> all;
        for (char32_t c = 0; c <= 0xFFFF; ++c) all.insert(c);
        return all;
    }();
    return wanted;
}

RUMO_FUZZ_CHECK void checkCutFont(const platform::PcfFont& whole, const platform::PcfFont& cut) {
    require(cut.glyphCount() <= whole.glyphCount(), "a cut font holds more glyphs",
            static_cast<long long>(cut.glyphCount()));
    // The encodings the machine's font looks up: one byte, and JIS X 0208's rows and cells.
    auto looked = [](std::uint32_t index) {
        return index < 0x100 ? index
                             : ((index - 0x100) / 94 + 0x21) << 8 | ((index - 0x100) % 94 + 0x21);
    };
    for (std::uint32_t index = 0; index < 0x100 + 94 * 94; ++index) {
        const std::uint32_t encoding = looked(index);
        const platform::CellBitmap* glyph = cut.glyph(static_cast<std::uint16_t>(encoding));
        if (glyph == nullptr) continue;
        const platform::CellBitmap* original = whole.glyph(static_cast<std::uint16_t>(encoding));
        require(original != nullptr && *original == *glyph,
                "a cut font's glyph differs from the whole font's", encoding);
    }
}

void checkPcf(std::span<const std::uint8_t> bytes) {
    std::string error;
    const std::optional<platform::PcfFont> font = platform::PcfFont::parse(bytes, error);
    if (!font) {
        require(!error.empty(), "a font refused without a reason");
        return;
    }
    require(font->glyphCount() <= 0x10000, "more glyphs than encodings",
            static_cast<long long>(font->glyphCount()));
    const std::size_t cutSize = bytes.size() * bytes.back() / 256;
    const std::optional<platform::PcfFont> cut =
        platform::PcfFont::parse(bytes.first(cutSize), error);
    if (cut) checkCutFont(*font, *cut);

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const platform::MachineFont machine(*font, *font, *font, text);
    for (int j1 = 0x20; j1 <= 0x7F; ++j1) {
        for (int j2 = 0x20; j2 <= 0x7F; ++j2) {
            machine.jis(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2));
        }
    }
}

RUMO_FUZZ_CHECK void checkUnifont(std::string_view text) {
    const platform::UnifontGlyphs all = platform::readUnifont(text, wantedCodePoints());
    platform::UnifontGlyphs oneByOne;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        platform::UnifontGlyphs glyphs = platform::readUnifont(line, wantedCodePoints());
        for (const auto& [codePoint, glyph] : glyphs.narrow) oneByOne.narrow[codePoint] = glyph;
        for (const auto& [codePoint, glyph] : glyphs.wide) oneByOne.wide[codePoint] = glyph;
    }
    require(all.narrow == oneByOne.narrow && all.wide == oneByOne.wide,
            "the glyphs depend on the lines read with them");
    for (const auto& [codePoint, glyph] : all.narrow) {
        require(codePoint <= 0xFFFF, "a glyph not asked for", static_cast<long long>(codePoint));
        for (std::uint16_t row : glyph) {
            require((row & 0xFF) == 0, "a narrow glyph wider than 8 dots", codePoint);
        }
    }
    for (const auto& entry : all.wide) {
        require(entry.first <= 0xFFFF, "a glyph not asked for",
                static_cast<long long>(entry.first));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    checkPcf(bytes);
    checkUnifont(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
