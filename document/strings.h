#pragma once
// The byte and character operations on the system's strings. Text is Shift-JIS: most
// operations work on bytes; characterCount, characterSubstring and characterCode treat a lead
// byte and the byte after it as one character. Positions are 1-based. Every failure is raised.

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/byte_string.h"

namespace rumo {

// Names one character: a one-byte character's value 0..255, or 256 + row * 188 + column for
// a double-byte character; 11535 is the highest.
using CharacterCode = std::uint16_t;
inline constexpr CharacterCode kHighestCharacterCode = 11535;

// The code of a valid pair (a lead byte and a trail byte of platform/shift_jis.h).
CharacterCode doubleByteCode(std::uint8_t lead, std::uint8_t trail);
struct CharacterBytes {
    std::uint8_t lead = 0;
    std::uint8_t trail = 0;
};
// The pair of a code in 256..11535.
CharacterBytes doubleByteCharacter(CharacterCode code);

ByteString trimLeadingBlanks(const ByteString& text);
// 1-based byte position of the first occurrence of sought; 0 when absent.
int findSubstring(const ByteString& text, const ByteString& sought);
int byteLength(const ByteString& text);
int characterCount(const ByteString& text);
ByteString characterSubstring(const ByteString& text, int start, int count);
ByteString byteSubstring(const ByteString& text, int start, int count);
// The code of the text's first character.
CharacterCode characterCode(const ByteString& text);
ByteString blankString(int count);
ByteString stringFromCodes(std::initializer_list<int> codes);
ByteString concatenate(const ByteString& a, const ByteString& b);
std::strong_ordering compareStrings(const ByteString& a, const ByteString& b);

// Appends bytes to a string under construction, turning a failed allocation into the
// system's "out of string space".
void appendToString(ByteString& target, std::string_view bytes);

}  // namespace rumo
