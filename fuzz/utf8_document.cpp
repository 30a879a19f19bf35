// A host document read through the UTF-8 conversion, checked against a reference decoder
// written another way: it finds each invalid piece as the longest start of a sequence that
// some continuation could still complete, where the conversion tracks the allowed range of
// the next byte. The output must be the same however the source delivers the bytes and
// however large the program's reads are, for a file and for a device; a file fills every
// read until it ends. `auto` must read a file as the reference decides from its first
// non-ASCII bytes and its first LF, however it is delivered; a device, whose decision rests
// on what it has delivered, in one of the three readings, and a valid UTF-8 or an ASCII one
// always as UTF-8.
//
// Input: one byte choosing the sizes of the source's deliveries, one the sizes of the reads,
// then the document.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/common/document_stream.h"
#include "platform/common/text_conversion.h"

namespace {

using namespace rumo;
using fuzz::require;

constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
constexpr char32_t kLargest[] = {0, 0, 0x7FF, 0xFFFF, 0x10FFFF};

std::size_t sequenceLength(std::uint8_t lead) {
    if (lead >= 0xF8) return 0;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 0;
}

char32_t decodeFilled(std::span<const std::uint8_t> prefix, std::size_t length, std::uint8_t fill) {
    char32_t value = prefix[0] & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        value = value << 6 | ((i < prefix.size() ? prefix[i] : fill) & 0x3F);
    return value;
}

// True when some continuation bytes complete the prefix to a scalar value of its length.
bool completable(std::span<const std::uint8_t> prefix, std::size_t length) {
    for (std::size_t i = 1; i < prefix.size(); ++i) {
        if ((prefix[i] & 0xC0) != 0x80) return false;
    }
    const char32_t low = std::max(decodeFilled(prefix, length, 0x80), kSmallest[length]);
    const char32_t high = std::min(decodeFilled(prefix, length, 0xBF), kLargest[length]);
    if (low > high) return false;
    return !(low >= 0xD800 && high <= 0xDFFF);
}

struct Piece {
    std::size_t taken = 0;  // bytes of the longest start some continuation could complete
    bool whole = false;
};

// The piece that starts with the non-ASCII byte at `at`, looking no further than `end`.
Piece pieceAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t end) {
    const std::size_t length = sequenceLength(bytes[at]);
    if (length == 0 || !completable(bytes.subspan(at, 1), length)) return {};
    Piece piece{.taken = 1};
    while (piece.taken < length && at + piece.taken < end &&
           completable(bytes.subspan(at, piece.taken + 1), length)) {
        ++piece.taken;
    }
    piece.whole = piece.taken == length;
    return piece;
}

std::size_t firstNonAscii(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] < 0x80) ++at;
    return at;
}

struct Reference {
    std::string converted;
    std::string lineFeedsCompleted;       // the stored bytes, each LF without CR as CR LF
    bool valid = true;                    // no invalid piece, none cut by the end
    bool autoUtf8 = true;                 // `auto` reads a file as UTF-8
    bool autoCompletesLineFeeds = false;  // ... or as stored with its LFs completed
    bool firstPieceInvalid = false;       // the first non-ASCII bytes can be no UTF-8
};

Reference reference(std::span<const std::uint8_t> bytes) {
    Reference out;
    bool afterCr = false;
    bool first = true;
    auto putCode = [&](std::uint16_t code) {
        if (code > 0xFF) out.converted.push_back(static_cast<char>(code >> 8));
        out.converted.push_back(static_cast<char>(code & 0xFF));
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        const bool wasFirst = first;
        first = false;
        if (lead < 0x80) {
            if (lead == '\n' && !afterCr) out.converted.push_back('\r');
            out.converted.push_back(static_cast<char>(lead));
            afterCr = lead == '\r';
            ++i;
            continue;
        }
        afterCr = false;
        const std::size_t length = sequenceLength(lead);
        const Piece piece = pieceAt(bytes, i, bytes.size());
        if (piece.whole) {
            const char32_t value = decodeFilled(bytes.subspan(i, length), length, 0);
            i += length;
            if (wasFirst && value == U'\uFEFF') continue;
            putCode(platform::cp932ForCodePoint(value).value_or(platform::kGetaMark));
            continue;
        }
        out.valid = false;
        putCode(platform::kGetaMark);
        i += std::max<std::size_t>(piece.taken, 1);
    }

    afterCr = false;
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n' && !afterCr) out.lineFeedsCompleted.push_back('\r');
        out.lineFeedsCompleted.push_back(static_cast<char>(byte));
        afterCr = byte == '\r';
    }

    // `auto`: the 64 KiB from the first non-ASCII byte decide; a piece cut by their end is no
    // fault, one cut by the document's end is.
    const std::size_t start = firstNonAscii(bytes);
    if (start == bytes.size()) return out;
    const std::size_t end = std::min(bytes.size(), start + platform::kEncodingSniffBytes);
    const bool windowCut = end < bytes.size() || end == start + platform::kEncodingSniffBytes;
    out.firstPieceInvalid = !pieceAt(bytes, start, bytes.size()).whole &&
                            start + pieceAt(bytes, start, bytes.size()).taken < bytes.size();
    for (std::size_t at = start; at < end;) {
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        const Piece piece = pieceAt(bytes, at, end);
        if (piece.whole) {
            at += piece.taken;
            continue;
        }
        if (at + piece.taken < end || !windowCut || piece.taken == 0) out.autoUtf8 = false;
        break;
    }
    // An LF without CR before the first non-ASCII byte waits for it only 64 KiB; then the
    // LFs are an ASCII document's.
    std::size_t lineFeed = 0;
    while (lineFeed < start &&
           !(bytes[lineFeed] == '\n' && (lineFeed == 0 || bytes[lineFeed - 1] != '\r'))) {
        ++lineFeed;
    }
    out.autoCompletesLineFeeds =
        lineFeed < start && start - lineFeed >= platform::kEncodingSniffBytes;
    return out;
}

