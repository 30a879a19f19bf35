/*
 * Turns the bytes of a PCF font into a map from character encoding to a 16-row cell. The table of
 * contents is read first, then the ascent, the metrics and the bitmap offsets, and last the
 * encodings, which pick the glyphs to convert. The order matters: the metrics can supply a missing
 * ascent, and placing a glyph needs its metrics, its offset and the final ascent. Numbers are read
 * through a bounds-checked reader whose error flag is tested after groups of reads. Damage to a
 * table's structure ends the parse, while a single glyph that cannot be used is skipped.
 */
#include "platform/display/pcf_font.h"

#include <algorithm>
#include <vector>

namespace rumo::platform {
namespace {

// Table types and format bits of the PCF container.
constexpr std::uint32_t kMetricsTable = 1u << 2;
constexpr std::uint32_t kBitmapsTable = 1u << 3;
constexpr std::uint32_t kEncodingsTable = 1u << 5;
constexpr std::uint32_t kAcceleratorsTable = 1u << 1;
constexpr std::uint32_t kBdfAcceleratorsTable = 1u << 8;
constexpr std::uint32_t kCompressedMetrics = 0x100;
constexpr std::uint32_t kByteOrderMsbFirst = 1u << 2;
constexpr std::uint32_t kBitOrderMsbFirst = 1u << 3;

// The end of `size` bytes from `offset`, cut at the end of the font. The sum is taken in 64
// bits: offsets and sizes come from the file, and a 32-bit size_t must not wrap around.
std::size_t clampedEnd(std::span<const std::uint8_t> bytes, std::uint64_t offset,
                       std::uint64_t size) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(offset + size, bytes.size()));
}

// Reads numbers from a stretch of the font's bytes; a read past the stretch's end gives 0 and
// clears ok(), so a damaged table is found by one check after its reads.
class Reader {
  public:
    // An offset past the end of the font gives an empty stretch, with position_ equal to end_, so
    // the first read fails in the normal way.
    Reader(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::uint64_t size)
        : bytes_(bytes),
          position_(clampedEnd(bytes, offset, 0)),
          end_(clampedEnd(bytes, offset, size)) {}

    bool ok() const { return ok_; }
    void setBigEndian(bool big) { big_ = big; }
    std::size_t position() const { return position_; }

    // Reads one little-endian number whatever order is set, then restores that order for the reads
    // that follow.
    std::uint32_t u32le() {
        const bool big = big_;
        big_ = false;
        const std::uint32_t value = u32();
        big_ = big;
        return value;
    }
    std::uint32_t u32() { return take(4); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }

  private:
    std::uint32_t take(std::size_t size) {
        // position_ never passes end_, so the difference cannot wrap.
        if (end_ - position_ < size) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t byte = bytes_[position_ + i];
            // The bytes 12h 34h give 0x1234 in big-endian order and 0x3412 in little-endian order.
            value |= big_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        position_ += size;
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
    std::size_t end_;
    bool big_ = false;
    bool ok_ = true;
};

struct Table {
    std::uint32_t format = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct Metrics {
    int leftBearing = 0;
    int rightBearing = 0;
    int ascent = 0;
    int descent = 0;
};

// Opens a table: its format word (always least significant byte first) sets the byte order of
// the rest.
Reader openTable(std::span<const std::uint8_t> bytes, const Table& table) {
    // The reader is returned just behind the format word, so callers begin with the table's own
    // first field.
    Reader reader(bytes, table.offset, table.size);
    const std::uint32_t format = reader.u32le();
    reader.setBigEndian((format & kByteOrderMsbFirst) != 0);
    return reader;
}

// The fields must be read in this order, and the unused ones too, since they move the reader on to
// the next record: 5 bytes when compressed, 12 otherwise. Compressed values are stored with 0x80
// added, so 0x7E means -2 and 0x88 means 8.
Metrics readMetric(Reader& reader, bool compressed) {
    Metrics m;
    if (compressed) {
        m.leftBearing = reader.u8() - 0x80;
        m.rightBearing = reader.u8() - 0x80;
        reader.u8();  // character width
        m.ascent = reader.u8() - 0x80;
        m.descent = reader.u8() - 0x80;
    } else {
        m.leftBearing = reader.s16();
        m.rightBearing = reader.s16();
        reader.s16();
        m.ascent = reader.s16();
        m.descent = reader.s16();
        reader.u16();  // attributes
    }
    return m;
}

}  // namespace

std::optional<PcfFont> PcfFont::parse(std::span<const std::uint8_t> bytes, std::string& error) {
    auto fail = [&](const char* why) {
        error = why;
        return std::nullopt;
    };

    Reader header(bytes, 0, bytes.size());
    if (header.u32le() != 0x70636601) return fail("not a PCF font");
    const std::uint32_t tableCount = header.u32le();
    // The limit on the count comes before the loop, so a damaged number cannot make it run for
    // billions of rounds.
    if (!header.ok() || tableCount > 64) return fail("damaged table of contents");
    std::unordered_map<std::uint32_t, Table> tables;
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        const std::uint32_t type = header.u32le();
        Table table;
        // The file stores size before offset, unlike the fields of Table, so the assignments
        // follow the file's order. If a type appears twice, the later entry replaces the earlier
        // one.
        table.format = header.u32le();
        table.size = header.u32le();
        table.offset = header.u32le();
        tables[type] = table;
    }
    if (!header.ok()) return fail("damaged table of contents");
    // After this check the tables[...] lookups of these three types find real entries and never
    // insert empty ones.
    for (std::uint32_t needed : {kMetricsTable, kBitmapsTable, kEncodingsTable}) {
        if (tables.count(needed) == 0) return fail("a table of the font is missing");
    }

