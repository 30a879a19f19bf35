/*
 * Turns UTF-8 into CP932 through one table lookup, cp932ForCodePoint, with a different answer to
 * bad input for each use. The command tail and host names are whole strings, decoded by
 * decodeUtf8Character, which keeps no state. Utf8DocumentConverter instead takes a document in
 * pieces and carries a half-read sequence, the start of the document and the last CR from one
 * convert() to the next; finish() must follow the last piece. Both decoders take their byte bounds
 * from leadByte.
 */
#include "platform/common/text_conversion.h"

#include "platform/char_codes.h"

namespace rumo::platform {
namespace {

#include "platform/common/cp932_table.inc"

constexpr char32_t kByteOrderMark = U'\uFEFF';
constexpr char32_t kYenSign = U'\u00A5';

// The bounds of the first continuation byte after a lead byte (the others are 80h..BFh):
// they keep out overlong forms, surrogates and code points beyond U+10FFFF.
struct LeadByte {
    std::uint8_t continuations = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
};

// EDh must be tested before the E1h..EFh range that contains it, or its narrower upper bound would
// be lost. Continuation bytes, C0h, C1h and F5h upward start nothing.
constexpr std::optional<LeadByte> leadByte(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return LeadByte{1, 0x80, 0xBF};
    if (byte == 0xE0) return LeadByte{2, 0xA0, 0xBF};
    if (byte == 0xED) return LeadByte{2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return LeadByte{2, 0x80, 0xBF};
    if (byte == 0xF0) return LeadByte{3, 0x90, 0xBF};
    if (byte == 0xF4) return LeadByte{3, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3) return LeadByte{3, 0x80, 0xBF};
    return std::nullopt;
}

// The lead byte's share of the code point: with two continuations the mask is 7Fh >> 3 = 0Fh, so
// E3h gives 3.
constexpr char32_t leadBits(std::uint8_t byte, std::uint8_t continuations) {
    return byte & (0x7Fu >> (continuations + 1));
}

Utf8Character decodeAt(std::string_view text, std::size_t index) {
    return decodeUtf8Character(
        {reinterpret_cast<const std::uint8_t*>(text.data()) + index, text.size() - index});
}

void appendCode(std::string& out, std::uint16_t code) {
    if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
}

}  // namespace

std::optional<std::uint16_t> cp932ForCodePoint(char32_t codePoint) {
    // ASCII is answered before the table, so NUL keeps its code 0 although a 0 in the table means
    // no code.
    if (codePoint < 0x80) return static_cast<std::uint16_t>(codePoint);
    if (codePoint > 0xFFFF) return std::nullopt;
    // Two steps: the high byte picks a page number, the low byte the entry in that page. The check
    // above keeps the high byte within 00h..FFh.
    const std::uint8_t page = kCp932PageNumbers[codePoint >> 8];
    const std::uint16_t code = kCp932Pages[page][codePoint & 0xFF];
    if (code == 0) return std::nullopt;
    return code;
}

std::string commandTailToShiftJis(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t index = 0; index < utf8.size();) {
        const Utf8Character decoded = decodeAt(utf8, index);
        const std::optional<std::uint16_t> code =
            decoded.codePoint ? cp932ForCodePoint(*decoded.codePoint) : std::nullopt;
        if (code) {
            appendCode(out, *code);
        } else {
            // The length is 1 for an undecodable byte, so exactly that byte is copied and decoding
            // starts again at the next one.
            out.append(utf8.substr(index, decoded.length));
        }
        index += decoded.length;
    }
    return out;
}

std::optional<std::string> hostNameToShiftJis(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t index = 0; index < utf8.size();) {
        const Utf8Character decoded = decodeAt(utf8, index);
        if (!decoded.codePoint) return std::nullopt;
        const std::optional<std::uint16_t> code = cp932ForCodePoint(*decoded.codePoint);
        if (!code) return std::nullopt;
        appendCode(out, *code);
        index += decoded.length;
    }
    return out;
}

TypedBytes typedCharacterToShiftJis(char32_t codePoint) {
    if (codePoint == kYenSign) return {{'\\', 0}, 1};
    const std::optional<std::uint16_t> code = cp932ForCodePoint(codePoint);
    if (!code) return {};
    if (*code <= 0xFF) return {{static_cast<std::uint8_t>(*code), 0}, 1};
    return {{static_cast<std::uint8_t>(*code >> 8), static_cast<std::uint8_t>(*code)}, 2};
}

