/*
 * Turns Shift-JIS strings into new strings, positions, counts and character codes, without
 * changing the text passed in. Byte operations index the view directly, while character operations
 * walk from the front, because a character's width is known only once everything before it has
 * been stepped over. Substrings, trimmed text and joined text are built through copyOf and
 * appendToString, so a failed allocation there surfaces as a raised error. The two conversions
 * between byte pairs and codes are inverses and must be changed together.
 */
#include "document/strings.h"

#include <new>

#include "platform/char_codes.h"
#include "platform/shift_jis.h"
#include "runtime/error.h"

namespace rumo {

namespace shift_jis = platform::shift_jis;
namespace char_code = platform::char_code;

namespace {

constexpr std::uint8_t kFullWidthBlankLead = 0x81;
constexpr std::uint8_t kFullWidthBlankTrail = 0x40;
// Trail bytes 0x40..0x7E give 63 columns and 0x80..0xFC give 125; 0x7F is not a trail byte.
constexpr int kColumnsPerRow = 188;

std::size_t characterLengthAt(const ByteString& text, std::size_t index) {
    return shift_jis::characterLengthAt(text.view(), index);
}

// Goes through appendToString so that running out of memory while copying raises the system's
// error.
ByteString copyOf(std::string_view bytes) {
    ByteString result;
    appendToString(result, bytes);
    return result;
}

}  // namespace

// Does not compare the result with kMaxLength; concatenate and stringFromCodes do that before they
// call it.
void appendToString(ByteString& target, std::string_view bytes) {
    try {
        target.str().append(bytes);
    } catch (const std::bad_alloc&) {
        raiseError(kOutOfStringSpace);
    }
}

// Closes the gaps in both byte ranges: lead 0x9F is row 30 and 0xE0 is row 31, trail 0x7E is
// column 62 and 0x80 is column 63. The pair 0xFC 0xFC gives 256 + 59 * 188 + 187 = 11535.
CharacterCode doubleByteCode(std::uint8_t lead, std::uint8_t trail) {
    const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;
    const int column = trail <= 0x7E ? trail - 0x40 : trail - 0x41;
    return static_cast<CharacterCode>(256 + row * kColumnsPerRow + column);
}

CharacterBytes doubleByteCharacter(CharacterCode code) {
    const int offset = code - 256;
    int lead = 0x81 + offset / kColumnsPerRow;
    // Reopens the gap between the lead ranges: code 6084 has offset 5828, row 31, so 0xA0 becomes
    // 0xE0.
    if (lead >= 0xA0) lead += 0x40;
    int trail = 0x40 + offset % kColumnsPerRow;
    if (trail >= 0x7F) trail += 1;
    return {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
}

// One-byte and full-width blanks may be mixed. A 0x81 without 0x40 after it ends the trimming and
// is kept.
ByteString trimLeadingBlanks(const ByteString& text) {
    std::size_t index = 0;
    while (index < text.size()) {
        if (text[index] == char_code::kBlank) {
            index += 1;
        } else if (text[index] == kFullWidthBlankLead && index + 1 < text.size() &&
                   text[index + 1] == kFullWidthBlankTrail) {
            index += 2;
        } else {
            break;
        }
    }
    return copyOf(text.view().substr(index));
}

int findSubstring(const ByteString& text, const ByteString& sought) {
    // An empty text gives 0 even when sought is empty too; an empty sought in any other text gives
    // 1.
    if (text.empty()) return 0;
    const std::size_t found = text.view().find(sought.view());
    return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

int byteLength(const ByteString& text) {
    return static_cast<int>(text.size());
}

int characterCount(const ByteString& text) {
    int count = 0;
    for (std::size_t index = 0; index < text.size();) {
        // A lead byte at the very end has no partner and is not a character.
        if (shift_jis::isLeadByte(text[index]) && index + 1 == text.size()) break;
        index += characterLengthAt(text, index);
        count += 1;
    }
    return count;
}

ByteString characterSubstring(const ByteString& text, int start, int count) {
    if (start < 1 || count < 0) raiseError(kIllegalFunctionCall);
    std::size_t index = 0;
    // Both loops stop when the text runs out, so a count that is too large returns what is left.
    for (int skipped = 0; skipped < start - 1 && index < text.size(); ++skipped) {
        index += characterLengthAt(text, index);
    }
    const std::size_t first = index;
    for (int taken = 0; taken < count && index < text.size(); ++taken) {
        index += characterLengthAt(text, index);
    }
    return copyOf(text.view().substr(first, index - first));
}

ByteString byteSubstring(const ByteString& text, int start, int count) {
    if (start < 1 || count < 0) raiseError(kIllegalFunctionCall);
    const auto first = static_cast<std::size_t>(start - 1);
    // substr throws for a start beyond the end, so this test must come first; a count that is too
    // large is simply cut short.
    if (first >= text.size()) return {};
    return copyOf(text.view().substr(first, static_cast<std::size_t>(count)));
}

CharacterCode characterCode(const ByteString& text) {
    if (text.empty()) raiseError(kIllegalFunctionCall);
    const std::uint8_t first = text[0];
    // A lead byte standing alone gives its own value, though characterCount does not count it.
    if (text.size() == 1 || !shift_jis::isLeadByte(first)) return first;
    if (!shift_jis::isTrailByte(text[1])) raiseError(kIllegalFunctionCall);
    return doubleByteCode(first, text[1]);
}

ByteString blankString(int count) {
    // Tested before the cast, which would turn a negative count into a huge size.
    if (count < 0 || count > static_cast<int>(ByteString::kMaxLength)) {
        raiseError(kIllegalFunctionCall);
    }
    ByteString result;
    try {
        result.str().assign(static_cast<std::size_t>(count), static_cast<char>(char_code::kBlank));
    } catch (const std::bad_alloc&) {
        raiseError(kOutOfStringSpace);
    }
    return result;
}

ByteString stringFromCodes(std::initializer_list<int> codes) {
    ByteString result;
    for (int code : codes) {
        // The range test must precede the narrowing to 16 bits, where 65792 would pass for 256.
        if (code < 0 || code > kHighestCharacterCode) raiseError(kIllegalFunctionCall);
        char bytes[2] = {};
        std::size_t length = 1;
        // Lead byte values are stored as they are, so the codes 0x81, 0x40 build the same string
        // as the single code 256.
        if (code <= 0xFF) {
            bytes[0] = static_cast<char>(code);
        } else {
            const CharacterBytes pair = doubleByteCharacter(static_cast<CharacterCode>(code));
            bytes[0] = static_cast<char>(pair.lead);
            bytes[1] = static_cast<char>(pair.trail);
            length = 2;
        }
        // More codes than a string can hold leave no room for the result.
        if (result.size() + length > ByteString::kMaxLength) raiseError(kOutOfStringSpace);
        appendToString(result, std::string_view(bytes, length));
    }
    return result;
}

ByteString concatenate(const ByteString& a, const ByteString& b) {
    // A result of exactly kMaxLength bytes is allowed. The error differs from the one
    // stringFromCodes raises for an overlong result.
    if (a.size() + b.size() > ByteString::kMaxLength) raiseError(kIllegalFunctionCall);
    ByteString result = copyOf(a.view());
    appendToString(result, b.view());
    return result;
}

std::strong_ordering compareStrings(const ByteString& a, const ByteString& b) {
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned.
    const int order = a.view().compare(b.view());
    // compare promises only a sign, so the sign is what gets mapped. A string that is the
    // beginning of a longer one sorts before it.
    if (order < 0) return std::strong_ordering::less;
    if (order > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

}  // namespace rumo