// Sizes from a seed, varied from one call to the next.
struct Sizes {
    std::uint32_t state;
    std::size_t largest;
    std::size_t next() {
        state = state * 1103515245u + 12345u;
        return static_cast<std::size_t>(state >> 16) % largest + 1;
    }
};

std::string readThrough(std::span<const std::uint8_t> bytes, platform::DocumentEncoding encoding,
                        bool device, std::uint8_t deliverySeed, std::uint8_t readSeed) {
    Sizes deliveries{deliverySeed, deliverySeed % 4 == 0 ? 1u : 64u};
    std::size_t position = 0;
    const platform::DocumentSource source = [&](std::span<std::uint8_t> buffer) {
        const std::size_t count =
            std::min({buffer.size(), deliveries.next(), bytes.size() - position});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, buffer.begin());
        position += count;
        return platform::SourceRead{count, false};
    };
    Sizes reads{readSeed, readSeed % 3 == 0 ? 2u : 10000u};
    platform::DocumentStream stream(encoding, device);
    std::string out;
    std::vector<std::uint8_t> block;
    for (;;) {
        block.resize(reads.next());
        const platform::SourceRead result = stream.read(source, block);
        require(!result.failed, "a read failed");
        require(result.count <= block.size(), "a read overran its buffer");
        if (result.count == 0) break;
        out.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(result.count));
        if (!device && result.count < block.size()) {
            // A short read of a file is its end.
            require(stream.read(source, block).count == 0,
                    "a file's read came short before its end");
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t deliverySeed = data[0];
    const std::uint8_t readSeed = data[1];
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    const Reference expected = reference(bytes);
    const std::string stored(bytes.begin(), bytes.end());
    for (bool device : {false, true}) {
        require(readThrough(bytes, platform::DocumentEncoding::Utf8, device, deliverySeed,
                            readSeed) == expected.converted,
                "the conversion differs from the reference", device);
        require(readThrough(bytes, platform::DocumentEncoding::ShiftJis, device, deliverySeed,
                            readSeed) == stored,
                "stored bytes changed on their way", device);
    }
    const std::string chosen =
        readThrough(bytes, platform::DocumentEncoding::Auto, false, deliverySeed, readSeed);
    const std::string& shiftJis =
        expected.autoCompletesLineFeeds ? expected.lineFeedsCompleted : stored;
    require(chosen == (expected.autoUtf8 ? expected.converted : shiftJis), "auto chose wrongly",
            expected.autoUtf8);
    const std::string fromDevice =
        readThrough(bytes, platform::DocumentEncoding::Auto, true, deliverySeed, readSeed);
    require(fromDevice == expected.converted || fromDevice == stored ||
                fromDevice == expected.lineFeedsCompleted,
            "auto read a device in none of its readings");
    const bool ascii = firstNonAscii(bytes) == bytes.size();
    require(!(expected.valid || ascii) || fromDevice == expected.converted,
            "auto read a valid UTF-8 device otherwise");
    require(!expected.firstPieceInvalid || fromDevice != expected.converted ||
                fromDevice == stored || fromDevice == expected.lineFeedsCompleted,
            "auto read a device as UTF-8 whose first non-ASCII bytes are none");
    require(platform::isValidUtf8(bytes, false) == expected.valid,
            "validity differs from the reference");
    const std::size_t start = firstNonAscii(bytes);
    if (!ascii) {
        require(
            (platform::decideAutoEncoding(bytes.subspan(start), platform::HeldEnd::DocumentEnd) ==
             platform::AutoDecision::Utf8) == expected.autoUtf8,
            "the decision differs from the reference");
    }
    return 0;
}