Utf8Character decodeUtf8Character(std::span<const std::uint8_t> bytes) {
    const std::uint8_t first = bytes[0];
    if (first < 0x80) return {first, 1, false};
    const std::optional<LeadByte> lead = leadByte(first);
    if (!lead) return {std::nullopt, 1, false};
    char32_t codePoint = leadBits(first, lead->continuations);
    for (std::uint8_t step = 1; step <= lead->continuations; ++step) {
        // Reached only while the bytes so far fit, so `cut` means a valid beginning and not a
        // wrong byte. It also keeps the read below inside the span.
        if (step == bytes.size()) return {std::nullopt, 1, true};
        const std::uint8_t byte = bytes[step];
        const std::uint8_t lower = step == 1 ? lead->lower : 0x80;
        const std::uint8_t upper = step == 1 ? lead->upper : 0xBF;
        if (byte < lower || byte > upper) return {std::nullopt, 1, false};
        // For E3h 81h 82h: 3, then 3 << 6 | 1 = C1h, then C1h << 6 | 2 = 3042h.
        codePoint = codePoint << 6 | (byte & 0x3F);
    }
    return {codePoint, std::size_t{1} + lead->continuations, false};
}

bool isValidUtf8(std::span<const std::uint8_t> bytes, bool cutEndAllowed) {
    for (std::size_t index = 0; index < bytes.size();) {
        if (bytes[index] < 0x80) {
            ++index;
            continue;
        }
        const Utf8Character character = decodeUtf8Character(bytes.subspan(index));
        if (character.cut) return cutEndAllowed;
        if (!character.codePoint) return false;
        index += character.length;
    }
    return true;
}

std::uint8_t* Utf8DocumentConverter::putGeta(std::uint8_t* out) {
    atStart_ = false;
    afterCarriageReturn_ = false;
    *out++ = static_cast<std::uint8_t>(kGetaMark >> 8);
    *out++ = static_cast<std::uint8_t>(kGetaMark & 0xFF);
    return out;
}

std::uint8_t* Utf8DocumentConverter::putCodePoint(char32_t codePoint, std::uint8_t* out) {
    if (atStart_) {
        atStart_ = false;
        // Only the very first character can be a dropped mark; a later U+FEFF goes through the
        // table like other characters.
        if (codePoint == kByteOrderMark) return out;
    }
    afterCarriageReturn_ = false;
    const std::optional<std::uint16_t> code = cp932ForCodePoint(codePoint);
    if (!code) return putGeta(out);
    if (*code > 0xFF) *out++ = static_cast<std::uint8_t>(*code >> 8);
    *out++ = static_cast<std::uint8_t>(*code & 0xFF);
    return out;
}

std::size_t Utf8DocumentConverter::convert(std::span<const std::uint8_t> input, std::uint8_t* out) {
    std::uint8_t* const start = out;
    for (std::size_t index = 0; index < input.size();) {
        const std::uint8_t byte = input[index];
        if (needed_ != 0) {
            // The bounds are the lead byte's for the first continuation and 80h..BFh afterwards.
            // With E3h 41h the 41h fails, a geta mark is written, and the index stays put so that
            // 41h is then read as a letter: 81h ACh 41h.
            if (byte < lower_ || byte > upper_) {
                // The sequence so far is one invalid piece; the byte is read afresh.
                needed_ = 0;
                out = putGeta(out);
                continue;
            }
            partial_ = partial_ << 6 | (byte & 0x3F);
            lower_ = 0x80;
            upper_ = 0xBF;
            ++index;
            if (--needed_ == 0) out = putCodePoint(partial_, out);
            continue;
        }
        ++index;
        if (byte < 0x80) {
            atStart_ = false;
            // The flag outlives the call, so a CR ending one piece and an LF opening the next stay
            // one CR LF. It follows the input byte, not the added CR: LF LF becomes CR LF CR LF.
            if (byte == char_code::kLineFeed && !afterCarriageReturn_)
                *out++ = char_code::kCarriageReturn;
            afterCarriageReturn_ = byte == char_code::kCarriageReturn;
            *out++ = byte;
            continue;
        }
        const std::optional<LeadByte> lead = leadByte(byte);
        if (!lead) {
            out = putGeta(out);
            continue;
        }
        needed_ = lead->continuations;
        lower_ = lead->lower;
        upper_ = lead->upper;
        partial_ = leadBits(byte, lead->continuations);
    }
    return static_cast<std::size_t>(out - start);
}

// Clears the pending sequence, so a second call writes nothing.
std::size_t Utf8DocumentConverter::finish(std::uint8_t* out) {
    if (needed_ == 0) return 0;
    needed_ = 0;
    return static_cast<std::size_t>(putGeta(out) - out);
}

}  // namespace rumo::platform
