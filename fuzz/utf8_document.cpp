// A host document read through the UTF-8 conversion, checked against a reference decoder
// written another way: it finds each invalid piece as the longest start of a sequence that
// some continuation could still complete, where the conversion tracks the allowed range of
// the next byte. The output must be the same however the source delivers the bytes and
// however large the program's reads are, for a file and for a device; a file fills every
// read until it ends. `auto` must choose by the validity of the first 64 KiB.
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

struct Reference {
    std::string converted;
    bool validHead = true;  // no invalid piece that starts in the first 64 KiB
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
        std::size_t taken = 0;
        if (length != 0 && completable(bytes.subspan(i, 1), length)) {
            taken = 1;
            while (taken < length && i + taken < bytes.size() &&
                   completable(bytes.subspan(i, taken + 1), length)) {
                ++taken;
            }
        }
        if (taken == length && length != 0) {
            const char32_t value = decodeFilled(bytes.subspan(i, length), length, 0);
            i += length;
            if (wasFirst && value == U'\uFEFF') continue;
            putCode(platform::cp932ForCodePoint(value).value_or(platform::kGetaMark));
            continue;
        }
        // A piece cut by the end of the sniffed bytes (the first 64 KiB, or all of a shorter
        // document) is no fault.
        const bool cutBySniffEnd =
            i + taken == std::min(bytes.size(), platform::kEncodingSniffBytes) && taken < length;
        if (i < platform::kEncodingSniffBytes && !cutBySniffEnd) out.validHead = false;
        putCode(platform::kGetaMark);
        i += std::max<std::size_t>(taken, 1);
    }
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
    require(chosen == (expected.validHead ? expected.converted : stored), "auto chose wrongly",
            expected.validHead);
    require(
        platform::isValidUtf8(bytes.first(std::min(bytes.size(), platform::kEncodingSniffBytes)),
                              true) == expected.validHead,
        "validity differs from the reference");
    return 0;
}