    // The font's ascent places every glyph on one baseline within the cell. It is taken as
    // the file gives it, in 64 bits, so that no value makes the placement below overflow.
    std::int64_t fontAscent = 0;
    {
        // The BDF accelerators are preferred when both tables exist. A font with neither is still
        // accepted, with its ascent worked out from the metrics below.
        const auto found = tables.count(kBdfAcceleratorsTable) != 0
                               ? tables.find(kBdfAcceleratorsTable)
                               : tables.find(kAcceleratorsTable);
        if (found != tables.end()) {
            Reader reader = openTable(bytes, found->second);
            // Eight bytes come before the ascent, which is then read as a signed number.
            for (int i = 0; i < 8; ++i) reader.u8();
            fontAscent = static_cast<std::int32_t>(reader.u32());
            if (!reader.ok()) return fail("damaged accelerator table");
        }
    }

    std::vector<Metrics> metrics;
    {
        Reader reader = openTable(bytes, tables[kMetricsTable]);
        const bool compressed = (tables[kMetricsTable].format & kCompressedMetrics) != 0;
        const std::uint32_t count = compressed ? reader.u16() : reader.u32();
        // Checked before reserve(), so a damaged count cannot ask for a huge amount of memory.
        if (count > 65536) return fail("damaged metrics table");
        metrics.reserve(count);
        for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
            metrics.push_back(readMetric(reader, compressed));
            // A glyph's box has a width and a height; one turned inside out is no font's.
            const Metrics& m = metrics.back();
            if (m.rightBearing < m.leftBearing || m.ascent + m.descent < 0) {
                return fail("damaged metrics table");
            }
        }
        if (!reader.ok()) return fail("damaged metrics table");
        // Without a stated ascent the tallest glyph sets the baseline, and its top row lands in
        // row 0 of the cell.
        if (fontAscent == 0) {
            for (const Metrics& m : metrics)
                fontAscent = std::max<std::int64_t>(fontAscent, m.ascent);
        }
    }

    const Table& bitmapTable = tables[kBitmapsTable];
    Reader bitmaps = openTable(bytes, bitmapTable);
    const std::uint32_t bitmapCount = bitmaps.u32();
    // One glyph index serves both metrics and offsets, so the counts must match. The check also
    // bounds the vector allocated next, as the metrics count is already limited.
    if (bitmapCount != metrics.size()) return fail("bitmaps and metrics disagree");
    std::vector<std::uint32_t> offsets(bitmapCount);
    for (std::uint32_t& offset : offsets) offset = bitmaps.u32();
    // The four sizes are read just to bring the reader to the first byte of glyph data, which
    // dataStart records below.
    std::uint32_t sizes[4];
    for (std::uint32_t& size : sizes) size = bitmaps.u32();
    if (!bitmaps.ok()) return fail("damaged bitmap table");
    // Rows are padded to 1, 2, 4 or 8 bytes, chosen by the low two bits of the format.
    const std::size_t rowPad = std::size_t{1} << (bitmapTable.format & 3);
    const bool msbBitFirst = (bitmapTable.format & kBitOrderMsbFirst) != 0;
    const std::uint64_t dataStart = bitmaps.position();
    const std::uint64_t dataEnd = clampedEnd(bytes, bitmapTable.offset, bitmapTable.size);

    auto cellOf = [&](std::uint32_t index) -> std::optional<CellBitmap> {
        const Metrics& m = metrics[index];
        const int width = m.rightBearing - m.leftBearing;
        const int height = m.ascent + m.descent;
        if (width < 0 || width > 32 || height < 0 || height > 64) return std::nullopt;
        // Rounds a row up to whole bytes and then to the padding. A width of 9 with a padding of 4
        // needs 2 bytes; 2 + 3 is 5, and 5 / 4 * 4 gives a stride of 4.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8 + rowPad - 1;
        const std::size_t stride = rowBytes / rowPad * rowPad;
        const std::uint64_t start = dataStart + offsets[index];
        // The whole glyph is checked against the table's end here, in 64 bits, because the dot
        // loop below indexes the bytes without further checks.
        if (start + std::uint64_t{stride} * static_cast<std::uint64_t>(height) > dataEnd) {
            return std::nullopt;
        }
        CellBitmap cell{};
        // Aligns the baselines: with a font ascent of 14, a glyph that rises 11 dots starts in row
        // 3. Rows and columns that fall outside the 16 x 16 cell are dropped one by one, and the
        // rest of the glyph is kept.
        const std::int64_t top = fontAscent - m.ascent;
        for (int y = 0; y < height; ++y) {
            const std::int64_t cellRow = top + y;
            if (cellRow < 0 || cellRow >= 16) continue;
            const std::size_t rowStart =
                static_cast<std::size_t>(start) + stride * static_cast<std::size_t>(y);
            for (int x = 0; x < width; ++x) {
                const std::uint8_t byte = bytes[rowStart + static_cast<std::size_t>(x / 8)];
                // Dot 10 of a row lies in byte 1, at bit 5 when the highest bit comes first and at
                // bit 2 when the lowest does.
                const int bit = msbBitFirst ? 7 - x % 8 : x % 8;
                const int cellColumn = m.leftBearing + x;
                if (((byte >> bit) & 1) != 0 && cellColumn >= 0 && cellColumn < 16) {
                    cell[static_cast<std::size_t>(cellRow)] |=
                        static_cast<std::uint16_t>(0x8000u >> cellColumn);
                }
            }
        }
        return cell;
    };

    PcfFont font;
    font.ascent_ = fontAscent;
    Reader encodings = openTable(bytes, tables[kEncodingsTable]);
    const std::uint16_t minByte2 = encodings.u16();
    const std::uint16_t maxByte2 = encodings.u16();
    const std::uint16_t minByte1 = encodings.u16();
    const std::uint16_t maxByte1 = encodings.u16();
    // Read to step over it, as the glyph indices start right behind.
    encodings.u16();  // default character
    if (!encodings.ok() || maxByte2 > 255 || maxByte1 > 255 || minByte2 > maxByte2 ||
        minByte1 > maxByte1) {
        return fail("damaged encoding table");
    }
    // The indices are stored row by row, with the second byte running fastest. Each one is read
    // before any test can skip it, so the reader stays in step with the two counters.
    for (std::uint32_t byte1 = minByte1; byte1 <= maxByte1; ++byte1) {
        for (std::uint32_t byte2 = minByte2; byte2 <= maxByte2; ++byte2) {
            const std::uint16_t index = encodings.u16();
            if (!encodings.ok()) return fail("damaged encoding table");
            if (index == 0xFFFF || index >= metrics.size()) continue;
            if (std::optional<CellBitmap> cell = cellOf(index)) {
                // Both bytes are at most 255 by the check above, so the key fits 16 bits: 30h and
                // 21h give 0x3021. Encodings that share an index each get their own copy of the
                // cell.
                font.glyphs_[static_cast<std::uint16_t>(byte1 << 8 | byte2)] = *cell;
            }
        }
    }
    return font;
}

// The pointer leads into the font's own map, so it must not be used after the font is gone.
const CellBitmap* PcfFont::glyph(std::uint16_t encoding) const {
    const auto found = glyphs_.find(encoding);
    return found == glyphs_.end() ? nullptr : &found->second;
}

}  // namespace rumo::platform
