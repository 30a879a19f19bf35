#pragma once
// Writes a PCF font the way the format lays it out, for the tests of the font readers and of
// the window's font files: a table of contents, then the accelerator, metrics, bitmap and
// encoding tables, each starting with its format.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rumo::testing {

struct TestGlyph {
    std::uint16_t encoding = 0;
    int leftBearing = 0;
    int width = 8;
    int ascent = 14;
    int descent = 2;
    // One byte a row, top row first, bit 7 the leftmost dot.
    std::vector<std::uint8_t> rows;
};

// A font of one-byte encodings (20h to 7Eh).
class PcfWriter {
  public:
    explicit PcfWriter(bool bigEndian) : bigEndian_(bigEndian) {}

    std::vector<std::uint8_t> write(const std::vector<TestGlyph>& glyphs,
                                    std::uint32_t fontAscent) {
        const std::uint32_t byteOrder = bigEndian_ ? 1u << 2 : 0;
        const std::uint32_t format = byteOrder | 1u << 3;  // bits most significant first

        std::vector<std::uint8_t> accelerators;
        putLe(accelerators, format, 4);
        accelerators.resize(accelerators.size() + 8);
        put(accelerators, fontAscent, 4);

        std::vector<std::uint8_t> metrics;
        putLe(metrics, format, 4);
        put(metrics, glyphs.size(), 4);
        for (const TestGlyph& g : glyphs) {
            put(metrics, static_cast<std::uint16_t>(g.leftBearing), 2);
            put(metrics, static_cast<std::uint16_t>(g.leftBearing + g.width), 2);
            put(metrics, static_cast<std::uint16_t>(g.width), 2);
            put(metrics, static_cast<std::uint16_t>(g.ascent), 2);
            put(metrics, static_cast<std::uint16_t>(g.descent), 2);
            put(metrics, 0, 2);
        }

        std::vector<std::uint8_t> bitmaps;
        putLe(bitmaps, format, 4);  // rows padded to one byte
        put(bitmaps, glyphs.size(), 4);
        std::vector<std::uint8_t> data;
        for (const TestGlyph& g : glyphs) {
            put(bitmaps, data.size(), 4);
            data.insert(data.end(), g.rows.begin(), g.rows.end());
        }
        for (int i = 0; i < 4; ++i) put(bitmaps, data.size(), 4);
        bitmaps.insert(bitmaps.end(), data.begin(), data.end());

        std::vector<std::uint8_t> encodings;
        putLe(encodings, format, 4);
        put(encodings, 0x20, 2);  // the second byte's range
        put(encodings, 0x7E, 2);
        put(encodings, 0, 2);  // no first byte
        put(encodings, 0, 2);
        put(encodings, 0, 2);  // default character
        for (std::uint16_t code = 0x20; code <= 0x7E; ++code) {
            std::uint16_t index = 0xFFFF;
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                if (glyphs[i].encoding == code) index = static_cast<std::uint16_t>(i);
            }
            put(encodings, index, 2);
        }

        const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>*>> tables = {
            {1u << 1, &accelerators},
            {1u << 2, &metrics},
            {1u << 3, &bitmaps},
            {1u << 5, &encodings}};
        std::vector<std::uint8_t> file;
        putLe(file, 0x70636601, 4);
        putLe(file, tables.size(), 4);
        std::size_t offset = 8 + 16 * tables.size();
        for (const auto& [type, bytes] : tables) {
            putLe(file, type, 4);
            putLe(file, type == (1u << 3) || type == (1u << 2) ? format : byteOrder, 4);
            putLe(file, bytes->size(), 4);
            putLe(file, offset, 4);
            offset += bytes->size();
        }
        for (const auto& entry : tables)
            file.insert(file.end(), entry.second->begin(), entry.second->end());
        return file;
    }

  private:
    void put(std::vector<std::uint8_t>& out, std::uint64_t value, int size) const {
        for (int i = 0; i < size; ++i) {
            const int shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    static void putLe(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    bool bigEndian_;
};

}  // namespace rumo::testing
