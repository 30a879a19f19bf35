#pragma once
// Every conversion of the host's UTF-8 text into the machine's Shift-JIS (CP932), one policy
// per use. The command tail, the names of host files, typed keys and documents meet bytes
// that are not UTF-8 and characters CP932 cannot hold in different ways, so each use names
// its own rule here and all of them share one character table (generated from the C
// library's CP932, so no locale and no iconv is needed when the program runs).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/document_encoding.h"

namespace rumo::platform {

// What a character CP932 cannot hold, or a byte that is no UTF-8, becomes in a document: the
// geta mark, as converters customarily write it.
inline constexpr std::uint16_t kGetaMark = 0x81AC;

// The CP932 code of a character: one byte (below 100h) or lead << 8 | trail; nothing when
// CP932 has no code for it.
std::optional<std::uint16_t> cp932ForCodePoint(char32_t codePoint);

// One character from the start of UTF-8 bytes (at least one): its code point and length;
// nothing, with length 1, where the first byte starts no valid sequence (an overlong form, a
// surrogate or a value beyond U+10FFFF among them) or, with `cut`, where the bytes end before
// a valid start is complete.
struct Utf8Character {
    std::optional<char32_t> codePoint;
    std::size_t length = 1;
    bool cut = false;
};
Utf8Character decodeUtf8Character(std::span<const std::uint8_t> bytes);

// The command tail: characters CP932 holds are converted; bytes that are not UTF-8 and
// characters CP932 cannot hold pass unchanged, so that a tail typed in Shift-JIS still works
// and a name the system cannot find is reported as it was given.
std::string commandTailToShiftJis(std::string_view utf8);

// A host file name: its Shift-JIS form, or nothing when a byte is not UTF-8 or a character
// has no CP932 code (such a name is shown by an alias instead).
std::optional<std::string> hostNameToShiftJis(std::string_view utf8);

// The bytes a typed character gives the machine (none, one or a Shift-JIS pair). The yen
// sign is the backslash key of a Japanese keyboard.
struct TypedBytes {
    std::array<std::uint8_t, 2> bytes{};
    std::size_t size = 0;
};
TypedBytes typedCharacterToShiftJis(char32_t codePoint);

// How many bytes from a document's first non-ASCII byte decide `Auto`.
inline constexpr std::size_t kEncodingSniffBytes = 64 * 1024;

// True when the bytes are valid UTF-8. With `cutEndAllowed` a sequence that the end of the
// bytes cuts short counts as valid.
bool isValidUtf8(std::span<const std::uint8_t> bytes, bool cutEndAllowed);

// A UTF-8 document turned into the bytes the machine's documents hold, as a stream: the
// input may be cut anywhere, the output is the same. A byte order mark at the start is
// dropped; an LF not preceded by CR becomes CR LF; the other ASCII bytes (NUL, Ctrl-Z and a
// lone CR among them) pass unchanged; every other character becomes its CP932 code, or the
// geta mark when CP932 has none; each maximal invalid subsequence becomes one geta mark.
class Utf8DocumentConverter {
  public:
    // The most bytes convert() writes for `inputSize` input bytes.
    static constexpr std::size_t maxOutput(std::size_t inputSize) { return 2 * inputSize + 6; }

    // Converts the next bytes of the document into `out` (at least maxOutput(input.size())
    // bytes); returns the bytes written.
    std::size_t convert(std::span<const std::uint8_t> input, std::uint8_t* out);
    // The end of the document: a sequence it cut short becomes a geta mark. Writes at most
    // two bytes.
    std::size_t finish(std::uint8_t* out);

  private:
    std::uint8_t* putCodePoint(char32_t codePoint, std::uint8_t* out);
    std::uint8_t* putGeta(std::uint8_t* out);

    char32_t partial_ = 0;
    std::uint8_t needed_ = 0;  // continuation bytes still to come
    std::uint8_t lower_ = 0x80;
    std::uint8_t upper_ = 0xBF;
    bool atStart_ = true;
    bool afterCarriageReturn_ = false;
};

}  // namespace rumo::platform
